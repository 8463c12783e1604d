// The engines of the matrix product by element type, for its templates:
// the cyclic multiplies, and the local product through the GEMM hooks for
// the real types and the BLAS for the complex ones.
#pragma once

#include <type_traits>

#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_mat_mult.h"

namespace kov::dense {

#define VRENK_MNN_OVERLOADS(L, N, T)                                                              \
  inline void mnna(VRENK_MNN_ARGS(T)) {                                                           \
    p##L##mnna_(m, n, k, mb, nb, kb, alpha, a, lda, b, ldb, beta, c, ldc, rsrc, csrc, work, iwork); \
  }                                                                                               \
  inline void mnnb(VRENK_MNN_ARGS(T)) {                                                           \
    p##L##mnnb_(m, n, k, mb, nb, kb, alpha, a, lda, b, ldb, beta, c, ldc, rsrc, csrc, work, iwork); \
  }
KOV_FLOATING_TYPES(VRENK_MNN_OVERLOADS)
#undef VRENK_MNN_OVERLOADS

// C := alpha op(A) op(B) + beta C on local storage.
template <class T>
void hooked_gemm(const char *ta, const char *tb, const int *m, const int *n, const int *k, const T *alpha,
                 const T *a, const int *lda, const T *b, const int *ldb, const T *beta, T *c, const int *ldc) {
  if constexpr (std::is_same_v<T, float>)
    sgemm_ctrl_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, 1, 1);
  else if constexpr (std::is_same_v<T, double>)
    dgemm_ctrl_(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, 1, 1);
  else
    kov::la::gemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc);
}

// One call of the wide-panel distributed product C := C + op(A) op(B) (see
// wide_panel_gemm.cpp): extents of C and the inner dimension, blocks, this
// process's local storage and local extents (mp rows of C, nq columns),
// the grid's context, where A's, B's and C's first blocks lie, and whether
// A or B comes as stored to be used transposed (square grids only: A then
// is K x M in KB x MB blocks, B N x K in NB x KB blocks). Of an operand
// used as it is only the source the engine reads counts: the process
// column of A's first inner block, the process row of B's.
template <class T>
struct WidePanelArgs {
  int m, n, k, mb, nb, kb;
  const T *a;
  int lda;
  const T *b;
  int ldb;
  T *c;
  int ldc;
  int mp, nq, ctxt;
  int a_rsrc, a_csrc, b_rsrc, b_csrc, c_rsrc, c_csrc;
  bool a_trans, b_trans;
};
template <class T>
void wide_panel_gemm(const WidePanelArgs<T> &args);

}  // namespace kov::dense
