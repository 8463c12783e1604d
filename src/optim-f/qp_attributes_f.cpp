// Fortran-callable twins of the optimisers' attribute record: the handle
// comes as the address of the caller's variable, the request and value by
// address, the code in the last argument.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_qp_attr_init_(KOV_qp_attr_t *attr, int *ierr) { *ierr = KOV_qp_attr_init(attr); }

KOV_API void kov_qp_attr_set_(KOV_qp_attr_t *attr, int *request, int *value, int *ierr) {
  *ierr = KOV_qp_attr_set(*attr, *request, value);
}

KOV_API void kov_qp_attr_destroy_(KOV_qp_attr_t *attr, int *ierr) { *ierr = KOV_qp_attr_destroy(attr); }

}  // extern "C"
