// Fortran-callable twin of the extraction of Q and R. Array arguments are
// the addresses of the caller's handle variables; a Q or R variable that
// holds 0 omits that factor.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_get_qr_(KOV_array_t *a, KOV_array_t *q, KOV_array_t *r, int *setup_id, int *ier) {
  *ier = KOV_get_qr(*a, *q ? *q : nullptr, *r ? *r : nullptr, *setup_id);
}

}  // extern "C"
