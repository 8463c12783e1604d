/* What the sparse direct solve and the optimisers share of the sparse
 * side: telling a dense array from a sparse matrix, the double-precision
 * working form of an operand (and a result back in the caller's type),
 * compressed columns of a square matrix from triples on one process, and
 * a distributed compressed-row matrix from triples held by process 0.
 * Internal to the library. */
#ifndef VRENK_SOLVER_HELPERS_H
#define VRENK_SOLVER_HELPERS_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 for a dense array, 1 for a sparse matrix, -1 for a process grid; any
 * other handle ends the calling thread, as the translation does. */
int array_is_sparse(void *A);

/* *stype := the storage kind of the sparse matrix A; 0. */
int get_sp_storage_fmt(void *A, int *stype);

/* This process's rank in, and the size of, the calling thread's world
 * communicator; the status of the rank query. */
int get_me_np(int *rank, int *nprocs);

/* The working form of A in *B; 0.
 *   dense A: *B null gets a new array of type dtype laid out like A (A's
 *     grid, blocks, block starts and local flags); a given *B is used as
 *     it is; A's elements are converted into *B.
 *   sparse A (dtype ignored): a coordinate matrix; A itself when A is a
 *     coordinate matrix of any type but float, else a new one; a float
 *     matrix gives a new double coordinate matrix holding the same entries
 *     split over the processes as the (coordinate form of the) source's
 *     are. The caller frees *B exactly when it differs from A.
 *   a process grid: nothing. */
int convert_qp_array(void *A, void **B, int dtype);

/* Compressed columns of a square matrix from nnz triples (double values,
 * 0-based indices) on one process: *out_values (nnz), *out_rows (nnz) and
 * *out_col_start (n + 1) are allocated here when they hold null (malloc;
 * the caller frees them). Row indices ascend within each column;
 * duplicates stay separate entries. 0. */
int kov_i_coo_to_csc(int m, int n, int nnz, const double *values, const int *rows,
                     const int *cols, double **out_values, int **out_rows, int **out_col_start);

/* A new distributed compressed-row matrix *A of m rows and n columns from
 * the triples process 0 gives (double values, 0-based indices); the other
 * processes' triples and nnz are not read. Collective over the calling
 * thread's world; the code of the last array release. */
int kov_i_coo_to_csr(int m, int n, int nnz, const double *values, const int *rows,
                     const int *cols, KOV_array_t *A);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SOLVER_HELPERS_H */
