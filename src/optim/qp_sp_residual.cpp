// The residuals of the sparse path: the products A x, Q x, A_inᵀy_in and
// A_eqᵀy_eq by the sparse product, everything else element by element on
// each process's own parts.
#include <kov/kov_errno-c.h>

#include "qp_sp_path.h"
#include "qp_sp_vectors.h"
#include "vrenk_spmv.h"

namespace kov::qp {

namespace {

template <class T>
int residual(const SpMatrices &A, const SpIterate &v, const SpData &d, const SpSizes &size, const SpResiduals &r,
             OwnedVector *scratch) {
  // The scratch is declared on the first call only; later calls find it in place, so one n-vector
  // serves the whole iteration.
  if (int rc = scratch->like(v.g)) return rc;
  const int len = part_length(v.g);
  const T *x = part<T>(v.x), *g = part<T>(v.g), *t = part<T>(v.t), *z = part<T>(v.z), *s = part<T>(v.s);
  const T *l = part<T>(d.l), *u = part<T>(d.u), *c = part<T>(d.c);
  T *r_l = part<T>(r.r_l), *r_u = part<T>(r.r_u), *r_d = part<T>(r.r_d);
  T *work = part<T>(scratch->d());
  // One length serves all the n-vectors because they are laid out alike. Both residuals vanish
  // when the slacks match the bounds: with l = 0, u = 5, x = 2, g = 2 and t = 3, r_l = 2 − 2 + 0 =
  // 0 and r_u = 3 + 2 − 5 = 0.
  for (int i = 0; i < len; ++i) {
    r_l[i] = g[i] - x[i] + l[i];
    r_u[i] = t[i] + x[i] - u[i];
  }
  if (size.m_in > 0) {
    // r_in first receives A_in x and is then turned into the residual in place, so it needs no
    // scratch.
    if (int rc = KOV_i_matvec_sparse('n', A.A_in, v.x, r.r_in)) return rc;
    T *r_in = part<T>(r.r_in);
    const T *w = part<T>(v.w), *b_in = part<T>(d.b_in);
    for (int j = 0, m = part_length(v.w); j < m; ++j) r_in[j] = b_in[j] - r_in[j] + w[j];
    // This product starts r_d, which is why the other branch zeroes it: everything below only adds
    // to or subtracts from r_d and must come after.
    if (int rc = KOV_i_matvec_sparse('t', A.A_in, v.y_in, r.r_d)) return rc;
  } else {
    for (int i = 0; i < len; ++i) r_d[i] = T(0);
  }
  for (int i = 0; i < len; ++i) r_d[i] += z[i] - s[i];
  if (A.Q) {
    // The scratch holds Q x here and A_eqᵀy_eq further down, so each product is folded into r_d
    // before the next one overwrites it.
    if (int rc = KOV_i_matvec_sparse('n', A.Q, v.x, scratch->d())) return rc;
    for (int i = 0; i < len; ++i) r_d[i] -= work[i];
  }
  if (size.m_e > 0) {
    if (int rc = KOV_i_matvec_sparse('t', A.A_eq, v.y_eq, scratch->d())) return rc;
    for (int i = 0; i < len; ++i) r_d[i] += work[i];
    if (int rc = KOV_i_matvec_sparse('n', A.A_eq, v.x, r.r_eq)) return rc;
    T *r_eq = part<T>(r.r_eq);
    const T *b_eq = part<T>(d.b_eq);
    for (int j = 0, m = part_length(v.y_eq); j < m; ++j) r_eq[j] = b_eq[j] - r_eq[j];
  }
  for (int i = 0; i < len; ++i) r_d[i] -= c[i];
  return 0;
}

}  // namespace

int compute_sp_residual(const SpMatrices &A, const SpIterate &v, const SpData &d, const SpSizes &size,
                        const SpResiduals &r, OwnedVector *work) {
  return by_type(v.x, [&](auto e) { return residual<typename decltype(e)::type>(A, v, d, size, r, work); });
}

}  // namespace kov::qp
