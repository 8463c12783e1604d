// Fortran-callable twins of the reductions: the array arguments are the
// addresses of the caller's handle variables, the axis counts from 1.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_reduce_(KOV_array_t *a, int *op, void *result, int *ierr) {
  *ierr = KOV_reduce(a, static_cast<KOV_op_type>(*op), result);
}

KOV_API void kov_reduce_axis_(KOV_array_t *a, int *op, int *axis, KOV_array_t *b, int *ierr) {
  *ierr = KOV_reduce_axis(a, static_cast<KOV_op_type>(*op), *axis - 1, b);
}

}  // extern "C"
