// Fortran-callable twin of the ramp. It is not among the library's
// exported names: it has no export mark.
#include <kov/kov-c.h>

extern "C" {

void kov_ramp_(KOV_array_t *a, int *ier);
void kov_ramp_(KOV_array_t *a, int *ier) { *ier = KOV_ramp(a); }

}  // extern "C"
