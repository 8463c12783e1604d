// Fortran-callable twin of the iterative eigen entry. The handles are the
// addresses of the caller's handle variables, which handle translation
// follows; which and tol are passed on as the caller's addresses (no
// character length is used: two characters are read); the axes are 1-based.
#include <kov/kov-c.h>

extern "C" KOV_API void kov_eigen_iter_(KOV_array_t A, int *nev, int *ncv, int *kind, const char *which,
                                        KOV_array_t V, KOV_array_t D, int *maxiter, void *tol, int *a_row_axis,
                                        int *a_col_axis, int *v_row_axis, int *v_col_axis, int *d_axis,
                                        int *ierr) {
  *ierr = KOV_eigen_iter(A, *nev, *ncv, static_cast<KOV_eigen_iter_type>(*kind), which, V, D, *maxiter, tol,
                         *a_row_axis - 1, *a_col_axis - 1, *v_row_axis - 1, *v_col_axis - 1, *d_axis - 1);
}
