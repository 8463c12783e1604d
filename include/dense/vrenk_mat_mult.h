/* The matrix multiply family behind the public KOV_mat_mult entries: the
 * driver that checks the operands and walks the instances, the typed
 * kernels that multiply one instance, the cyclic multiply used for
 * matrices that are large against their blocks, and the GEMM hooks.
 * Internal to the library, except the hooks, which the linear-algebra
 * dependency's routines call in place of the BLAS dgemm_ and sgemm_. */
#ifndef VRENK_MAT_MULT_H
#define VRENK_MAT_MULT_H

#include <stddef.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* C := op(A) op(B) + (C, 0 or D) instance by instance over every axis but
 * the row and column axes; d is null for the forms without D. Collective
 * over C's grid (and A's and B's when they differ). Returns the code it
 * has reported. */
int VRENK_i_gen_matrix_mult(void *c, void *a, void *b, void *d, int row_axis, int col_axis, int t1,
                            int t2, int h1, int h2, int noadd);

/* One instance: C := C + op(A) op(B) on two-dimensional slices that start
 * on the same grid coordinate, in the floating type named by type; swap
 * says that C's slice holds the matrix with its rows along axis 1. Returns
 * 0, or 12 for any other type. */
int VRENK_i_matmult(int type, VRENK_descriptor_p c, VRENK_descriptor_p a, VRENK_descriptor_p b,
                    int t1, int t2, int swap, int h1, int h2);

/* How many times each engine has run on this process since the start: the
 * serial GEMM of a one-process grid, the distributed wide-panel product,
 * and the two forms of the cyclic multiply; and how many operands to be
 * transposed the wide-panel product took as they are stored, transposing
 * their panels itself instead of reading a transposed copy. */
typedef struct VRENK_matmult_engine_counts_s {
  long serial, pgemm, mnna, mnnb, as_stored;
} VRENK_matmult_engine_counts_t;
VRENK_matmult_engine_counts_t VRENK_i_matmult_engine_counts(void);

/* The cyclic multiply C := alpha A B + beta C of an M x K matrix A (blocks
 * MB x KB), a K x N matrix B (KB x NB) and an M x N matrix C (MB x NB), all
 * block-cyclic over the grid whose BLACS context pumma_i_ictxt_ holds, with
 * their first blocks on grid process (rsrc, csrc). The nna form is meant
 * for grids with at least as many rows as columns, the nnb form for the
 * others; both give the same result on any grid. WORK holds
 * KB (mp X + nq Y) elements, where mp, nq are the local rows of C and
 * local columns of C, and X = ceil(kblocks / lcm), Y = ceil(kblocks /
 * nprow) for nna, X = ceil(kblocks / npcol), Y = ceil(kblocks / lcm) for
 * nnb. IWORK (min(nprow, npcol) ints) is not used. */
#define VRENK_MNN_ARGS(T)                                                                          \
  const int *m, const int *n, const int *k, const int *mb, const int *nb, const int *kb,           \
      const T *alpha, const T *a, const int *lda, const T *b, const int *ldb, const T *beta, T *c, \
      const int *ldc, const int *rsrc, const int *csrc, T *work, int *iwork
void psmnna_(VRENK_MNN_ARGS(float));
void pdmnna_(VRENK_MNN_ARGS(double));
void pcmnna_(VRENK_MNN_ARGS(KOV_cmpx8));
void pzmnna_(VRENK_MNN_ARGS(KOV_cmpx16));
void psmnnb_(VRENK_MNN_ARGS(float));
void pdmnnb_(VRENK_MNN_ARGS(double));
void pcmnnb_(VRENK_MNN_ARGS(KOV_cmpx8));
void pzmnnb_(VRENK_MNN_ARGS(KOV_cmpx16));

/* The GEMM hooks, with the argument list of the BLAS dgemm_ and sgemm_:
 * dgemm_ctrl_ sends C := C - A B without transposition to the tuned
 * kernel dgemm_3x3_ and everything else to dgemm_; sgemm_ctrl_ forwards
 * to sgemm_. Internal: a program's own routines of these names stay its
 * own. */
void dgemm_ctrl_(const char *transa, const char *transb, const int *m, const int *n,
                         const int *k, const double *alpha, const double *a, const int *lda,
                         const double *b, const int *ldb, const double *beta, double *c,
                         const int *ldc, size_t transa_len, size_t transb_len);
void sgemm_ctrl_(const char *transa, const char *transb, const int *m, const int *n,
                         const int *k, const float *alpha, const float *a, const int *lda,
                         const float *b, const int *ldb, const float *beta, float *c,
                         const int *ldc, size_t transa_len, size_t transb_len);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_MAT_MULT_H */
