// What the panel kernels call, by element type: the PBLAS level-1 and
// level-2 routines and p?getf2_ of ScaLAPACK, the BLAS and LAPACK local
// routines, the PB-BLAS block add and the grid layer's broadcasts, with the
// names the kernels report under.
#pragma once

#include <complex>
#include <cstddef>

#include "vrenk_blacs.h"

extern "C" {
#define KOV_PANEL_DEP(L)                                                                        \
  void p##L##amax_(int *n, void *amax, int *indx, void *x, int *ix, int *jx, int *descx,        \
                   int *incx);                                                                  \
  void p##L##swap_(int *n, void *x, int *ix, int *jx, int *descx, int *incx, void *y, int *iy,  \
                   int *jy, int *descy, int *incy);                                             \
  void p##L##scal_(int *n, void *alpha, void *x, int *ix, int *jx, int *descx, int *incx);      \
  void p##L##getf2_(int *m, int *n, void *a, int *ia, int *ja, int *desca, int *ipiv,          \
                    int *info);                                                                 \
  void L##trsm_(const char *side, const char *uplo, const char *transa, const char *diag,       \
                const int *m, const int *n, const void *alpha, const void *a, const int *lda,   \
                void *b, const int *ldb, size_t, size_t, size_t, size_t);                       \
  void L##lacpy_(const char *uplo, const int *m, const int *n, const void *a, const int *lda,   \
                 void *b, const int *ldb, size_t);                                              \
  void L##gemm_(const char *transa, const char *transb, const int *m, const int *n,             \
                const int *k, const void *alpha, const void *a, const int *lda, const void *b,  \
                const int *ldb, const void *beta, void *c, const int *ldc, size_t, size_t);     \
  void pb##L##matadd_(int *ictxt, const char *mode, int *m, int *n, void *alpha, void *a,      \
                      int *lda, void *beta, void *b, int *ldb, size_t);
KOV_PANEL_DEP(s)
KOV_PANEL_DEP(d)
KOV_PANEL_DEP(c)
KOV_PANEL_DEP(z)
#undef KOV_PANEL_DEP
// The rank-1 update: real for the real members, unconjugated for the
// complex ones.
#define KOV_PANEL_GER(NAME)                                                                   \
  void NAME(int *m, int *n, void *alpha, void *x, int *ix, int *jx, int *descx, int *incx,    \
            void *y, int *iy, int *jy, int *descy, int *incy, void *a, int *ia, int *ja,      \
            int *desca);
KOV_PANEL_GER(psger_)
KOV_PANEL_GER(pdger_)
KOV_PANEL_GER(pcgeru_)
KOV_PANEL_GER(pzgeru_)
#undef KOV_PANEL_GER
int numroc_(int *n, int *nb, int *iproc, int *isrcproc, int *nprocs);
void infog2l_(int *grindx, int *gcindx, int *desc, int *nprow, int *npcol, int *myrow,
              int *mycol, int *lrindx, int *lcindx, int *rsrc, int *csrc);
void chk1mat_(int *m, int *mpos, int *n, int *npos, int *ia, int *ja, int *desc, int *dpos,
              int *info);
}

namespace kov::lu {

template <class T>
struct PanelOps;

// L: the letter of the dependency routines; U: the same in capitals; G:
// the grid layer's element type; GER: the rank-1 update.
#define KOV_PANEL_OPS(L, U, T, G, GER)                                                          \
  template <>                                                                                   \
  struct PanelOps<T> {                                                                          \
    static constexpr const char *factor_name = "P" #U "GETF2";                                  \
    static constexpr const char *copy_name = "P" #U "COMMA";                                    \
    static void amax(int n, T *amax, int *indx, T *a, int i, int j, int *desc) {                \
      int inc = 1;                                                                              \
      p##L##amax_(&n, amax, indx, a, &i, &j, desc, &inc);                                       \
    }                                                                                           \
    /* Exchanges rows i1 and i2 across n columns from column j. */                              \
    static void swap_rows(int n, T *a, int i1, int i2, int j, int *desc) {                      \
      int inc = desc[2];                                                                        \
      p##L##swap_(&n, a, &i1, &j, desc, &inc, a, &i2, &j, desc, &inc);                          \
    }                                                                                           \
    static void scal(int n, T alpha, T *a, int i, int j, int *desc) {                           \
      int inc = 1;                                                                              \
      p##L##scal_(&n, &alpha, a, &i, &j, desc, &inc);                                           \
    }                                                                                           \
    /* A(i+1:, j+1:) -= A(i+1:, j) A(i, j+1:) over m x n. */                                    \
    static void ger(int m, int n, T *a, int i, int j, int *desc) {                              \
      T alpha(-1);                                                                              \
      int one = 1, inc = desc[2], i1 = i + 1, j1 = j + 1;                                       \
      GER(&m, &n, &alpha, a, &i1, &j, desc, &one, a, &i, &j1, desc, &inc, a, &i1, &j1, desc);   \
    }                                                                                           \
    static void getf2(int *m, int *n, T *a, int *ia, int *ja, int *desc, int *ipiv, int *info) { \
      p##L##getf2_(m, n, a, ia, ja, desc, ipiv, info);                                          \
    }                                                                                           \
    /* B := L^-1 B with L unit lower triangular. */                                             \
    static void trsm_unit_lower(int m, int n, const T *l, int ldl, T *b, int ldb) {             \
      T one(1);                                                                                 \
      L##trsm_("L", "L", "N", "U", &m, &n, &one, l, &ldl, b, &ldb, 1, 1, 1, 1);                 \
    }                                                                                           \
    static void lacpy(int m, int n, const T *a, int lda, T *b, int ldb) {                       \
      L##lacpy_("A", &m, &n, a, &lda, b, &ldb, 1);                                              \
    }                                                                                           \
    /* C -= A B. */                                                                             \
    static void gemm_sub(int m, int n, int k, const T *a, int lda, const T *b, int ldb, T *c,   \
                         int ldc) {                                                             \
      T none(-1), one(1);                                                                       \
      L##gemm_("N", "N", &m, &n, &k, &none, a, &lda, b, &ldb, &one, c, &ldc, 1, 1);             \
    }                                                                                           \
    static void matadd(int ctxt, const char *mode, int m, int n, T *a, int lda, T *b,           \
                       int ldb) {                                                               \
      T one(1), zero(0);                                                                        \
      pb##L##matadd_(&ctxt, mode, &m, &n, &one, a, &lda, &zero, b, &ldb, 1);                    \
    }                                                                                           \
    static G *g(T *x) { return reinterpret_cast<G *>(x); }                                      \
    static void bs(int ctxt, const char *scope, const char *top, int m, int n, T *a, int ld) {  \
      C##L##gebs2d(ctxt, scope, top, m, n, g(a), ld);                                           \
    }                                                                                           \
    static void br(int ctxt, const char *scope, const char *top, int m, int n, T *a, int ld,    \
                   int r, int c) {                                                              \
      C##L##gebr2d(ctxt, scope, top, m, n, g(a), ld, r, c);                                     \
    }                                                                                           \
    /* The strictly lower trapezoid of an m x n matrix. */                                      \
    static void trbs(int ctxt, const char *scope, const char *top, int m, int n, T *a,         \
                     int ld) {                                                                  \
      C##L##trbs2d(ctxt, scope, top, "L", "U", m, n, g(a), ld);                                 \
    }                                                                                           \
    static void trbr(int ctxt, const char *scope, const char *top, int m, int n, T *a, int ld,  \
                     int r, int c) {                                                            \
      C##L##trbr2d(ctxt, scope, top, "L", "U", m, n, g(a), ld, r, c);                           \
    }                                                                                           \
  };

KOV_PANEL_OPS(s, S, float, float, psger_)
KOV_PANEL_OPS(d, D, double, double, pdger_)
KOV_PANEL_OPS(c, C, std::complex<float>, KOV_cmpx8, pcgeru_)
KOV_PANEL_OPS(z, Z, std::complex<double>, KOV_cmpx16, pzgeru_)
#undef KOV_PANEL_OPS

}  // namespace kov::lu
