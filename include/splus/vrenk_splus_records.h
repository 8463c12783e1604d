/* The supernodal sparse LU package: its matrix records, parameters,
 * ordering and communicator. These are the library's own: nothing here is
 * exported from libkov, so a program's functions of the same names never
 * bind to the package's.
 *
 * The package solves a square sparse system A x = b by LU factorisation
 * with partial pivoting over every process of SPLUS_COMM_WORLD. Its
 * parameters are process-wide and must be equal on every process before a
 * set-up; the setters answer alike everywhere for the same values. */
#ifndef VRENK_SPLUS_RECORDS_H
#define VRENK_SPLUS_RECORDS_H

#include <mpi.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The input matrix in compressed columns of the unpermuted matrix, 0-based:
 * n the order, nnz the stored entries, values[nnz], row_index[nnz]
 * (ascending within each column), col_start[n+1] (last entry nnz). Only
 * process 0's record is read. */
typedef struct SP_SparseMatrix {
  int n;
  int nnz;
  double *values;
  int *row_index;
  int *col_start;
} SP_SparseMatrix;

/* A right-hand side (process 0): nrows x ncols doubles, column-major,
 * leading dimension nrows. */
typedef struct SP_DenseMatrix {
  int nrows;
  int ncols;
  double *data;
} SP_DenseMatrix;

/* The communicator of every package message (tag 101). */
extern MPI_Comm SPLUS_COMM_WORLD;

/* Largest supernode width (default 28): 1 and set for 1 <= width <= 31,
 * else 0 and nothing changes (a block pattern is one 32-bit word). */
int SP_SetParam_BlkSize(int width);
int SP_GetParam_BlkSize(void);
/* Supernode relaxation (default 0.3): 1 and set for a value >= 0, else 0. */
int SP_SetParam_Relax(double relax);
double SP_GetParam_Relax(void);

/* Frees the three arrays of the matrix and the record itself. */
void SP_DestroySparseMatrix(SP_SparseMatrix *matrix);

/* Fill-reducing column order and diagonal row order of matrix (process 0):
 * col_perm and row_perm receive new arrays of n ints, old index to new
 * position, 0-based, which the caller frees with free(). Mode 0 gives two
 * identities, mode 1 the minimum degree column order of the structure of
 * A^T A and a greedy row matching; any other mode sets the package status
 * to -1 and leaves the two arrays unfilled. */
void SP_Ordering(int mode, SP_SparseMatrix *matrix, int **col_perm, int **row_perm);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SPLUS_RECORDS_H */
