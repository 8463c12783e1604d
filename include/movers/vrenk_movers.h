/* Moving dense arrays between layouts: the redistribution engine, the copy
 * dispatcher and its typed kernels, and the services that the gather,
 * scatter and shift kernels share. */
#ifndef VRENK_MOVERS_H
#define VRENK_MOVERS_H

#include <stdint.h>
#include <mpi.h>
#include "vrenk_elem_types.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Message tags of the movers on the thread's world communicator. */
#define VRENK_TAG_REDIST 1011
#define VRENK_TAG_LOCAL_COPY 10000

/* Answer of VRENK_i_translate_rank for a rank outside a grid. */
#define VRENK_NOT_IN_GRID (-32766)

/* Consecutive global indices of one axis, at `offset` along that axis of
 * the storage the run refers to. */
typedef struct interval_run {
  int32_t offset;
  int32_t length;
} interval_run;

/* Copies every element of src into dst, whatever the two layouts: source
 * axis i goes to destination axis perm[i] (null: the identity). Collective
 * over the union of the two grids; the caller guarantees equal ranks,
 * element sizes, matching extents and, above rank 1, the same storage
 * order. Returns 0. */
KOV_API int VRENK_i_new_send(VRENK_descriptor_p src, VRENK_descriptor_p dst, const int *perm);

/* Runs of one axis of P whose indices the process at coordinate cp holds
 * in P and the process at coordinate cq holds in Q; offsets are positions
 * in the P process's storage along the axis. Returns the run count. */
int scan_i_intervals(VRENK_descriptor_p P, VRENK_descriptor_p Q, int axis_p, int axis_q,
                     int cp, int cq, interval_run *runs);

/* Copies the runs of every axis from one storage into another; one member
 * per element size in bytes. The size arrays are not read. */
KOV_API int VRENK_i_copy_intervals_4(int last_axis, const int *from_sizes, const int *to_sizes,
                                     const int *from_strides, const int *to_strides,
                                     const void *from, void *to, interval_run **from_runs,
                                     interval_run **to_runs, const int *counts);
KOV_API int VRENK_i_copy_intervals_8(int last_axis, const int *from_sizes, const int *to_sizes,
                                     const int *from_strides, const int *to_strides,
                                     const void *from, void *to, interval_run **from_runs,
                                     interval_run **to_runs, const int *counts);
KOV_API int VRENK_i_copy_intervals_16(int last_axis, const int *from_sizes, const int *to_sizes,
                                      const int *from_strides, const int *to_strides,
                                      const void *from, void *to, interval_run **from_runs,
                                      interval_run **to_runs, const int *counts);

/* Linear position of a world rank in an array's grid, or VRENK_NOT_IN_GRID. */
KOV_API int VRENK_i_translate_rank(VRENK_descriptor_p d, int world_rank);

/* The copy core on translated, locked descriptors: 0 or the first failing
 * code (52 ranks, 53 extents, 51 types, 52 grid ranks, 12 unknown type). */
KOV_API int VRENK_i_copy_array(VRENK_descriptor_p a, VRENK_descriptor_p b);
KOV_API void VRENK_redist(VRENK_descriptor_p src, VRENK_descriptor_p dst, int *code);

/* The communicator a copy between two grids runs on (null outside it). */
KOV_API MPI_Comm VRENK_i_get_common_comm(VRENK_procgrid_desc_p a, VRENK_procgrid_desc_p b);
KOV_API void KOV_i_copy_get_local_global_parameters(VRENK_descriptor_p a, VRENK_descriptor_p b,
                                                    MPI_Comm *comm, int *count, int *myrank,
                                                    int *home);
KOV_API void KOV_i_get_block_dist_vals(VRENK_descriptor_p d, int axis, const int *coords,
                                       int *offset, int *count);
KOV_API void kov_i_icopy_(const int *n, const int32_t *x, const int *incx, int32_t *y,
                          const int *incy);

/* Typed kernels, one member per element type. */
#define VRENK_COPY_KERNELS(L, suffix, T)                                                      \
  KOV_API void VRENK_i_local_to_local_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b);   \
  KOV_API void VRENK_i_global_to_global_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b); \
  KOV_API void VRENK_i_local_to_global_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b);   \
  KOV_API void VRENK_i_global_to_local_##suffix(VRENK_descriptor_p a, VRENK_descriptor_p b);   \
  KOV_API void VRENK_i_copy_elements_in_slice_##suffix(int k, const int *extents1,            \
                                                       const int *extents2,                   \
                                                       const int *strides1,                   \
                                                       const int *strides2, const void *from, \
                                                       void *to);
KOV_FAMILY_TYPES(VRENK_COPY_KERNELS)
#undef VRENK_COPY_KERNELS

#ifdef __cplusplus
}
#endif

#endif /* VRENK_MOVERS_H */
