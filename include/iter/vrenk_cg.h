/* Conjugate gradients (method code 1) and conjugate residuals (code 3):
 * the method entries (A', b', state) of the iterative solve and their
 * typed kernels, which run on the state's Krylov record. Internal to the
 * library; collective over the matrix's grid. */
#ifndef VRENK_CG_H
#define VRENK_CG_H

#include "vrenk_iter.h"

#ifdef __cplusplus
extern "C" {
#endif

int KOV_i_cg(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_cr(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);

#define VRENK_CG_KERNEL_DECLS(t)                                                       \
  int KOV_i_cg_solve_##t(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state); \
  int KOV_i_cr_solve_##t(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
VRENK_CG_KERNEL_DECLS(r4)
VRENK_CG_KERNEL_DECLS(r8)
VRENK_CG_KERNEL_DECLS(c8)
VRENK_CG_KERNEL_DECLS(c16)
#undef VRENK_CG_KERNEL_DECLS

#ifdef __cplusplus
}
#endif

#endif /* VRENK_CG_H */
