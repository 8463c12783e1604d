// Fortran-callable twins of the element-wise operations: the array
// arguments are the addresses of the caller's handle variables.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_array_op2_(KOV_array_t *a, KOV_array_t *b, int *op, int *ier) {
  *ier = KOV_array_op2(a, b, static_cast<KOV_op_type>(*op));
}

KOV_API void kov_array_scalar_op2_(KOV_array_t *a, void *s, int *op, int *ier) {
  *ier = KOV_array_scalar_op2(a, s, static_cast<KOV_op_type>(*op));
}

KOV_API void kov_array_op1_(KOV_array_t *a, int *op, int *ier) {
  *ier = KOV_array_op1(a, static_cast<KOV_op_type>(*op));
}

}  // extern "C"
