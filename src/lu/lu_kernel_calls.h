// The LU kernels the rank-2 machinery calls: the generic parallel kernels
// with ScaLAPACK's PxGETRF argument list plus a work buffer, and the tuned
// double path (its test, its work spaces, and its kernel with the setup id
// after the PxGETRF list).
#pragma once

#include <kov/kov-c.h>
#include "vrenk_lu_setup.h"
#include "vrenk_types.h"

extern "C" {

#define LU_KERNEL(p, T)                                                                     \
  void vrenk_p##p##getrf_(int *m, int *n, T *a, int *ia, int *ja, int *desca, int *ipiv, \
                          int *info, T *work);
LU_KERNEL(s, float)
LU_KERNEL(d, double)
LU_KERNEL(c, KOV_cmpx8)
LU_KERNEL(z, KOV_cmpx16)
#undef LU_KERNEL

void kov_new_pdgetrf_(int *m, int *n, double *a, int *ia, int *ja, int *desca, int *ipiv, int *info,
                      int *setup_id);
int allocate_large_buffer(lu_setup_p setup, int m, int *cache_size);
int KOV_i_lu_allocate_work_space(VRENK_descriptor_p t, lu_setup_p setup, int cache_size);

}  // extern "C"
