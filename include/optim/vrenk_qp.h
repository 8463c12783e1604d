/* The quadratic programming solver's internal face: its operands once
 * translated, and the checks the entry makes before any work. Internal to
 * the library. */
#ifndef VRENK_QP_H
#define VRENK_QP_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* KOV_qp is declared in the public header; kov_qp_ is its twin (handles
 * and the attribute record from the caller's variables, 0 a null handle;
 * the code last). */
KOV_API void kov_qp_(KOV_array_t *A_eq, KOV_array_t *Q, KOV_array_t *A_in, KOV_array_t *c,
                     KOV_array_t *b_eq, KOV_array_t *b_in, KOV_array_t *l, KOV_array_t *u, KOV_array_t *x,
                     int *iterations, void *tolerance, KOV_qp_attr_t *attributes, int *ierr);

/* The nine array operands of a call in their argument order (A_eq, Q,
 * A_in, c, b_eq, b_in, l, u, x): each translated record (null for a null
 * handle) and its kind (KOV_DESC_KIND_DENSE or _SPARSE, 0 for none). */
typedef struct kov_qp_operands_s {
  void *record[9];
  int kind[9];
} kov_qp_operands_t;

/* Translates the nine handles into *ops; every handle that is not null must
 * be a dense array or a sparse matrix (anything else ends the calling
 * thread, as every translation does). */
void kov_i_qp_translate(void *const handles[9], kov_qp_operands_t *ops);

/* The argument checks, first failure wins, the same answer on every
 * process (they read only what every process holds alike):
 *   11 neither A_eq nor A_in, a missing vector (c, l, u, x, or b_eq or
 *      b_in of a given matrix), or dense arrays and sparse matrices mixed
 *      (the vectors are dense);
 *   12 x neither float nor double;
 *   53 extents that disagree: c, l, u and x of the extent n of x (rank 1),
 *      b_eq of the rows of A_eq, b_in of the rows of A_in, n columns in
 *      every matrix, Q square. */
int kov_i_qp_check_args(const kov_qp_operands_t *ops);

/* 1 when the call takes the sparse path (its deciding matrix, the first
 * given of A_in and A_eq, is sparse), else 0. */
int kov_i_qp_is_sparse(const kov_qp_operands_t *ops);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_QP_H */
