// Fortran-callable twins of the generator's entries. The array argument is
// the address of the caller's handle variable.
#include <kov/kov-c.h>

extern "C" {

// The seed is a 4-byte integer, widened with its sign.
KOV_API void kov_rand_lcg_(KOV_array_t *a, int *seed, int *ierr) {
  *ierr = KOV_rand_lcg(*a, *seed);
}

KOV_API void kov_rand_lcg_setup_(long long *a, long long *c, int *m, int *ierr) {
  *ierr = KOV_rand_lcg_setup(*a, *c, *m);
}

}  // extern "C"
