// Fortran-callable twins of the sparse direct solve: every argument by
// address (A and b as the addresses of the caller's handle variables,
// which handle resolution follows once), the code in the last argument.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_sparse_solve_(KOV_array_t A, KOV_array_t b, int *options, void *extra, int *id, int *ierr) {
  *ierr = KOV_sparse_solve(A, b, options, extra, id);
}

KOV_API void kov_sparse_solve_free_(int *id, int *ierr) { *ierr = KOV_sparse_solve_free(*id); }

}  // extern "C"
