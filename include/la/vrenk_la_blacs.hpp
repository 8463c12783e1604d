// The grid layer's typed broadcasts and sum the distributed kernels call,
// as overloads in kov::la: gebs2d(..., double *) calls Cdgebs2d,
// gsum2d(..., std::complex<float> *) Ccgsum2d. The arguments are those of
// the C interface; the trapezoid forms take UPLO and DIAG. Internal to the
// library.
#pragma once

#include "vrenk_blacs.h"
#include "vrenk_la_base.hpp"

namespace kov::la {

// Only T in the type of a separates one overload from the next, so the pointer passed picks the
// routine and a const pointer matches none. The broadcasts work in pairs: one process of the scope
// calls the bs form, the others call the br form with the sender's grid coordinates in rsrc and
// csrc, and a missing partner leaves the rest waiting. Sum callers must agree on scope, shape and
// destination; rdest of -1 leaves the sum on each process of the scope.
#define KOV_LA_BLACS(L, N, T)                                                                     \
  inline void gebs2d(int ctxt, const char *scope, const char *top, int m, int n, T *a, int lda) { \
    C##L##gebs2d(ctxt, scope, top, m, n, a, lda);                                                 \
  }                                                                                               \
  inline void gebr2d(int ctxt, const char *scope, const char *top, int m, int n, T *a, int lda,   \
                     int rsrc, int csrc) {                                                        \
    C##L##gebr2d(ctxt, scope, top, m, n, a, lda, rsrc, csrc);                                     \
  }                                                                                               \
  inline void trbs2d(int ctxt, const char *scope, const char *top, const char *uplo,              \
                     const char *diag, int m, int n, T *a, int lda) {                             \
    C##L##trbs2d(ctxt, scope, top, uplo, diag, m, n, a, lda);                                     \
  }                                                                                               \
  inline void trbr2d(int ctxt, const char *scope, const char *top, const char *uplo,              \
                     const char *diag, int m, int n, T *a, int lda, int rsrc, int csrc) {         \
    C##L##trbr2d(ctxt, scope, top, uplo, diag, m, n, a, lda, rsrc, csrc);                         \
  }                                                                                               \
  inline void gsum2d(int ctxt, const char *scope, const char *top, int m, int n, T *a, int lda,   \
                     int rdest, int cdest) {                                                      \
    C##L##gsum2d(ctxt, scope, top, m, n, a, lda, rdest, cdest);                                   \
  }
// This expansion has to come before KOV_LA_MATH(gebs2d) and its fellows below. Their templates
// look the name up where they are defined, and argument lookup through plain pointers would not
// reach kov::la later. As a worked case, letter d with T double turns gsum2d(ctxt, "Row", " ", 2,
// 3, a, 4, -1, -1) into Cdgsum2d: six values, column by column, with two elements skipped after
// each pair.
KOV_FLOATING_TYPES(KOV_LA_BLACS)
#undef KOV_LA_BLACS

// Point-to-point: the LU's row exchanges between two process rows.
#define KOV_LA_BLACS_PT2PT(L, N, T)                                                         \
  inline void gesd2d(int ctxt, int m, int n, T *a, int lda, int rdest, int cdest) {         \
    C##L##gesd2d(ctxt, m, n, a, lda, rdest, cdest);                                         \
  }                                                                                         \
  inline void gerv2d(int ctxt, int m, int n, T *a, int lda, int rsrc, int csrc) {           \
    C##L##gerv2d(ctxt, m, n, a, lda, rsrc, csrc);                                           \
  }
KOV_FLOATING_TYPES(KOV_LA_BLACS_PT2PT)
#undef KOV_LA_BLACS_PT2PT
KOV_LA_MATH(gebs2d)
KOV_LA_MATH(gebr2d)
KOV_LA_MATH(trbs2d)
KOV_LA_MATH(trbr2d)
KOV_LA_MATH(gsum2d)
KOV_LA_MATH(gesd2d)
KOV_LA_MATH(gerv2d)

}  // namespace kov::la
