// The dense path's residuals of the current iterate:
//   r_l = g - x + l, r_u = t + x - u, r_in = -A_in x + w + b_in,
//   r_d = A_in'y_in + z - s - Q x + A_eq'y_eq - c, r_eq = b_eq - A_eq x,
// the products by the dense matrix-vector multiply (the transposed ones
// with the call's transposed copies of A_in and A_eq, so that no product
// transposes a matrix), the rest element-wise on each process's elements.
#include <kov/kov-c.h>

#include "qp_dense.h"

namespace kov::qp::dense {

namespace {

// y := A x, or y := A' x when transposed.
int times(KOV_array_t A, const Vec &x, const Vec &y, bool transposed, bool add) {
  const int row = transposed ? 1 : 0, col = transposed ? 0 : 1;
  return add ? KOV_mat_vec_mult(y.handle(), A, x.handle(), 0, row, col, 0)
             : KOV_mat_vec_mult_noadd(y.handle(), A, x.handle(), 0, row, col, 0);
}

}  // namespace

int compute_residual(const Problem &p, const Kkt &k, const Iterate &it, const Vec &qx,
                     Residuals *r) {
  double *rl = r->r_l.data(), *ru = r->r_u.data(), *rd = r->r_d.data();
  const double *g = it.g.data(), *t = it.t.data(), *x = it.x.data(), *l = p.l.data(),
               *u = p.u.data();
  each(it.x, [&](int i) {
    rl[i] = g[i] - x[i] + l[i];
    ru[i] = t[i] + x[i] - u[i];
  });
  if (p.A_in) {
    if (int rc = times(p.A_in, it.x, r->r_in, false, false)) return rc;
    double *ri = r->r_in.data();
    const double *w = it.w.data(), *b = p.b_in.data();
    each(r->r_in, [&](int j) { ri[j] = -ri[j] + w[j] + b[j]; });
    if (int rc = times(k.At.get(), it.y_in, r->r_d, false, false)) return rc;
  } else {
    each(r->r_d, [&](int i) { rd[i] = 0.0; });
  }
  const double *z = it.z.data(), *s = it.s.data(), *c = p.c.data();
  each(r->r_d, [&](int i) { rd[i] += z[i] - s[i]; });
  if (p.Q) {
    if (int rc = times(p.Q, it.x, qx, false, false)) return rc;
    const double *q = qx.data();
    each(r->r_d, [&](int i) { rd[i] -= q[i]; });
  }
  if (p.A_eq) {
    if (int rc = times(k.Aet.get(), it.y_eq, r->r_d, false, true)) return rc;
    if (int rc = times(p.A_eq, it.x, r->r_eq, false, false)) return rc;
    double *re = r->r_eq.data();
    const double *b = p.b_eq.data();
    each(r->r_eq, [&](int k) { re[k] = b[k] - re[k]; });
  }
  each(r->r_d, [&](int i) { rd[i] -= c[i]; });
  return 0;
}

}  // namespace kov::qp::dense
