// Fortran-callable twin of the axis permutation. Array arguments are the
// addresses of the caller's handle variables; perm is 1-based.
#include <kov/kov-c.h>

#include "vrenk_trans.h"

extern "C" {

KOV_API void kov_trans_(KOV_array_t *a, KOV_array_t *b, int *perm, int *ier) {
  *ier = VRENK_trans1(a, b, perm);
}

}  // extern "C"
