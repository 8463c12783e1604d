// Fortran-callable twin of the eigenproblem entry. Array arguments are the
// addresses of the caller's handle variables; axes and index bounds are
// 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_sym_eigen_(KOV_array_t *a, int *row_axis, int *col_axis, KOV_array_t *e, KOV_array_t *v,
                            KOV_array_t *m, int *vectors, int *range, void *bounds, void *tolerances, int *ier) {
  int indices[2];
  void *b = bounds;
  if (*range == 2 && bounds) {
    const int *given = static_cast<const int *>(bounds);
    indices[0] = given[0] - 1;
    indices[1] = given[1] - 1;
    b = indices;
  }
  *ier = KOV_sym_eigen(*a, *row_axis - 1, *col_axis - 1, *e, *v, *m, *vectors, *range, b, tolerances);
}

}  // extern "C"
