// Fortran-callable twin of forall: the subsection is a rank x 3 array of
// 1-based bounds and strides, absent when its first entry is not above 0;
// index functions receive 1-based indices, subgrid functions the count by
// address. The handle argument is the address of the caller's handle
// variable; a procedure argument arrives as the procedure's address.
#include "vrenk_forall.h"

extern "C" {

KOV_API void kov_forall_(KOV_array_t *a, KOV_forall_fn fn, int *fn_type, int *sub, int *ier) {
  *ier = KOV_forall1(a, fn, *fn_type, sub && sub[0] > 0 ? sub : nullptr);
}

}  // extern "C"
