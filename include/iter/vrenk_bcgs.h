/* BiCGSTAB (method code 4) and conjugate gradients squared (code 2): the
 * method entries (A', b', state) of the iterative solve and their typed
 * kernels, which run on the state's Krylov record and iterate on the left
 * preconditioned system. Internal to the library; collective over the
 * matrix's grid. */
#ifndef VRENK_BCGS_H
#define VRENK_BCGS_H

#include "vrenk_iter.h"

#ifdef __cplusplus
extern "C" {
#endif

int KOV_i_bcgs(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
int KOV_i_cgs(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);

#define VRENK_BCGS_KERNEL_DECLS(t)                                                       \
  int KOV_i_bcgs_solve_##t(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state); \
  int KOV_i_cgs_solve_##t(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
VRENK_BCGS_KERNEL_DECLS(r4)
VRENK_BCGS_KERNEL_DECLS(r8)
VRENK_BCGS_KERNEL_DECLS(c8)
VRENK_BCGS_KERNEL_DECLS(c16)
#undef VRENK_BCGS_KERNEL_DECLS

#ifdef __cplusplus
}
#endif

#endif /* VRENK_BCGS_H */
