// Fortran-callable twins of the inner products and 2-norms: the array
// arguments are the addresses of the caller's handle variables, the axes
// count from 1.
#include <kov/kov-c.h>

extern "C" {

// Each twin over its C entry, one line per form.
#define KOV_GBL_TWIN(twin, entry)                                                      \
  KOV_API void twin(void *result, KOV_array_t *a, KOV_array_t *b, int *ierr) {         \
    *ierr = entry(result, a, b);                                                       \
  }
// The addend goes on as an untyped address, like the result, so its element type is known only to
// the C entry; it keeps fourth place there, while ierr stays last in the twin.
#define KOV_GBL_ADDTO_TWIN(twin, entry)                                                \
  KOV_API void twin(void *result, KOV_array_t *a, KOV_array_t *b, void *addend,        \
                    int *ierr) {                                                       \
    *ierr = entry(result, a, b, addend);                                               \
  }
// The axes are read and lowered inside the call, so the caller's integers stay unchanged and may
// be constants: 1 and 2 reach the entry as 0 and 1. No range is checked here; a 0 is passed on as
// -1.
#define KOV_AXIS_TWIN(twin, entry)                                                     \
  KOV_API void twin(KOV_array_t *c, KOV_array_t *a, KOV_array_t *b, int *a_axis,       \
                    int *b_axis, int *ierr) {                                          \
    *ierr = entry(c, a, b, *a_axis - 1, *b_axis - 1);                                  \
  }
// Here the fourth array d is a handle address, where the global form has a raw addend. It must
// stay ahead of the two axes to match the entry's order.
#define KOV_AXIS_ADDTO_TWIN(twin, entry)                                               \
  KOV_API void twin(KOV_array_t *c, KOV_array_t *a, KOV_array_t *b, KOV_array_t *d,    \
                    int *a_axis, int *b_axis, int *ierr) {                             \
    *ierr = entry(c, a, b, d, *a_axis - 1, *b_axis - 1);                               \
  }

// The plain and noadd forms share a macro because their argument lists agree; only addto needs its
// own. The lower-case names with one trailing underscore are the symbols many Fortran compilers
// emit, so renaming one breaks the caller's link.
KOV_GBL_TWIN(kov_gbl_inner_prod_, KOV_gbl_inner_prod)
KOV_GBL_TWIN(kov_gbl_inner_prod_noadd_, KOV_gbl_inner_prod_noadd)
KOV_GBL_ADDTO_TWIN(kov_gbl_inner_prod_addto_, KOV_gbl_inner_prod_addto)
KOV_GBL_TWIN(kov_gbl_inner_prod_c1_, KOV_gbl_inner_prod_c1)
KOV_GBL_TWIN(kov_gbl_inner_prod_c1_noadd_, KOV_gbl_inner_prod_c1_noadd)
KOV_GBL_ADDTO_TWIN(kov_gbl_inner_prod_c1_addto_, KOV_gbl_inner_prod_c1_addto)
KOV_AXIS_TWIN(kov_inner_prod_, KOV_inner_prod)
KOV_AXIS_TWIN(kov_inner_prod_noadd_, KOV_inner_prod_noadd)
KOV_AXIS_ADDTO_TWIN(kov_inner_prod_addto_, KOV_inner_prod_addto)
KOV_AXIS_TWIN(kov_inner_prod_c1_, KOV_inner_prod_c1)
KOV_AXIS_TWIN(kov_inner_prod_c1_noadd_, KOV_inner_prod_c1_noadd)
KOV_AXIS_ADDTO_TWIN(kov_inner_prod_c1_addto_, KOV_inner_prod_c1_addto)
#undef KOV_GBL_TWIN
#undef KOV_GBL_ADDTO_TWIN
#undef KOV_AXIS_TWIN
#undef KOV_AXIS_ADDTO_TWIN

KOV_API void kov_gbl_2_norm_(void *result, KOV_array_t *a, int *ierr) {
  *ierr = KOV_gbl_2_norm(result, a);
}

// Unlike the global norm, the result r is an array handle, and one axis suffices: axis 1 becomes
// 0.
KOV_API void kov_2_norm_(KOV_array_t *r, KOV_array_t *a, int *axis, int *ierr) {
  *ierr = KOV_2_norm(r, a, *axis - 1);
}

}  // extern "C"
