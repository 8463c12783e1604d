// The sparse path's factorisation and solve through the bound back end,
// and the recovery of the whole Newton direction from the solution
// [dx; dy_eq; dy_in], which process 0 holds and broadcasts.
#include <mpi.h>

#include <vector>

#include "../spsolve/spsolve_common.h"
#include "qp_sp_path.h"
#include "qp_sp_vectors.h"
#include "vrenk_spmv.h"
#include "vrenk_vec_kernels.h"

namespace kov::qp {

namespace {

template <class T>
int direction(const SpKkt &kkt, const SpMatrices &A, const SpResiduals &r, const SpCentring &p,
              const SpIterate &v, SpDirection *dir) {
  const int n = kkt.size.n, m_e = kkt.size.m_e, m_in = kkt.size.m_in;
  for (OwnedVector *o : {&dir->dx, &dir->dg, &dir->dt, &dir->dz, &dir->ds})
    if (int rc = o->like(v.g)) return rc;
  if (m_e > 0)
    if (int rc = dir->dy_eq.like(v.y_eq)) return rc;
  if (m_in > 0)
    for (OwnedVector *o : {&dir->dy_in, &dir->dw})
      if (int rc = o->like(v.w)) return rc;
  std::vector<T> solution(static_cast<std::size_t>(kkt.order));
  if (kov::spsolve::rank() == 0) {
    const double *from = part<double>(kkt.rhs.d());
    for (int k = 0; k < kkt.order; ++k) solution[k] = static_cast<T>(from[k]);
  }
  MPI_Bcast(solution.data(), kkt.order, kov::Elem<T>::mpi(), 0, kov::spsolve::world());
  KOV_i_distribute_vector(solution.data(), dir->dx.d());
  if (m_e > 0) KOV_i_distribute_vector(solution.data() + n, dir->dy_eq.d());
  if (m_in > 0) {
    KOV_i_distribute_vector(solution.data() + n + m_e, dir->dy_in.d());
    if (int rc = KOV_i_matvec_sparse('n', A.A_in, dir->dx.d(), dir->dw.d())) return rc;
    T *dw = part<T>(dir->dw.d());
    const T *r_in = part<T>(r.r_in.d());
    for (int j = 0, len = part_length(v.w); j < len; ++j) dw[j] -= r_in[j];
  }
  const T *z = part<T>(v.z), *s = part<T>(v.s), *g = part<T>(v.g), *t = part<T>(v.t);
  const T *r_l = part<T>(r.r_l.d()), *r_u = part<T>(r.r_u.d());
  const T *p_g = part<T>(p.p_g.d()), *p_t = part<T>(p.p_t.d()), *dx = part<T>(dir->dx.d());
  T *dg = part<T>(dir->dg.d()), *dt = part<T>(dir->dt.d()), *dz = part<T>(dir->dz.d()),
    *ds = part<T>(dir->ds.d());
  for (int i = 0, len = part_length(v.g); i < len; ++i) {
    dg[i] = dx[i] - r_l[i];
    dt[i] = -dx[i] - r_u[i];
    dz[i] = (p_g[i] - z[i] * dg[i]) / g[i];
    ds[i] = (p_t[i] - s[i] * dt[i]) / t[i];
  }
  return 0;
}

}  // namespace

int factor_sp_kkt(SpKkt *kkt, int factor, int new_structure) {
  int option = 0;
  const int rc = kov_i_factor_sp_bound(&kkt->binding, kkt->values, kkt->rows, kkt->col_start, kkt->order,
                                       kkt->nnz, &kkt->setup, factor, new_structure, kkt->rhs.a, &option);
  // The highest code and the negated lowest: a failure any process met is
  // every process's answer.
  int codes[2] = {rc, -rc};
  MPI_Allreduce(MPI_IN_PLACE, codes, 2, MPI_INT, MPI_MAX, kov::spsolve::world());
  return codes[0] != 0 ? codes[0] : -codes[1];
}

int solve_sp_mb(const SpKkt &kkt, const SpMatrices &A, const SpResiduals &r, const SpCentring &p,
                const SpIterate &v, SpDirection *dir) {
  return by_type(v.x, [&](auto e) { return direction<typename decltype(e)::type>(kkt, A, r, p, v, dir); });
}

int release_sp_kkt(SpKkt *kkt) {
  if (!kkt->setup) return 0;
  return kov_i_lu_sp_free_bound(&kkt->binding, &kkt->setup);
}

}  // namespace kov::qp
