/* The parallel LU kernels and the tuned double-precision path.
 *
 *   vrenk_p?getrf_           P A = L U of A(IA:IA+M-1, JA:JA+N-1) by
 *                            right-looking blocked elimination with partial
 *                            pivoting, the argument list of ScaLAPACK's
 *                            p?getrf_ plus the panel buffer WORK (at least
 *                            the local row count of A times nb_a elements)
 *   kov_new_pdgetrf_         the same loop for double matrices whose update
 *                            runs on the packed local kernels; its last
 *                            argument is the address of the LU setup id,
 *                            whose work spaces it uses
 *   kov_new_pdgemm_          the tuned path's distributed multiply (the
 *                            LU's trailing update), with WORK2 its buffer
 *                            and the setup record whose packing buffer
 *                            the local products use
 *   kov_new_pbdgemm_         its block-level multiply
 *
 *   allocate_large_buffer    answers 1 when a setup's matrix takes the
 *                            tuned path (bytes: the packing buffer size)
 *   KOV_i_lu_allocate_work_space  makes the setup's packing buffer and its
 *                            two work spaces where they do not exist yet
 *   kov_i_lu_get_work_spaces_     the two work-space addresses of a setup
 *   get_align_mem_ptr        the setup's packing buffer (null when none)
 *
 * Every argument of the Fortran-callable routines is passed by address,
 * option strings with their hidden lengths after the last argument. Only
 * vrenk_p?getrf_ leave the library. */
#ifndef VRENK_LU_GETRF_H
#define VRENK_LU_GETRF_H

#include <stddef.h>

#include <kov/kov-c.h>

#include "vrenk_lu_kernels.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lu_setup_s;
struct VRENK_descriptor_s;

#define VRENK_PGETRF_ARGS(T) \
  int *m, int *n, T *a, int *ia, int *ja, int *desca, int *ipiv, int *info, T *work

KOV_API void vrenk_psgetrf_(VRENK_PGETRF_ARGS(float));
KOV_API void vrenk_pdgetrf_(VRENK_PGETRF_ARGS(double));
KOV_API void vrenk_pcgetrf_(VRENK_PGETRF_ARGS(KOV_cmpx8));
KOV_API void vrenk_pzgetrf_(VRENK_PGETRF_ARGS(KOV_cmpx16));

VRENK_LU_HIDDEN void kov_new_pdgetrf_(int *m, int *n, double *a, int *ia, int *ja, int *desca,
                                      int *ipiv, int *info, int *setup_id);

VRENK_LU_HIDDEN void kov_new_pdgemm_(const char *transa, const char *transb, int *m, int *n,
                                     int *k, double *alpha, double *a, int *ia, int *ja,
                                     int *desca, double *b, int *ib, int *jb, int *descb,
                                     double *beta, double *c, int *ic, int *jc, int *descc,
                                     double *work, int *ldw, int *offset, double *work2,
                                     const struct lu_setup_s *setup, size_t transa_len,
                                     size_t transb_len);
VRENK_LU_HIDDEN void kov_new_pbdgemm_(VRENK_PBGEMM_ARGS(double), const struct lu_setup_s *setup);

VRENK_LU_HIDDEN int allocate_large_buffer(struct lu_setup_s *setup, int global_rows, int *bytes);
VRENK_LU_HIDDEN void KOV_i_lu_allocate_work_space(struct VRENK_descriptor_s *desc,
                                                  struct lu_setup_s *setup, int bytes);
VRENK_LU_HIDDEN void kov_i_lu_get_work_spaces_(double **ws1, double **ws2, int *setup_id);
VRENK_LU_HIDDEN void get_align_mem_ptr(int setup_id, double **address);

#ifdef __cplusplus
}

namespace kov::lu {

/* The tuned loop on a setup's record (its work spaces and packing buffer):
 * what kov_new_pdgetrf_ runs once it has found the setup by id. */
void tuned_getrf(int *m, int *n, double *a, int *ia, int *ja, int *desca, int *ipiv, int *info,
                 const struct lu_setup_s &setup);

/* The tuned path's test on plain values: double elements (type 2048), a
 * 64-byte-aligned local address, at least 1024 global rows, row block
 * size 24 or 48. aligned_double says whether the first two hold (the
 * setup's memory kind becomes 2 then, whatever the rest). */
bool tuned_path_taken(int type, const void *data, int global_rows, int mb, bool *aligned_double);

/* Element counts of the tuned path's two work spaces: the panel buffer
 * (max(1, local rows) x mb) and the multiply's buffer ((R + C) x mb, R and
 * C bounding the local rows of any process row and column). */
long tuned_ws1_elements(int local_rows, int mb);
long tuned_ws2_elements(int m_a, int n_a, int mb, int nprow, int npcol);

}  // namespace kov::lu
#endif

#endif /* VRENK_LU_GETRF_H */
