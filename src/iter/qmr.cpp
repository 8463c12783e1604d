// The quasi-minimal residual method without look-ahead, over the two-sided
// Lanczos process: the right sequence is built with A, the left one with
// the plain transpose A^T, for the preconditioned operator M^-1 A: M^-1
// is applied to the right vectors and M^-T to the left ones (y = M^-1 v~,
// z~ = M^-T z). Applying M^-1 on both sides would pair M^-1 A with a left
// operator that is not its transpose whenever M is not symmetric (ILU,
// block Jacobi), and the sequences would lose their biorthogonality: the
// method then stalls or breaks down. Jacobi is its own transpose.
// The complex kernels use the unconjugated bilinear form sum u_i v_i, so a
// complex symmetric matrix has A^T = A and both sequences agree.
//
// One norm is tested throughout: the true residual r = b - A x, updated
// in every iteration, with ||r_0|| the reference. The Lanczos
// normalisation ||M^-1 r_0|| is never given to the test, so a badly scaled
// preconditioner changes neither the reference nor the threshold.
//
// Every scalar is a global reduction (dot products, norms) or computed from
// those redundantly, so every process takes the same branch. A zero among
// rho, xi, delta, epsilon, beta and gamma is a breakdown; so is a scalar or
// a residual norm that is not finite, found before x is updated, so that x
// always holds the last finite iterate. Breakdowns and the iteration limit
// end with 281.
#include <cmath>
#include <complex>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "iter_real.hpp"
#include "krylov_scalars.hpp"
#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"
#include "vrenk_movers.h"
#include "vrenk_qmr.h"
#include "vrenk_spmv.h"
#include "vrenk_vec_kernels.h"

extern "C" {
KOV_i_qmr_watch_fn KOV_i_qmr_watch = nullptr;
}

namespace {

// The work vectors: residual; unnormalised and normalised Lanczos vectors;
// preconditioned ones; y's copy and M^-1 z; directions; A p and A^T q; the
// updates of x and r; one vector that is only ever multiplied by zero.
enum Role {
  kR, kVt, kWt, kV, kW, kY, kZ, kYt, kZt, kP, kQ, kPt, kAtq, kD, kS, kSpare, kRoles
};

template <class T>
using M = kov::math_t<T>;

template <class T>
T stored(M<T> m) {
  return *kov::as_storage(&m);
}

// The unconjugated dot product sum u_i v_i over all processes.
template <class T>
M<T> dot(VRENK_descriptor_p u, VRENK_descriptor_p v) {
  T out{};
  if constexpr (kov::is_complex_v<T>)
    KOV_i_vecdot_cmpx('T', &out, u, v);
  else
    KOV_i_vecdot_real(&out, u, v);
  return *kov::as_math(&out);
}

template <class T>
bool finite(M<T> a) {
  if constexpr (kov::is_complex_v<T>)
    return std::isfinite(a.real()) && std::isfinite(a.imag());
  else
    return std::isfinite(a);
}

// v := v op s, s a scalar of the element type.
template <class T>
int scalar_op(VRENK_descriptor_p v, M<T> s, int op) {
  T t = stored<T>(s);
  return VRENK_array_scalar_op2(v, &t, op);
}

// z := a x + b y.
template <class T>
int combine(VRENK_descriptor_p z, M<T> a, VRENK_descriptor_p x, M<T> b, VRENK_descriptor_p y) {
  T ta = stored<T>(a), tb = stored<T>(b);
  return KOV_i_axpby(z, &ta, x, &tb, y);
}

template <class T>
int solve(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *s) {
  using R = kov::real_t<T>;
  using S = M<T>;
  auto *work = static_cast<krylov_work_s *>(s->method_data);
  auto vec = [&](Role k) { return static_cast<VRENK_descriptor_p>(work->vectors[k]); };
  VRENK_descriptor_p r = vec(kR), vt = vec(kVt), wt = vec(kWt), v = vec(kV), w = vec(kW);
  VRENK_descriptor_p y = vec(kY), z = vec(kZ), yt = vec(kYt), zt = vec(kZt), p = vec(kP);
  VRENK_descriptor_p q = vec(kQ), pt = vec(kPt), atq = vec(kAtq), d = vec(kD), sv = vec(kS);
  auto *x = static_cast<VRENK_descriptor_p>(s->solution);
  const S one(1), zero(0);

  if (int rc = KOV_i_iter_start_residual(s, A, x, b, r)) return rc;
  R last = 0;
  KOV_i_iter_norm(r, &last);
  if (const int test = kov_iter_converged(s, 0, &last)) {
    s->iterations = 0;
    return test == 1 ? 0 : KOV_ERR_DIVERGE;
  }
  VRENK_i_copy_array(r, vt);
  if (int rc = KOV_i_iter_pcvec(s, vt, y)) return rc;
  R rho = 0;
  KOV_i_iter_norm(y, &rho);
  VRENK_i_copy_array(r, wt);
  VRENK_i_copy_array(wt, z);
  R xi = last;  // z is r itself
  S gamma_prev = one, eta(-1), theta_prev = zero, eps = zero;

  // Ends the call in iteration k with code, reporting the last norm tested.
  auto end = [&](int k, int code) {
    s->iterations = k;
    kov::iter::as<R>(s->final_norm) = last;
    return code;
  };
  for (int k = 1;; ++k) {
    if (rho == 0 || xi == 0) return end(k, KOV_ERR_ITER_BRKDWN);
    VRENK_i_copy_array(vt, v);
    scalar_op<T>(v, S(rho), KOV_OP_DIV);
    scalar_op<T>(y, S(rho), KOV_OP_DIV);
    VRENK_i_copy_array(wt, w);
    scalar_op<T>(w, S(xi), KOV_OP_DIV);
    scalar_op<T>(z, S(xi), KOV_OP_DIV);
    const S delta = dot<T>(z, y);
    if (std::abs(delta) == 0 || !finite<T>(delta)) return end(k, KOV_ERR_ITER_BRKDWN);
    VRENK_i_copy_array(y, yt);
    if (int rc = KOV_i_pcvec_transposed(s->pc, s->pc_data, z, zt)) return end(k, rc);
    if (k == 1) {
      VRENK_i_copy_array(yt, p);
      VRENK_i_copy_array(zt, q);
    } else {
      T a = stored<T>(-(S(xi) * delta / eps)), c = stored<T>(-(S(rho) * delta / eps));
      KOV_i_aypx(&a, yt, p);
      KOV_i_aypx(&c, zt, q);
    }
    if (int rc = KOV_i_iter_product(s, A, p, pt)) return end(k, rc);
    eps = dot<T>(pt, q);
    if (std::abs(eps) == 0 || !finite<T>(eps)) return end(k, KOV_ERR_ITER_BRKDWN);
    const S beta = eps / delta;
    if (std::abs(beta) == 0 || !finite<T>(beta)) return end(k, KOV_ERR_ITER_BRKDWN);
    combine<T>(vt, one, pt, -beta, v);
    if (int rc = KOV_i_iter_pcvec(s, vt, y)) return end(k, rc);
    const R rho_old = rho;
    KOV_i_iter_norm(y, &rho);
    if (int rc = KOV_i_matvec_sparse('t', A, q, atq)) return end(k, rc);
    combine<T>(wt, one, atq, -beta, w);
    VRENK_i_copy_array(wt, z);
    KOV_i_iter_norm(z, &xi);
    if (KOV_i_qmr_watch) KOV_i_qmr_watch(k, vt, wt);
    const S theta = S(rho) / (gamma_prev * S(std::abs(beta)));
    const S gamma = one / std::sqrt(one + theta * theta);
    if (std::abs(gamma) == 0) return end(k, KOV_ERR_ITER_BRKDWN);
    eta = -eta * S(rho_old) * gamma * gamma / (beta * gamma_prev * gamma_prev);
    const S c = theta_prev * gamma * (theta_prev * gamma);
    if (!finite<T>(theta) || !finite<T>(gamma) || !finite<T>(eta) || !finite<T>(c))
      return end(k, KOV_ERR_ITER_BRKDWN);
    if (k == 1) {
      combine<T>(d, eta, p, zero, vec(kSpare));
      VRENK_i_copy_array(pt, sv);
      scalar_op<T>(sv, eta, KOV_OP_MUL);
    } else {
      combine<T>(d, eta, p, c, d);
      combine<T>(sv, eta, pt, c, sv);
    }
    theta_prev = theta;
    gamma_prev = gamma;
    // r first: a residual that is no longer finite leaves x at the last
    // finite iterate.
    T minus_one = kov::from_real<T>(-1), plus_one = kov::unit<T>();
    KOV_i_axpy(&minus_one, sv, r);
    R norm = 0;
    KOV_i_iter_norm(r, &norm);
    if (!std::isfinite(norm)) return end(k, KOV_ERR_ITER_BRKDWN);
    KOV_i_axpy(&plus_one, d, x);
    last = norm;
    const int test = kov_iter_converged(s, k, &last);
    if (test == 1) return end(k, 0);
    if (test == -1) return end(k, KOV_ERR_DIVERGE);
    if (k >= s->maxiter) return end(k, KOV_ERR_ITER_BRKDWN);
  }
}

template <class T>
struct Qmr {
  static int solve(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *s) { return ::solve<T>(A, b, s); }
};

}  // namespace

extern "C" {

// The typed kernels, one instantiation each.
#define VRENK_QMR_KERNEL(t, T) \
  int KOV_i_qmr_solve_##t(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) { return solve<T>(A, b, state); }
VRENK_QMR_KERNEL(r4, float)
VRENK_QMR_KERNEL(r8, double)
VRENK_QMR_KERNEL(c8, KOV_cmpx8)
VRENK_QMR_KERNEL(c16, KOV_cmpx16)
#undef VRENK_QMR_KERNEL

int KOV_i_qmr(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {
  return kov::iter::run_method<Qmr>(A, b, state, kRoles);
}

}  // extern "C"
