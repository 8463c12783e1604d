// The dense path's reduced KKT system (see qp_dense.h): its blocks, the
// assembled matrix and its LU factors, the right-hand side for a centring
// weight, and the solve with the recovery of the whole direction.
//
// The blocks are scaled on each process's own elements with the iterate's
// vectors replicated once an iteration: M00 in an array of F's grid and
// blocks, so that it is copied into F without messages, and M01 in place
// in F, which starts each iteration as a local copy of its fixed part.
#include <algorithm>
#include <vector>

#include <kov/kov-c.h>

#include "qp_dense.h"
#include "vrenk_desc.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"

namespace kov::qp::dense {

namespace {

// The global indices of this process's elements along one axis of d.
std::vector<int> globals(VRENK_descriptor_p d, int axis) {
  std::vector<int> g(static_cast<std::size_t>(d->subgrid_sizes[axis]));
  for (int l = 0; l < d->subgrid_sizes[axis]; ++l) VRENK_indxl2g(d, l, axis, &g[l]);
  return g;
}

// to := from element by element, each element e (global i, j) multiplied
// by f(i, j); the two arrays of one layout.
template <class F>
void scaled_copy(const Array &from, const Array &to, F &&f) {
  VRENK_descriptor_p d = to.desc();
  const std::vector<int> rows = globals(d, 0), cols = globals(d, 1);
  const long ld = d->subgrid_sizes[0];
  const double *in = from.data();
  double *out = to.data();
  for (std::size_t jl = 0; jl < cols.size(); ++jl)
    for (std::size_t il = 0; il < rows.size(); ++il) {
      const long at = static_cast<long>(jl) * ld + static_cast<long>(il);
      out[at] = in[at] * f(rows[il], cols[jl]);
    }
}

// The number of local rows whose global index is below n (local rows are
// in increasing global order).
long rows_below(const std::vector<int> &rows, int n) {
  return std::lower_bound(rows.begin(), rows.end(), n) - rows.begin();
}

// Whether a's local elements are the leading local rows and columns of
// b's: the same grid and blocks, both starting at the origin.
bool aligned(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  for (int ax = 0; ax < 2; ++ax)
    if (a->block_sizes[ax] != b->block_sizes[ax] || a->block_start[ax] != 0 ||
        b->block_start[ax] != 0 || a->axis_is_local[ax] || b->axis_is_local[ax])
      return false;
  return a->procgrid_descriptor == b->procgrid_descriptor;
}

}  // namespace

int compute_m00(const Problem &p, const Replicas &v, const Kkt &k) {
  const std::vector<double> &z = v.z, &s = v.s, &g = v.g, &t = v.t;
  if (p.Q) scaled_copy(k.Q, k.M00, [&](int r, int) { return t[r] * g[r]; });
  if (p.A_in) {
    const std::vector<double> &y = v.y_in, &w = v.w;
    // Ht := (Y W^-1 A_in T G)', scaled from the call's transposed A_in.
    scaled_copy(k.At, k.Ht, [&](int i, int j) { return (y[j] / w[j]) * t[i] * g[i]; });
    const int rc = p.Q ? KOV_mat_mult(k.M00.get(), k.Ht.get(), k.A_in.get(), 0, 1)
                       : KOV_mat_mult_noadd(k.M00.get(), k.Ht.get(), k.A_in.get(), 0, 1);
    if (rc) return rc;
  }
  if (!p.Q && !p.A_in)
    if (int rc = VRENK_i_zero_elements(k.M00.desc())) return rc;
  // The diagonal T Z + G S, on the processes that hold it.
  VRENK_descriptor_p d = k.M00.desc();
  const std::vector<int> rows = globals(d, 0), cols = globals(d, 1);
  const long ld = d->subgrid_sizes[0];
  for (std::size_t jl = 0; jl < cols.size(); ++jl) {
    const int j = cols[jl];
    const auto at = std::lower_bound(rows.begin(), rows.end(), j);
    if (at == rows.end() || *at != j) continue;
    k.M00.data()[static_cast<long>(jl) * ld + (at - rows.begin())] += t[j] * z[j] + g[j] * s[j];
  }
  return 0;
}

int compute_m01(const Problem &p, const Replicas &v, const Kkt &k) {
  // F := F0 outside its top left block (which assemble_m writes whole),
  // with the block M01 = -T G A_eq' (rows above n, columns from n) scaled.
  const std::vector<double> &g = v.g, &t = v.t;
  VRENK_descriptor_p d = k.F.desc();
  const std::vector<int> rows = globals(d, 0), cols = globals(d, 1);
  const long ld = d->subgrid_sizes[0], top = rows_below(rows, p.n);
  const double *in = k.F0.data();
  double *out = k.F.data();
  for (std::size_t jl = 0; jl < cols.size(); ++jl) {
    const long at = static_cast<long>(jl) * ld;
    if (cols[jl] >= p.n)
      for (long il = 0; il < top; ++il) out[at + il] = in[at + il] * (-g[rows[il]] * t[rows[il]]);
    std::copy(in + at + top, in + at + ld, out + at + top);
  }
  return 0;
}

int assemble_m(const Kkt &k) {
  VRENK_descriptor_p a = k.M00.desc(), f = k.F.desc();
  if (!aligned(a, f)) return section2(k.M00.get(), k.F.get(), 0, 0);
  // Global rows and columns below n come first in F's local order.
  const long rows = a->subgrid_sizes[0], cols = a->subgrid_sizes[1], ld = f->subgrid_sizes[0];
  for (long jl = 0; jl < cols; ++jl)
    std::copy_n(k.M00.data() + jl * rows, rows, k.F.data() + jl * ld);
  return 0;
}

int factor_m(const Kkt &k, int *setup) {
  return KOV_lu_factor(k.F.get(), 0, 1, setup);
}

Rhs make_rhs(const Problem &p) {
  Rhs b;
  b.rhs = Vec(p.n + p.m_e);
  b.p_g = Vec(p.n);
  b.p_t = Vec(p.n);
  b.p_w = Vec(p.m_in);
  b.q = Vec(p.n);
  b.v = Vec(p.m_in);
  b.atv = Vec(p.n);
  return b;
}

int setup_rhs2(const Problem &p, const Kkt &k, const Iterate &it, const Residuals &r, double mu,
               double sigma, Rhs *b) {
  const double target = sigma * mu;
  double *pg = b->p_g.data(), *pt = b->p_t.data(), *q = b->q.data();
  const double *z = it.z.data(), *g = it.g.data(), *s = it.s.data(), *t = it.t.data();
  const double *rl = r.r_l.data(), *ru = r.r_u.data(), *rd = r.r_d.data();
  each(it.z, [&](int i) {
    pg[i] = target - z[i] * g[i];
    pt[i] = target - s[i] * t[i];
    q[i] = t[i] * pg[i] + rl[i] * z[i] * t[i] + rd[i] * g[i] * t[i] - pt[i] * g[i] -
           ru[i] * s[i] * g[i];
  });
  if (p.m_in > 0) {
    double *pw = b->p_w.data();
    const double *y = it.y_in.data(), *w = it.w.data(), *ri = r.r_in.data();
    const Vec &v = b->v, &atv = b->atv;
    double *pv = v.data();
    each(v, [&](int j) {
      pw[j] = target - y[j] * w[j];
      pv[j] = (ri[j] * y[j] + pw[j]) / w[j];
    });
    if (int rc = KOV_mat_vec_mult_noadd(atv.handle(), k.At.get(), v.handle(), 0, 0, 1, 0))
      return rc;
    const double *a = atv.data();
    each(it.z, [&](int i) { q[i] += a[i] * t[i] * g[i]; });
  }
  return b->stack.put(b->q, r.r_eq, b->rhs);
}

int solve_mb2(const Problem &p, const Iterate &it, const Residuals &r, const Array &F, int setup,
              Rhs *b, Direction *d) {
  if (int rc = KOV_lu_solve(b->rhs.handle(), F.get(), &setup)) return rc;
  if (int rc = b->stack.take(b->rhs, d->dx, d->dy_eq)) return rc;
  if (p.m_in > 0) {
    if (int rc = KOV_mat_vec_mult_noadd(d->dw.handle(), p.A_in, d->dx.handle(), 0, 0, 1, 0))
      return rc;
    double *dw = d->dw.data(), *dy = d->dy_in.data();
    const double *ri = r.r_in.data(), *pw = b->p_w.data(), *y = it.y_in.data(), *w = it.w.data();
    each(d->dw, [&](int j) {
      dw[j] -= ri[j];
      dy[j] = (pw[j] - y[j] * dw[j]) / w[j];
    });
  }
  double *dg = d->dg.data(), *dt = d->dt.data(), *dz = d->dz.data(), *ds = d->ds.data();
  const double *dx = d->dx.data(), *rl = r.r_l.data(), *ru = r.r_u.data(), *pg = b->p_g.data(),
               *pt = b->p_t.data(), *z = it.z.data(), *s = it.s.data(), *g = it.g.data(),
               *t = it.t.data();
  each(d->dx, [&](int i) {
    dg[i] = dx[i] - rl[i];
    dt[i] = -dx[i] - ru[i];
    dz[i] = (pg[i] - z[i] * dg[i]) / g[i];
    ds[i] = (pt[i] - s[i] * dt[i]) / t[i];
  });
  return 0;
}

}  // namespace kov::qp::dense
