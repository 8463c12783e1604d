// Fortran-callable twin of the QR solve. Array arguments are the addresses
// of the caller's handle variables; the setup id is read from its variable.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_qr_solve_(KOV_array_t *a, KOV_array_t *b, int *setup_id, int *ier) {
  *ier = KOV_qr_solve(*a, *b, *setup_id);
}

}  // extern "C"
