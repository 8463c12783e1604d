/* Forall over the elements of a dense array, and the fills built on it. */
#ifndef VRENK_FORALL_H
#define VRENK_FORALL_H

#include <kov/kov-c.h>
#include "vrenk_intervals.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The three kinds of function (fn_type 1, 2, 3). A Fortran subgrid
 * function receives the address of the count. */
typedef void (*VRENK_element_fn)(void *element, void *arg);
typedef void (*VRENK_subgrid_fn)(void *data, int count, void *arg);
typedef void (*VRENK_subgrid_fn1)(void *data, int *count, void *arg);

/* Unchecked form for library code: no lock, no scope, no report; the
 * caller holds the array's lock and answers for its arguments. 231 for a
 * fn_type other than 1, 2 and 3. */
KOV_API int VRENK_forall(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type,
                         KOV_index_range_t *subsection, void *arg);

int KOV_i_forall_args_check(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type,
                            const KOV_index_range_t *subsection);
/* The locked core of the Fortran-callable entry and its dispatch; sub is
 * the rank x 3 array of 1-based bounds and strides, or null. */
int KOV_forall1(KOV_array_t a, KOV_forall_fn fn, int fn_type, const int *sub);
int VRENK_forall1(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type, const int *sub);

/* The walks. index_base is 0 for the C entries, 1 for the Fortran ones. */
int VRENK_i_element_fn(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type, void *arg);
int VRENK_i_element_fn1(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type, void *arg);
int VRENK_i_index_fn(VRENK_descriptor_p a, KOV_forall_fn fn, void *arg, int index_base);
int VRENK_i_index_range_fn(VRENK_descriptor_p a, KOV_forall_fn fn,
                           const KOV_index_range_t *subsection, void *arg, int index_base);

/* The ramp: every element its 0-based linear global index in the array's
 * majorness; 12 (reported) for an element type outside the six. */
int KOV_i_ramp(VRENK_descriptor_p a);

/* Fills through forall: 1 where global index 0 equals global index 1 and
 * 0 elsewhere, or 1 everywhere; an element type outside the six does
 * nothing. */
void VRENK_ident_12(VRENK_descriptor_p a);
void VRENK_one(VRENK_descriptor_p a);
/* An n-axis local box of ints: the element at offset sum i_k * strides[k]
 * receives starts[0] + i_0 * steps[0]. */
void kov_i_self_indices_1p(int n, int *out, const int *counts, const int *strides,
                           const int *starts, const int *steps);
/* Strided copy of n elements with the BLAS copy of the element type. */
void VRENK_i_copy(int n, const void *x, int incx, void *y, int incy, int type);
/* y[i * incy] = x[i * incx] for n elements of 4 and 8 bytes. */
void icopy(int n, int32_t *y, const int32_t *x, int incy, int incx);
void i8copy(int n, int64_t *y, const int64_t *x, int incy, int incx);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_FORALL_H */
