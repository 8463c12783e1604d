// Fortran-callable twins of the sparse declaration and release. Every
// argument comes by address; A is the address of the caller's handle
// variable, and the index arrays are 1-based.
#include <kov/kov-c.h>

#include "vrenk_sparse.h"

extern "C" {

KOV_API void kov_declare_sparse_(KOV_array_t *A, int *stype, int *m, int *n, KOV_array_t *index1,
                                 KOV_array_t *index2, KOV_array_t *values, int *ierr) {
  *ierr = VRENK_declare_sparse_based(A, *stype, *m, *n, *index1, *index2, *values, 0);
}

KOV_API void kov_free_sparse_(KOV_array_t *A, int *ierr) { *ierr = KOV_free_sparse(A); }

}  // extern "C"
