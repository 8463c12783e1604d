// Fortran-callable twins of the array copies. Array arguments are the
// addresses of the caller's handle variables, which handle translation
// follows once.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_copy_array_(KOV_array_t *a, KOV_array_t *b, int *ierr) {
  *ierr = KOV_copy_array(a, b);
}

}  // extern "C"
