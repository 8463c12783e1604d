// Fortran-callable twin of the circular shift: the array argument is the
// address of the caller's handle variable, the axis counts from 1.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_cshift_(KOV_array_t *a, int *axis, int *shift, int *ier) {
  *ier = KOV_cshift(a, *axis - 1, *shift);
}

}  // extern "C"
