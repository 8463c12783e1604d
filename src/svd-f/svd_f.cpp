// Fortran-callable twin of the singular value decomposition. Array
// arguments are the addresses of the caller's handle variables; the job
// characters arrive by address and their first character is used; axes
// are 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_gen_svd_(KOV_array_t *a, KOV_array_t *u, KOV_array_t *s, KOV_array_t *v, char *jobu, char *jobv,
                          int *row_axis, int *col_axis, int *sv_axis, int *ier) {
  *ier = KOV_gen_svd(*a, *u, *s, *v, *jobu, *jobv, *row_axis - 1, *col_axis - 1, *sv_axis - 1);
}

}  // extern "C"
