// Fortran-callable twins of the cosine transform and its setups. Array
// arguments are the addresses of the caller's handle variables.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_dct_iv_setup_(KOV_array_t *a, int *setup_id, int *ier) { *ier = KOV_dct_iv_setup(*a, setup_id); }

KOV_API void kov_dct_iv_(KOV_array_t *a, int *setup_id, int *direction, int *ier) {
  *ier = KOV_dct_iv(*a, *setup_id, *direction);
}

KOV_API void kov_dct_iv_free_setup_(int *setup_id, int *ier) { *ier = KOV_dct_iv_free_setup(setup_id); }

}  // extern "C"
