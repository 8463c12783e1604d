/* Tridiagonal factor and solve of many independent instances of one
 * order, several instances at a time in lockstep so that their chains of
 * divisions overlap in the processor. Each instance goes through exactly
 * the operations, in the order, of LAPACK's ?gttrf and of ?gtts2 with
 * ITRANS = 0, so factors, pivots, INFO and solutions are those LAPACK
 * gives bit for bit. Real types only. Internal to the library.
 *
 * Instance q's diagonals start at d + q * stride, du + q * stride and
 * dl + q * stride (DL's first n - 1 entries, as LAPACK takes it), its
 * pivots at ipiv + q * stride, its second superdiagonal of U at
 * du2 + q * stride2, and its right-hand sides at b + q * bstride, with
 * leading dimension ldb. */
#ifndef VRENK_TRID_KERNELS_H
#define VRENK_TRID_KERNELS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Factors count instances of order n >= 0. info, when not NULL, receives
 * every instance's INFO (0, or the first i with U(i, i) exactly zero).
 * Returns the first non-zero INFO in instance order, or 0. */
int VRENK_i_gttrf_s(int n, long count, float *dl, float *d, float *du, long stride, float *du2, long stride2,
                    int32_t *ipiv, int *info);
int VRENK_i_gttrf_d(int n, long count, double *dl, double *d, double *du, long stride, double *du2, long stride2,
                    int32_t *ipiv, int *info);

/* Solves A X = B for nrhs right-hand sides of every instance from the
 * factors above. */
void VRENK_i_gtts2_s(int n, int nrhs, long count, const float *dl, const float *d, const float *du, long stride,
                     const float *du2, long stride2, const int32_t *ipiv, float *b, int ldb, long bstride);
void VRENK_i_gtts2_d(int n, int nrhs, long count, const double *dl, const double *d, const double *du, long stride,
                     const double *du2, long stride2, const int32_t *ipiv, double *b, int ldb, long bstride);

#ifdef __cplusplus
}
#endif

#endif
