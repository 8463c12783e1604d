// Fortran-callable twins of the tridiagonal entries. Array arguments are the
// addresses of the caller's handle variables; axes are 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_gen_trid_factor_(KOV_array_t *d, KOV_array_t *du, KOV_array_t *dl, int *setup_id, int *axis,
                                  int *ier) {
  *ier = KOV_gen_trid_factor(*d, *du, *dl, setup_id, *axis - 1);
}

KOV_API void kov_gen_trid_solve_(KOV_array_t *d, KOV_array_t *du, KOV_array_t *dl, int *setup_id, KOV_array_t *b,
                                 int *axis, int *b_row_axis, int *b_col_axis, int *ier) {
  *ier = KOV_gen_trid_solve(*d, *du, *dl, *setup_id, *b, *axis - 1, *b_row_axis - 1, *b_col_axis - 1);
}

KOV_API void kov_gen_trid_free_factors_(int *setup_id, int *ier) { *ier = KOV_gen_trid_free_factors(setup_id); }

}  // extern "C"
