// Fortran-callable twins of the sine transform and its setups. The array
// argument is the address of the caller's handle variable; the id is read
// from its address and passed by value to the transform.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_dst_setup_(KOV_array_t *a, int *setup_id, int *ier) { *ier = KOV_dst_setup(*a, setup_id); }

KOV_API void kov_dst_(KOV_array_t *a, int *setup_id, int *ier) { *ier = KOV_dst(*a, *setup_id); }

KOV_API void kov_dst_free_setup_(int *setup_id, int *ier) { *ier = KOV_dst_free_setup(setup_id); }

}  // extern "C"
