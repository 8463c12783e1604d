// Fortran-callable twins of the condition-number entries. Array arguments
// are the addresses of the caller's handle variables; axes are 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_gbl_condition_number_(void *rcond, KOV_array_t *a, int *norm, int *ier) {
  *ier = KOV_gbl_condition_number(rcond, *a, *norm);
}

KOV_API void kov_condition_number_(KOV_array_t *r, KOV_array_t *a, int *row_axis, int *col_axis, int *norm,
                                   int *ier) {
  *ier = KOV_condition_number(*r, *a, *row_axis - 1, *col_axis - 1, *norm);
}

}  // extern "C"
