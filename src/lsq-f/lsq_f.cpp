// Fortran-callable twin of the least-squares solver. Array arguments are
// the addresses of the caller's handle variables; axes are 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_gen_lsq_(KOV_array_t *a, KOV_array_t *b, int *row_axis, int *col_axis, int *ier) {
  *ier = KOV_gen_lsq(*a, *b, *row_axis - 1, *col_axis - 1);
}

}  // extern "C"
