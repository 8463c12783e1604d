// Fortran-callable twins of the matrix multiply family. Array arguments
// are the addresses of the caller's handle variables, which handle
// translation follows once; the axes are 1-based.
#include <kov/kov-c.h>

extern "C" {

// The suffix is pasted into the twin's name and the entry's name alike, so a twin cannot be paired
// with an entry of another suffix, and a suffix without a declared entry fails to compile. Row 1
// and column 2 go on as 0 and 1.
#define KOV_MAT_MULT_TWINS(suffix)                                                               \
  KOV_API void kov_mat_mult##suffix##_(KOV_array_t *c, KOV_array_t *a, KOV_array_t *b, int *row, \
                                       int *col, int *ierr) {                                    \
    *ierr = KOV_mat_mult##suffix(c, a, b, *row - 1, *col - 1);                                   \
  }                                                                                              \
  KOV_API void kov_mat_mult##suffix##_noadd_(KOV_array_t *c, KOV_array_t *a, KOV_array_t *b,     \
                                             int *row, int *col, int *ierr) {                    \
    *ierr = KOV_mat_mult##suffix##_noadd(c, a, b, *row - 1, *col - 1);                           \
  }                                                                                              \
  KOV_API void kov_mat_mult##suffix##_addto_(KOV_array_t *c, KOV_array_t *a, KOV_array_t *b,     \
                                             KOV_array_t *d, int *row, int *col, int *ierr) {    \
    *ierr = KOV_mat_mult##suffix##_addto(c, a, b, d, *row - 1, *col - 1);                        \
  }
// The empty argument pastes to nothing and gives kov_mat_mult_ over KOV_mat_mult. With _t1 the
// noadd form becomes kov_mat_mult_t1_noadd_ over KOV_mat_mult_t1_noadd.
KOV_MAT_MULT_TWINS()
KOV_MAT_MULT_TWINS(_t1)
KOV_MAT_MULT_TWINS(_t2)
KOV_MAT_MULT_TWINS(_t1_t2)
KOV_MAT_MULT_TWINS(_h1)
KOV_MAT_MULT_TWINS(_h2)
#undef KOV_MAT_MULT_TWINS

}  // extern "C"
