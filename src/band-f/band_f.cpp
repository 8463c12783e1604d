// Fortran-callable twins of the banded entries. Array arguments are the
// addresses of the caller's handle variables; axes are 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_gen_band_factor_(KOV_array_t *a, int *kl, int *ku, int *setup_id, int *row_axis, int *col_axis,
                                  int *ier) {
  *ier = KOV_gen_band_factor(*a, *kl, *ku, setup_id, *row_axis - 1, *col_axis - 1);
}

KOV_API void kov_gen_band_solve_(KOV_array_t *a, int *kl, int *ku, int *setup_id, int *row_axis, int *col_axis,
                                 KOV_array_t *b, int *b_row_axis, int *b_col_axis, int *ier) {
  *ier = KOV_gen_band_solve(*a, *kl, *ku, *setup_id, *row_axis - 1, *col_axis - 1, *b, *b_row_axis - 1,
                            *b_col_axis - 1);
}

KOV_API void kov_gen_band_free_factors_(int *setup_id, int *ier) { *ier = KOV_gen_band_free_factors(setup_id); }

}  // extern "C"
