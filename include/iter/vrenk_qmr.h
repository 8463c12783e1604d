/* The quasi-minimal residual method of the iterative solver: its entry
 * (A', b', state), which owns the method's work vectors, and its typed
 * kernels. Internal to the library, collective over the matrix's grid. */
#ifndef VRENK_QMR_H
#define VRENK_QMR_H

#include "vrenk_iter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 12 for a non-floating type, else the kernel's code: 0, 108 on
 * divergence, 281 on a breakdown or at the iteration limit. */
int KOV_i_qmr(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_qmr_solve_r4(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_qmr_solve_r8(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_qmr_solve_c8(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_qmr_solve_c16(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);

/* An observer of the two Lanczos sequences, for the library's tests: when
 * set, the kernels call it in iteration k with the new unnormalised right
 * and left vectors. Null (nothing called) unless a test sets it. */
typedef void (*KOV_i_qmr_watch_fn)(int k, VRENK_descriptor_p right, VRENK_descriptor_p left);
extern KOV_i_qmr_watch_fn KOV_i_qmr_watch;

#ifdef __cplusplus
}
#endif

#endif /* VRENK_QMR_H */
