/* The per-instance loops of the QR solve: one LAPACK or BLAS call for each
 * of count instances laid out one after another, every instance with the
 * same extents and leading dimensions. side, trans, uplo and diag are read
 * by their first letter, as LAPACK reads them. Internal to the library. */
#ifndef VRENK_QR_SOLVE_H
#define VRENK_QR_SOLVE_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* C := op(Q) C (side L) or C op(Q) (side R) with ?ormqr (float, double):
 * instance i of A (lda x k) at a + i lda k, its k reflector scalars at
 * tau + i k, of C (ldc x n) at c + i ldc n. 0; 1000 on a non-zero INFO;
 * 12 for any other type. */
int kov_i_ormqr_1(const char *side, const char *trans, int m, int n, int k, void *a, int lda, void *tau, void *c,
                  int ldc, long count, int type);
/* The same with ?unmqr for complex and double_complex. */
int kov_i_unmqr_1(const char *side, const char *trans, int m, int n, int k, void *a, int lda, void *tau, void *c,
                  int ldc, long count, int type);
/* B := op(A)^-1 B (side L) or B op(A)^-1 (side R) with ?trsm and unit
 * multiplier, for all four floating types: instance i of A at
 * a + i lda (m for side L, else n), of B (ldb x n) at b + i ldb n. 0, or 12
 * for any other type. */
int kov_i_trsm_1(const char *side, const char *uplo, const char *transa, const char *diag, int m, int n, void *a,
                 int lda, void *b, int ldb, long count, int type);

/* Solves every instance of the least-squares problem min |A X - B| with the
 * factorisation of setup id held in a; X replaces the first n rows of b.
 * Returns the code. Collective. */
int kov_i_qr_solve(VRENK_descriptor_p a, VRENK_descriptor_p b, int setup_id);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_QR_SOLVE_H */
