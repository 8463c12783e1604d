/* The sparse direct solve inside the library: the gather of a matrix to
 * one process, the two back ends (the supernodal sparse LU package,
 * solver 0, and the platform's general sparse solver, solver 1) with
 * their setup records, and the four targets through which the optimisers
 * reach them with compressed-column arrays they build themselves.
 *
 * Compressed columns here are 0-based: values[nnz], row_index[nnz]
 * (ascending within each column), col_start[n + 1]; only process 0's
 * arrays are read. b is a double dense array of n or n x k elements that
 * the solution overwrites. options[0] is the phase: 1 factorise anew and
 * solve, 2 solve with the setup's factors, 3 refactorise a matrix of the
 * setup's pattern with new values and solve.
 *
 * Every routine here is collective over the calling thread's world. */
#ifndef VRENK_SPSOLVE_H
#define VRENK_SPSOLVE_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Back-end kinds, the first field of both back ends' records. */
#define KOV_SPSOLVE_SPLUS 0
#define KOV_SPSOLVE_PLATFORM 1

/* On every process m, n and nnz of the double matrix A (coordinate form);
 * on root (a rank of A's grid) with allocate 1, *values, *rows and *cols
 * receive new arrays (malloc; null for nnz 0; the caller frees them)
 * holding every process's entries, process by process in rank order, each
 * in its local order; with allocate 0 the caller's arrays of nnz entries
 * are filled. 0. */
int gb_sparse_to_local(void *A, int *m, int *n, int *nnz, double **values, int **rows,
                       int **cols, int allocate, int root);

/* 0 when the package's table is filled, -1 when an entry is missing. */
int kov_sp_init(void);

/* 1 when the platform's sparse solver is present (its five routines
 * recorded), else 0. */
int check_kalvixlib60(void);

/* The supernodal package's steps on its setup (each 101 when the
 * package's table cannot be filled):
 * _ordermmd0: a new setup in *setup on every process; process 0's record
 *   keeps copies of the compressed columns and their ordering. 0.
 * _symfac: the supernodal structure (again from the kept symbolic result
 *   when there is one). 0.
 * _numfac: the values and the numeric factorisation: 0, or 1 on every
 *   process for a zero pivot, after which the setup answers 107 until a
 *   factorisation succeeds. _numfac0 first takes a copy of new values on
 *   process 0.
 * _solve: b := the solution with the setup's factors; 107 for a setup
 *   whose last factorisation met a zero pivot.
 * _free_setup: releases *setup (null is harmless) and nulls it; 0. */
int KOV_sp_ordermmd0(const double *values, const int *row_index, const int *col_start, int n, int nnz,
                     void **setup);
int KOV_sp_symfac(void *setup);
int KOV_sp_numfac(void *setup);
int KOV_sp_numfac0(void *setup, const double *values);
int KOV_sp_solve(void *setup, KOV_array_t b);
int KOV_sp_free_setup(void **setup);
/* _ordermmd0 on the double coordinate matrix A gathered to process 0, and
 * that followed by _symfac and _numfac up to the first non-zero result. */
int KOV_sp_ordermmd(KOV_array_t A, void **setup);
int KOV_sp_factor(KOV_array_t A, void **setup);

/* The optimisers' targets: arguments by value, no lock taken.
 * kov_splus_solve0: copies the arrays it keeps (the caller keeps and frees
 *   its own); phase 1 releases a setup *setup already holds first and
 *   leaves *setup null when it fails; phase 3 takes the new values of the
 *   recorded pattern and answers 33 when the order, entry count or pattern
 *   differ from the setup's; phase 2 answers 107 when the setup's last
 *   factorisation met a zero pivot. 0, 1 (zero pivot), 33, 101, 107, or -1
 *   for a phase outside 1 to 3.
 * kov_splus_free: releases *setup (null is harmless) and nulls it; 0 or 101.
 * kov_blk_solve0, kov_blk_solve_free: the same over the platform solver
 *   (options[2] matrix type, options[3] pivoting); 101 where it is absent. */
int kov_splus_solve0(double *values, int *row_index, int *col_start, int n, int nnz, KOV_array_t b,
                     int *options, void **setup);
int kov_splus_free(void **setup);
int kov_blk_solve0(double *values, int *row_index, int *col_start, int n, int nnz, KOV_array_t b,
                   int *options, void **setup);
int kov_blk_solve_free(void **setup);

/* The back ends of the public solve on a double coordinate matrix A and a
 * double b (both translated descriptors' handles); the same codes. */
int kov_splus_solve(KOV_array_t A, KOV_array_t b, int *options, void **setup);
int kov_blk_solve(KOV_array_t A, KOV_array_t b, int *options, void *extra, void **setup);

/* A setup's order and kind: -1 for a null setup, else 0. */
int kov_sp_setup_get_data(void *setup, int *order, int *kind);
int kov_blk_get_data(void *setup, int *order, int *kind);

/* The checks of the public solve (first failure wins): 12 type, 102 not
 * square, 13 rank of b, 14 first extent of b, 34 a solver other than 0
 * and 1, 33 a setup of another kind, order or entry count (read on
 * process 0 and broadcast), 34 a phase outside 1 to 3, 34 a platform
 * option out of range; else 0. setup is the back end's record for phases
 * 2 and 3, null in phase 1. */
int kov_i_sparse_solve_check_args(KOV_array_t A, KOV_array_t b, int *options, const void *setup);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_SPSOLVE_H */
