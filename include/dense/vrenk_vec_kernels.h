/* Vector kernels of the iterative solvers, on rank-1 dense descriptors:
 * local updates of vectors laid out alike (no communication), global dot
 * products summed over the vector's grid, and whole-vector moves. None
 * opens a safety scope, reports or takes a lock of its own; the callers
 * hold the locks. Scalars and results are in the vectors' element type
 * (a pair of reals for the complex types). Internal to the library. */
#ifndef VRENK_VEC_KERNELS_H
#define VRENK_VEC_KERNELS_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* y := y + a x on the local parts: 0, 20 when the local lengths differ (y
 * unchanged), 12 for a type other than the four floating types. */
int KOV_i_axpy(void *a, VRENK_descriptor_p x, VRENK_descriptor_p y);
/* y := x + a y on the local parts: y is scaled first, so 20 (lengths
 * differ) and 12 (type) leave y scaled. */
int KOV_i_aypx(void *a, VRENK_descriptor_p x, VRENK_descriptor_p y);
/* z := a x + b y on the local parts; z may be x or y. The code of the last
 * step; 0 and nothing done for a type other than the floating ones. */
int KOV_i_axpby(VRENK_descriptor_p z, void *a, VRENK_descriptor_p x, void *b,
                VRENK_descriptor_p y);

/* *result := sum over the whole vectors of x(i) y(i), the same value on
 * every process of x's grid; float or double (nothing written for another
 * type). Returns 0. */
int KOV_i_vecdot_real(void *result, VRENK_descriptor_p x, VRENK_descriptor_p y);
/* The same for complex and double_complex, x(i) conjugated when mode is
 * 'C' or 'c'. Returns 0. */
int KOV_i_vecdot_cmpx(char mode, void *result, VRENK_descriptor_p x, VRENK_descriptor_p y);

/* The whole vector x in global order into buffer (extent times element
 * size bytes) on every process of x's grid; returns 0. */
int KOV_i_replicate_vector(VRENK_descriptor_p x, void *buffer);
/* x's local part from the whole vector in buffer; returns 0. */
int KOV_i_distribute_vector(void *buffer, VRENK_descriptor_p x);
/* *out := a new vector on x's grid with x's extent, type and block size,
 * block start 0, storage of the given kind, holding a copy of x. Returns
 * the declaration's code (nothing is copied when it fails). */
int KOV_i_duplicate_vector(VRENK_descriptor_p x, KOV_array_t *out, int kind);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_VEC_KERNELS_H */
