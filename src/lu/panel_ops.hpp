// What the panel kernels call, by element type: the PBLAS level-1 and
// level-2 routines and p?getf2_ of ScaLAPACK, the BLAS and LAPACK local
// routines and the PB-BLAS block add (through the dependency face), the
// grid layer's broadcasts, and the names the kernels report under.
#pragma once

#include <complex>
#include <cstddef>

#include "vrenk_blacs.h"
#include "vrenk_la.hpp"

namespace kov::lu {

// One template over the floating types (T a math type); each member
// calls the typed face.
template <class T>
struct PanelOps {
  static constexpr const char *factor_name = la::routine_name<T, "P", "GETF2">;
  static constexpr const char *copy_name = la::routine_name<T, "P", "COMMA">;
  static void amax(int n, T *amax, int *indx, T *a, int i, int j, int *desc) {
    int inc = 1;
    kov::la::pamax(&n, amax, indx, a, &i, &j, desc, &inc);
  }
  // Exchanges rows i1 and i2 across n columns from column j.
  static void swap_rows(int n, T *a, int i1, int i2, int j, int *desc) {
    int inc = desc[2];
    kov::la::pswap(&n, a, &i1, &j, desc, &inc, a, &i2, &j, desc, &inc);
  }
  static void scal(int n, T alpha, T *a, int i, int j, int *desc) {
    int inc = 1;
    kov::la::pscal(&n, &alpha, a, &i, &j, desc, &inc);
  }
  // A(i+1:, j+1:) -= A(i+1:, j) A(i, j+1:) over m x n.
  static void ger(int m, int n, T *a, int i, int j, int *desc) {
    T alpha(-1);
    int one = 1, inc = desc[2], i1 = i + 1, j1 = j + 1;
    kov::la::pgeru(&m, &n, &alpha, a, &i1, &j, desc, &one, a, &i, &j1, desc, &inc, a, &i1, &j1,
                   desc);
  }
  static void getf2(int *m, int *n, T *a, int *ia, int *ja, int *desc, int *ipiv, int *info) {
    kov::la::pgetf2(m, n, a, ia, ja, desc, ipiv, info);
  }
  // B := L^-1 B with L unit lower triangular.
  static void trsm_unit_lower(int m, int n, const T *l, int ldl, T *b, int ldb) {
    T one(1);
    kov::la::trsm("L", "L", "N", "U", &m, &n, &one, l, &ldl, b, &ldb);
  }
  static void lacpy(int m, int n, const T *a, int lda, T *b, int ldb) {
    kov::la::lacpy("A", &m, &n, a, &lda, b, &ldb);
  }
  // C -= A B.
  static void gemm_sub(int m, int n, int k, const T *a, int lda, const T *b, int ldb, T *c,
                       int ldc) {
    T none(-1), one(1);
    kov::la::gemm("N", "N", &m, &n, &k, &none, a, &lda, b, &ldb, &one, c, &ldc);
  }
  static void matadd(int ctxt, const char *mode, int m, int n, T *a, int lda, T *b, int ldb) {
    T one(1), zero(0);
    kov::la::pbmatadd(&ctxt, mode, &m, &n, &one, a, &lda, &zero, b, &ldb);
  }
  static void bs(int ctxt, const char *scope, const char *top, int m, int n, T *a, int ld) {
    kov::la::gebs2d(ctxt, scope, top, m, n, a, ld);
  }
  static void br(int ctxt, const char *scope, const char *top, int m, int n, T *a, int ld, int r,
                 int c) {
    kov::la::gebr2d(ctxt, scope, top, m, n, a, ld, r, c);
  }
  // The strictly lower trapezoid of an m x n matrix.
  static void trbs(int ctxt, const char *scope, const char *top, int m, int n, T *a, int ld) {
    kov::la::trbs2d(ctxt, scope, top, "L", "U", m, n, a, ld);
  }
  static void trbr(int ctxt, const char *scope, const char *top, int m, int n, T *a, int ld, int r,
                   int c) {
    kov::la::trbr2d(ctxt, scope, top, "L", "U", m, n, a, ld, r, c);
  }
};

}  // namespace kov::lu
