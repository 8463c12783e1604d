// Fortran-callable twins of the Cholesky entries. Array arguments are the
// addresses of the caller's handle variables; axes are 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_cholesky_factor_(KOV_array_t *a, int *row_axis, int *col_axis, int *ier) {
  *ier = KOV_cholesky_factor(*a, *row_axis - 1, *col_axis - 1);
}

KOV_API void kov_cholesky_solve_(KOV_array_t *a, int *row_axis, int *col_axis, KOV_array_t *b, int *ier) {
  *ier = KOV_cholesky_solve(*a, *row_axis - 1, *col_axis - 1, *b);
}

KOV_API void kov_cholesky_invert_(KOV_array_t *a, int *row_axis, int *col_axis, int *ier) {
  *ier = KOV_cholesky_invert(*a, *row_axis - 1, *col_axis - 1);
}

}  // extern "C"
