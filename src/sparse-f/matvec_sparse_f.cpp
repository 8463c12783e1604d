// Fortran-callable twin of the sparse matrix-vector product. y and x come
// as the addresses of the caller's handle variables, which handle
// resolution follows once; A's handle is read from its variable.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_matvec_sparse_(KOV_array_t y, KOV_array_t *A, KOV_array_t x, int *ierr) {
  *ierr = KOV_matvec_sparse(y, *A, x);
}

}  // extern "C"
