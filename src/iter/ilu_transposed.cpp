// The sweeps of the transposed ILU preconditioner, M^T sol = rhs with
// M = (D + L) D^-1 (D + U), so M^T = (D + U^T) D^-1 (D + L^T), on the same
// CSR rows as the plain sweeps (columns ascending, d the inverted pivots).
// The transposed triangles are walked by rows of A as columns: forward,
// once sol_i = d_i sol_i is final, every upper entry a_ij of row i takes
// a_ij sol_i from sol_j; backward, once sol_i is final, every lower entry
// a_ij of row i takes d_j a_ij sol_i from sol_j. Complex values multiply
// without conjugation: this is the plain transpose that the two-sided
// Lanczos methods pair with A^T. rhs and sol may be the same array.
#include <algorithm>

#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"

namespace {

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

#define VRENK_ILU_T_KERNEL(t, T)                                                                     \
  void ilu_solve_t_##t##_(const int *n, const int32_t *rowptr, const int32_t *col, const T *val,    \
                          const T *diag, const int32_t *diag_pos, const T *rhs, T *sol) {           \
    sweeps_transposed(*n, rowptr, col, val, diag, diag_pos, rhs, sol);                              \
  }
VRENK_ILU_T_KERNEL(r4, float)
VRENK_ILU_T_KERNEL(r8, double)
VRENK_ILU_T_KERNEL(c8, KOV_cmpx8)
VRENK_ILU_T_KERNEL(c16, KOV_cmpx16)
#undef VRENK_ILU_T_KERNEL

}  // extern "C"
