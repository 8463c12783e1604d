// Fortran-callable twins of the LU entries. Array arguments are the
// addresses of the caller's handle variables; the factor's axes are 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_lu_factor_(KOV_array_t *a, int *row_axis, int *col_axis, int *setup_id,
                            int *ier) {
  *ier = KOV_lu_factor(*a, *row_axis - 1, *col_axis - 1, setup_id);
}

KOV_API void kov_lu_solve_(KOV_array_t *b, KOV_array_t *a, int *setup_id, int *ier) {
  *ier = KOV_lu_solve(*b, *a, setup_id);
}

KOV_API void kov_lu_invert_(KOV_array_t *a, int *setup_id, int *ier) {
  *ier = KOV_lu_invert(*a, setup_id);
}

KOV_API void kov_lu_deallocate_(int *setup_id, int *ier) { *ier = KOV_lu_deallocate(setup_id); }

}  // extern "C"
