/* Restarted GMRES inside the iterative solver framework: the method's
 * private record, its entry and set-up, and the typed kernels (the restart
 * loop, one cycle, the plane rotations of one Hessenberg column and the
 * back substitution with the correction V y). Internal to the library: no
 * safety scope, no lock; every routine that moves data is collective over
 * the matrix's grid. */
#ifndef VRENK_GMRES_H
#define VRENK_GMRES_H

#include <stdint.h>

#include "vrenk_iter.h"

#ifdef __cplusplus
extern "C" {
#endif

/* m is the restart length (the state's kspace); every element is of b's
 * type. hess, cs, sn and g share one block. */
typedef struct gmres_data_s {
  void *hess;         /* (m + 2) x (m + 1), column-major, leading dimension m + 2 */
  void *cs;           /* m + 1 rotation cosines */
  void *sn;           /* m + 1 rotation sines */
  void *g;            /* m + 2: the rotated right-hand side, then y */
  KOV_array_t *basis; /* m + 1 handles V_0 .. V_m, made as first needed */
  int32_t nbasis;     /* basis vectors made so far */
  KOV_array_t work;   /* receives V y at the end of a cycle */
  int32_t restart;    /* m */
} gmres_data_s;

/* The method entry: 12 for a non-floating type, else the kernel's code. */
int KOV_i_gmres(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state);
/* Makes the record for the state's restart length (V_0 and work laid out
 * like b) and hangs it on method_data; 0. */
int KOV_i_gmres_setup(VRENK_descriptor_p b, iter_state_s *state);
/* Frees the record's vectors, its arrays and the record. */
void KOV_i_gmres_free(gmres_data_s *data);

/* The typed kernels, on the state's record. solve: the restart loop.
 * cycle: one cycle from the residual in V_0 after start iterations
 * (restarted 0 for the first cycle); *status 1 converged or stopped, -1
 * diverged, 0 undecided; returns 0, 281 when a zero rotation stopped it,
 * or a failing operation's code. update_hes: the rotations of column j,
 * *norm the new residual estimate; 0, or 31 for a zero rotation (nothing
 * of rotation j made). solution: y from R y = g over columns 0 .. k in
 * place in g, then W := V y. */
#define VRENK_GMRES_KERNEL_DECLS(t)                                                      \
  int KOV_i_gmres_solve_##t(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state); \
  int KOV_i_gmres_cycle_##t(int *steps, int start, int restarted, Sparse_desc_p A,       \
                            iter_state_s *state, int *status);                           \
  int KOV_i_gmres_update_hes_##t(gmres_data_s *data, int j, void *norm);                 \
  void KOV_i_gmres_solution_##t(void *g, VRENK_descriptor_p W, gmres_data_s *data, int k);
VRENK_GMRES_KERNEL_DECLS(r4)
VRENK_GMRES_KERNEL_DECLS(r8)
VRENK_GMRES_KERNEL_DECLS(c8)
VRENK_GMRES_KERNEL_DECLS(c16)
#undef VRENK_GMRES_KERNEL_DECLS

#ifdef __cplusplus
}
#endif

#endif /* VRENK_GMRES_H */
