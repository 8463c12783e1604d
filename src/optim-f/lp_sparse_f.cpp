// Fortran-callable twin of the sparse linear-programming solver: the six
// array handles and the attribute record come as the addresses of the
// caller's variables (one holding 0 is a null handle), iterations and the
// tolerance pass on unchanged, idx keeps its 0-based positions, and the
// code goes into ierr.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_lp_sparse_(KOV_array_t *c, KOV_array_t *A, KOV_array_t *b, KOV_array_t *x, KOV_array_t *u,
                            KOV_array_t *idx, int *iterations, void *tolerance, KOV_qp_attr_t *attributes,
                            int *ierr) {
  *ierr = KOV_lp_sparse(*c, *A, *b, *x, *u, *idx, iterations, tolerance, *attributes);
}

}  // extern "C"
