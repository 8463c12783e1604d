// The right-hand side of the sparse path's augmented system: the centring
// terms and the three sections element by element on each process's
// parts, then the sections whole on process 0 in the order x, y_eq, y_in
// (the back end reads the right-hand side there).
#include <algorithm>

#include <kov/kov-c.h>

#include "../spsolve/spsolve_common.h"
#include "qp_sp_path.h"
#include "qp_sp_vectors.h"
#include "vrenk_desc.h"

namespace kov::qp {

namespace {

// Copies the whole of section into process 0's rhs from position at.
template <class T>
void place(VRENK_descriptor_p section, int at, double *rhs) {
  const std::vector<T> all = whole<T>(section);
  if (kov::spsolve::rank() == 0) std::copy(all.begin(), all.end(), rhs + at);
}

template <class T>
int rhs(const SpResiduals &r, const SpIterate &v, double mu, double sigma, SpCentring *p, SpKkt *kkt) {
  const int n = kkt->size.n, m_e = kkt->size.m_e, m_in = kkt->size.m_in;
  for (OwnedVector *o : {&p->p_g, &p->p_t, &p->q})
    if (int rc = o->like(v.g)) return rc;
  if (m_in > 0)
    for (OwnedVector *o : {&p->p_w, &p->in_rows})
      if (int rc = o->like(v.w)) return rc;
  if (!kkt->rhs.a) {
    int order = n + m_e + m_in, local = 1;
    if (int rc = VRENK_declare(&kkt->rhs.a, 1, &order, KOV_TYPE_REAL8, &local)) return rc;
  }
  const T target = static_cast<T>(sigma * mu);
  const T *z = part<T>(v.z), *s = part<T>(v.s), *g = part<T>(v.g), *t = part<T>(v.t);
  const T *r_l = part<T>(r.r_l), *r_u = part<T>(r.r_u), *r_d = part<T>(r.r_d);
  T *p_g = part<T>(p->p_g.d()), *p_t = part<T>(p->p_t.d()), *q = part<T>(p->q.d());
  for (int i = 0, len = part_length(v.g); i < len; ++i) {
    p_g[i] = target - z[i] * g[i];
    p_t[i] = target - s[i] * t[i];
    q[i] = t[i] * p_g[i] + r_l[i] * z[i] * t[i] + r_d[i] * g[i] * t[i] - p_t[i] * g[i] - r_u[i] * s[i] * g[i];
  }
  if (m_in > 0) {
    const T *y_in = part<T>(v.y_in), *w = part<T>(v.w), *r_in = part<T>(r.r_in);
    T *p_w = part<T>(p->p_w.d()), *rows = part<T>(p->in_rows.d());
    for (int j = 0, len = part_length(v.w); j < len; ++j) {
      p_w[j] = target - y_in[j] * w[j];
      rows[j] = y_in[j] * r_in[j] + p_w[j];
    }
  }
  auto *out = part<double>(kkt->rhs.d());
  place<T>(p->q.d(), 0, out);
  if (m_e > 0) place<T>(r.r_eq, n, out);
  if (m_in > 0) place<T>(p->in_rows.d(), n + m_e, out);
  return 0;
}

}  // namespace

int setup_rhs(const SpResiduals &r, const SpIterate &v, double mu, double sigma, SpCentring *p, SpKkt *kkt) {
  return by_type(v.x, [&](auto e) { return rhs<typename decltype(e)::type>(r, v, mu, sigma, p, kkt); });
}

}  // namespace kov::qp
