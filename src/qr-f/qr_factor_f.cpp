// Fortran-callable twins of the QR factorisation and its release. Array
// arguments are the addresses of the caller's handle variables; axes are
// 1-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_qr_factor_(KOV_array_t *a, int *row_axis, int *col_axis, int *setup_id, int *ier) {
  *ier = KOV_qr_factor(*a, *row_axis - 1, *col_axis - 1, setup_id);
}

KOV_API void kov_qr_free_(int *setup_id, int *ier) { *ier = KOV_qr_free(setup_id); }

}  // extern "C"
