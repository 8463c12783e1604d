// The sparse path's factorisation and solve through the bound back end,
// and the recovery of the whole Newton direction from the solution
// [dx; dy_eq; dy_in], which process 0 holds and broadcasts.
#include <mpi.h>

#include <cmath>
#include <vector>

#include <kov/kov_errno-c.h>

#include "../spsolve/spsolve_common.h"
#include "qp_sp_path.h"
#include "qp_sp_vectors.h"
#include "vrenk_spmv.h"
#include "vrenk_vec_kernels.h"

namespace kov::qp {

namespace {

template <class T>
int direction(const SpKkt &kkt, const SpMatrices &A, const SpResiduals &r, const SpCentring &p,
              const SpIterate &v, const SpDirection &dir) {
  const int n = kkt.size.n, m_e = kkt.size.m_e, m_in = kkt.size.m_in;
  std::vector<T> solution(static_cast<std::size_t>(kkt.order));
  if (kov::spsolve::rank() == 0) {
    const double *from = part<double>(kkt.rhs.d());
    for (int k = 0; k < kkt.order; ++k) solution[k] = static_cast<T>(from[k]);
  }
  MPI_Bcast(solution.data(), kkt.order, kov::Elem<T>::mpi(), 0, kov::spsolve::world());
  KOV_i_distribute_vector(solution.data(), dir.dx);
  if (m_e > 0) KOV_i_distribute_vector(solution.data() + n, dir.dy_eq);
  if (m_in > 0) {
    KOV_i_distribute_vector(solution.data() + n + m_e, dir.dy_in);
    if (int rc = KOV_i_matvec_sparse('n', A.A_in, dir.dx, dir.dw)) return rc;
    T *dw = part<T>(dir.dw);
    const T *r_in = part<T>(r.r_in);
    for (int j = 0, len = part_length(v.w); j < len; ++j) dw[j] -= r_in[j];
  }
  const T *z = part<T>(v.z), *s = part<T>(v.s), *g = part<T>(v.g), *t = part<T>(v.t);
  const T *r_l = part<T>(r.r_l), *r_u = part<T>(r.r_u);
  const T *p_g = part<T>(p.p_g.d()), *p_t = part<T>(p.p_t.d()), *dx = part<T>(dir.dx);
  T *dg = part<T>(dir.dg), *dt = part<T>(dir.dt), *dz = part<T>(dir.dz),
    *ds = part<T>(dir.ds);
  for (int i = 0, len = part_length(v.g); i < len; ++i) {
    dg[i] = dx[i] - r_l[i];
    dt[i] = -dx[i] - r_u[i];
    dz[i] = (p_g[i] - z[i] * dg[i]) / g[i];
    ds[i] = (p_t[i] - s[i] * dt[i]) / t[i];
  }
  return 0;
}

// The solution s of K s = b is refused when ‖K s − b‖ exceeds ‖b‖ (the
// linear programming solver's rule too): a singular K whose
// factorisation met no exact zero pivot gives an s so large that its
// residual dwarfs b, while the ill-conditioned systems of the last
// iterations stay far below it.
constexpr double kResidualShare = 1.0;

// Process 0: whether the solution now in rhs meets b (the right-hand
// side before the solve) as the share above allows.
bool solution_fits(const SpKkt &kkt, const std::vector<double> &b) {
  const double *sol = part<double>(kkt.rhs.d());
  std::vector<double> r(b);
  for (int c = 0; c < kkt.order; ++c)
    for (int e = kkt.col_start[c]; e < kkt.col_start[c + 1]; ++e) r[kkt.rows[e]] -= kkt.values[e] * sol[c];
  double rr = 0, bb = 0;
  for (int k = 0; k < kkt.order; ++k) {
    rr += r[k] * r[k];
    bb += b[k] * b[k];
  }
  return std::isfinite(rr) && rr <= kResidualShare * kResidualShare * bb;
}

}  // namespace

int factor_sp_kkt(SpKkt *kkt, int factor, int new_structure) {
  const bool root = kov::spsolve::rank() == 0;
  std::vector<double> b;
  if (root) b.assign(part<double>(kkt->rhs.d()), part<double>(kkt->rhs.d()) + kkt->order);
  int option = 0;
  int rc = kov_i_factor_sp_bound(&kkt->binding, kkt->values, kkt->rows, kkt->col_start, kkt->order, kkt->nnz,
                                 &kkt->setup, factor, new_structure, kkt->rhs.a, &option);
  if (rc == 0 && root && !solution_fits(*kkt, b)) rc = KOV_ERR_PROBLEM_SINGULAR;
  // The highest code and the negated lowest: a failure any process met is
  // every process's answer.
  int codes[2] = {rc, -rc};
  MPI_Allreduce(MPI_IN_PLACE, codes, 2, MPI_INT, MPI_MAX, kov::spsolve::world());
  return codes[0] != 0 ? codes[0] : -codes[1];
}

int solve_sp_mb(const SpKkt &kkt, const SpMatrices &A, const SpResiduals &r, const SpCentring &p,
                const SpIterate &v, const SpDirection &dir) {
  return by_type(v.x, [&](auto e) { return direction<typename decltype(e)::type>(kkt, A, r, p, v, dir); });
}

int release_sp_kkt(SpKkt *kkt) {
  if (!kkt->setup) return 0;
  return kov_i_lu_sp_free_bound(&kkt->binding, &kkt->setup);
}

}  // namespace kov::qp
