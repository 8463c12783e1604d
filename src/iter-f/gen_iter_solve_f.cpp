// Fortran-callable twin of the iterative solve. b and x come as the
// addresses of the caller's handle variables, which handle resolution
// follows once; A's handle is read from its variable; iparm and rparm are
// the caller's arrays, used as they are.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_gen_iter_solve_(KOV_array_t *A, KOV_array_t b, KOV_array_t x, int *iparm, void *rparm,
                                 int *code) {
  *code = KOV_gen_iter_solve(*A, b, x, iparm, rparm);
}

}  // extern "C"
