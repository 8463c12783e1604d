/* Circular shift of a dense array along one axis: the dispatcher, the
 * single-process and distributed kernels, and the services of the
 * distributed kernels (packing maps, per-partner counts and the
 * ring-exchange schedule). */
#ifndef VRENK_CSHIFT_H
#define VRENK_CSHIFT_H

#include "vrenk_elem_types.hpp"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Shifts a translated, locked descriptor along axis by shift, with a valid
 * axis and 0 < |shift| < extent. Returns 0, or 12 for an element type
 * without kernels (integer8 included), leaving the array untouched. */
KOV_API int KOV_i_cshift(VRENK_descriptor_p a, int axis, int shift);

/* Typed kernels, 0 < shift < extent(axis). The single-process members
 * serve arrays of rank 1 and 2 on a grid of one process; the distributed
 * members every other array, collectively over the array's grid. Both
 * return 0. */
#define VRENK_CSHIFT_KERNELS(L, suffix, T)                                             \
  KOV_API int KOV_i_cshift_local_##suffix(VRENK_descriptor_p a, int axis, int shift);  \
  KOV_API int KOV_i_cshift_global_##suffix(VRENK_descriptor_p a, int axis, int shift);
KOV_FAMILY_TYPES(VRENK_CSHIFT_KERNELS)
#undef VRENK_CSHIFT_KERNELS

/* Which half of an exchange comes first at ring position `position` of
 * `count` positions when everyone sends `shift` positions ahead: 0 nothing
 * to do (shift 0), 1 send first, 2 receive first. work holds count ints.
 * Every cycle of the ring map holds a position of each kind, so blocking
 * sends complete whatever their size. */
KOV_API int KOV_i_get_cshift_schedule(int position, int count, int shift, int *work);

/* Owner maps of a shift by s along an axis of extent n whose owner map is
 * map (grid coordinate of each global index), each of n entries:
 * source_owner[j] owns the element that lands at j, dest_owner[j] owns the
 * place where the element now at j goes, the unwrapped and wrapped maps are
 * source_owner where j >= s (resp. j < s) and -1 elsewhere, and wrap_flag
 * is -1 where the element at j wraps round to the front (j >= n - s). */
void get_packing_maps(int s, int n, const int *map, int *source_owner, int *dest_owner,
                      int *unwrapped_source_owner, int *wrapped_source_owner,
                      int *wrap_flag);

/* Elements that coordinate me sends to coordinate m and receives from
 * coordinate v, split by whether their destination index is >= s
 * (unwrapped) or < s (wrapped), for inst elements per index of the axis. */
void get_packing_count(int me, int s, long inst, int n, const int *map, int v,
                       const int *source_owner, int m, long *send_unwrapped,
                       long *send_wrapped, long *recv_unwrapped, long *recv_wrapped);

/* Work buffers kept between shifts: take gives a buffer of at least bytes
 * (its real size in *capacity), give hands it back for a later shift of
 * the same thread. The kept buffers are capped in bytes for the process,
 * and released when their thread ends and at shut-down. */
KOV_API void *KOV_i_cshift_buffer_take(long bytes, long *capacity);
KOV_API void KOV_i_cshift_buffer_give(void *data, long capacity);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_CSHIFT_H */
