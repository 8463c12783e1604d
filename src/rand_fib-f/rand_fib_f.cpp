// Fortran-callable twins of the lagged Fibonacci generator's entries. The
// array argument is the address of the caller's handle variable.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_setup_rand_fib_(int *id, int *seed, int *ierr) {
  *ierr = KOV_setup_rand_fib(id, *seed);
}
KOV_API void kov_rand_fib_(KOV_array_t *a, int *id, int *ierr) {
  *ierr = KOV_rand_fib(*a, *id);
}
KOV_API void kov_free_rand_fib_(int *id, int *ierr) {
  *ierr = KOV_free_rand_fib(*id);
}

}  // extern "C"
