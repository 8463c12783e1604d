// The ILU kernels on a whole CSR matrix whose columns ascend in every row,
// so that a row's diagonal position splits it into its strictly lower and
// strictly upper parts.
//
// Factorisation: only the pivots change. Row by row, d_i is inverted, and
// every upper entry a_ij whose mirror a_ji is stored updates the later
// pivot d_j -= a_ji a_ij d_i: the pivots of the incomplete LU on the
// pattern of A with no fill and no update of the off-diagonal entries,
// M = (D + L) D^-1 (D + U). For a symmetric matrix a_ji a_ij is the square
// of a_ij. Complex values multiply without conjugation.
//
// Sweeps: forward sol_i = d_i (rhs_i - sum_{j<i} a_ij sol_j), then backward
// sol_i -= d_i sum_{j>i} a_ij sol_j, with d the inverted pivots. rhs and
// sol may be the same array.
//
// Transposed sweeps: M^T sol = rhs, M^T = (D + U^T) D^-1 (D + L^T), on the
// same rows, the transposed triangles walked by rows of A as columns:
// forward, once sol_i = d_i sol_i is final, every upper entry a_ij of row i
// takes a_ij sol_i from sol_j; backward, once sol_i is final, every lower
// entry a_ij takes d_j a_ij sol_i from sol_j. Complex values multiply
// without conjugation: the plain transpose that the two-sided Lanczos
// methods pair with A^T.
#include <algorithm>

#include "local_ops.hpp"
#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"

namespace {

using kov::iter::quotient;

template <class T>
bool is_zero(const T &v) {
  if constexpr (kov::is_complex_v<T>)
    return v.real == 0 && v.imag == 0;
  else
    return v == T(0);
}

template <class T>
void factor(int n, const int32_t *rowptr, const int32_t *col, const T *val, T *diag,
            const int32_t *diag_pos, int *info) {
  using M = kov::math_t<T>;
  M *d = kov::as_math(diag);
  const M *a = kov::as_math(val);
  for (int i = 0; i < n; ++i) {
    if (is_zero(diag[i])) {
      *info = -1;
      return;
    }
    diag[i] = quotient(kov::unit<T>(), diag[i]);
    for (int k = diag_pos[i] + 1; k < rowptr[i + 1]; ++k) {
      const int j = col[k];
      // The mirror a_ji, left of row j's diagonal.
      for (int l = rowptr[j]; l < diag_pos[j]; ++l) {
        if (col[l] == i) {
          d[j] -= a[l] * a[k] * d[i];
          break;
        }
        if (col[l] > i) break;
      }
    }
  }
}

template <class T>
void sweeps(int n, const int32_t *rowptr, const int32_t *col, const T *val, const T *diag,
            const int32_t *diag_pos, const T *rhs, T *sol) {
  using M = kov::math_t<T>;
  const M *a = kov::as_math(val), *d = kov::as_math(diag), *b = kov::as_math(rhs);
  M *x = kov::as_math(sol);
  for (int i = 0; i < n; ++i) {
    M s = b[i];
    for (int k = rowptr[i]; k < diag_pos[i]; ++k) s -= a[k] * x[col[k]];
    x[i] = d[i] * s;
  }
  for (int i = n - 1; i >= 0; --i) {
    M s{};
    for (int k = diag_pos[i] + 1; k < rowptr[i + 1]; ++k) s += a[k] * x[col[k]];
    x[i] -= d[i] * s;
  }
}

template <class T>
void sweeps_transposed(int n, const int32_t *rowptr, const int32_t *col, const T *val, const T *diag,
                       const int32_t *diag_pos, const T *rhs, T *sol) {
  using M = kov::math_t<T>;
  const M *a = kov::as_math(val), *d = kov::as_math(diag), *b = kov::as_math(rhs);
  M *x = kov::as_math(sol);
  if (x != b) std::copy(b, b + n, x);
  for (int i = 0; i < n; ++i) {
    x[i] = d[i] * x[i];
    for (int k = diag_pos[i] + 1; k < rowptr[i + 1]; ++k) x[col[k]] -= a[k] * x[i];
  }
  for (int i = n - 1; i >= 0; --i)
    for (int k = rowptr[i]; k < diag_pos[i]; ++k) x[col[k]] -= d[col[k]] * (a[k] * x[i]);
}

}  // namespace

extern "C" {

#define VRENK_ILU_KERNELS(t, T)                                                                  \
  void ilu0_##t##_(const int *n, const int32_t *rowptr, const int32_t *col, const T *val,       \
                   T *diag, const int32_t *diag_pos, int *info) {                               \
    factor(*n, rowptr, col, val, diag, diag_pos, info);                                         \
  }                                                                                             \
  void ilu_solve_##t##_(const int *n, const int32_t *rowptr, const int32_t *col, const T *val,  \
                        const T *diag, const int32_t *diag_pos, const T *rhs, T *sol) {         \
    sweeps(*n, rowptr, col, val, diag, diag_pos, rhs, sol);                                     \
  }                                                                                             \
  void ilu_solve_t_##t##_(const int *n, const int32_t *rowptr, const int32_t *col, const T *val, \
                          const T *diag, const int32_t *diag_pos, const T *rhs, T *sol) {       \
    sweeps_transposed(*n, rowptr, col, val, diag, diag_pos, rhs, sol);                          \
  }
VRENK_ILU_KERNELS(r4, float)
VRENK_ILU_KERNELS(r8, double)
VRENK_ILU_KERNELS(c8, KOV_cmpx8)
VRENK_ILU_KERNELS(c16, KOV_cmpx16)
#undef VRENK_ILU_KERNELS

}  // extern "C"
