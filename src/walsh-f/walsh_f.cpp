// Fortran-callable twins of the Walsh transform and its setups. Array
// arguments are the addresses of the caller's handle variables; a B handle
// variable holding 0 passes a null B, which the transform refuses.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_walsh_setup_(KOV_array_t *a, int *setup_id, int *pair, int *ier) {
  *ier = KOV_walsh_setup(*a, setup_id, pair);
}

KOV_API void kov_walsh_(KOV_array_t *a, KOV_array_t *b, int *setup_id, int *back, int *ier) {
  *ier = KOV_walsh(*a, *b, *setup_id, back);
}

KOV_API void kov_walsh_free_setup_(int *setup_id, int *ier) { *ier = KOV_walsh_free_setup(setup_id); }

}  // extern "C"
