// Fortran-callable twins of the convolution family. Array arguments are
// the addresses of the caller's handle variables; a setup id is read from
// its address and passed by value; the code goes into the last argument.
#include <kov/kov-c.h>

// X(name): the twins of one operation of two operands.
#define KOV_CONV_TWINS(name)                                                                          \
  KOV_API void kov_##name##_(KOV_array_t *a, KOV_array_t *b, KOV_array_t *c, int *id, int *ier) {    \
    *ier = KOV_##name(*a, *b, *c, *id);                                                               \
  }                                                                                                   \
  KOV_API void kov_##name##_setup_(KOV_array_t *a, KOV_array_t *b, KOV_array_t *c, int *id, int *ier) { \
    *ier = KOV_##name##_setup(*a, *b, *c, id);                                                        \
  }                                                                                                   \
  KOV_API void kov_##name##_free_setup_(int *id, int *ier) { *ier = KOV_##name##_free_setup(*id); }

extern "C" {

KOV_CONV_TWINS(conv)
KOV_CONV_TWINS(deconv)
KOV_CONV_TWINS(corr)

KOV_API void kov_acorr_(KOV_array_t *a, KOV_array_t *c, int *id, int *ier) { *ier = KOV_acorr(*a, *c, *id); }
KOV_API void kov_acorr_setup_(KOV_array_t *a, KOV_array_t *c, int *id, int *ier) {
  *ier = KOV_acorr_setup(*a, *c, id);
}
KOV_API void kov_acorr_free_setup_(int *id, int *ier) { *ier = KOV_acorr_free_setup(*id); }

}  // extern "C"

#undef KOV_CONV_TWINS
