// Stand-ins for the parallel LU kernels until the library's own are linked:
// weak definitions that forward the generic kernels to ScaLAPACK's PxGETRF
// and decline the tuned path. A strong definition anywhere replaces them.
#include "lu_kernel_calls.h"

extern "C" {

#define LU_SCALAPACK(p, T)                                                                        \
  void p##getrf_(int *m, int *n, T *a, int *ia, int *ja, int *desca, int *ipiv, int *info);      \
  __attribute__((weak)) void vrenk_##p##getrf_(int *m, int *n, T *a, int *ia, int *ja,           \
                                               int *desca, int *ipiv, int *info, T *) {          \
    p##getrf_(m, n, a, ia, ja, desca, ipiv, info);                                               \
  }
LU_SCALAPACK(ps, float)
LU_SCALAPACK(pd, double)
LU_SCALAPACK(pc, KOV_cmpx8)
LU_SCALAPACK(pz, KOV_cmpx16)
#undef LU_SCALAPACK

__attribute__((weak)) void kov_new_pdgetrf_(int *m, int *n, double *a, int *ia, int *ja,
                                            int *desca, int *ipiv, int *info, int *) {
  pdgetrf_(m, n, a, ia, ja, desca, ipiv, info);
}
__attribute__((weak)) int allocate_large_buffer(lu_setup_p, int, int *cache_size) {
  *cache_size = 0;
  return 0;
}
__attribute__((weak)) int KOV_i_lu_allocate_work_space(VRENK_descriptor_p, lu_setup_p, int) {
  return 0;
}

}  // extern "C"
