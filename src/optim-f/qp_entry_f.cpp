// Fortran-callable twin of the quadratic programming solver: the nine
// handles and the attribute record from the caller's variables (0 is a null
// handle), the iteration limit and tolerance by address, the code last.
#include "vrenk_qp.h"

extern "C" {

KOV_API void kov_qp_(KOV_array_t *A_eq, KOV_array_t *Q, KOV_array_t *A_in, KOV_array_t *c, KOV_array_t *b_eq,
                     KOV_array_t *b_in, KOV_array_t *l, KOV_array_t *u, KOV_array_t *x, int *iterations,
                     void *tolerance, KOV_qp_attr_t *attributes, int *ierr) {
  *ierr = KOV_qp(*A_eq, *Q, *A_in, *c, *b_eq, *b_in, *l, *u, *x, iterations, tolerance, *attributes);
}

}  // extern "C"
