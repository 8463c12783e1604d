// BiCGSTAB on the left preconditioned system M^-1 A x = M^-1 b: r is the
// preconditioned residual, every product is M^-1 A v, and the test runs on
// ||r||. Each iteration takes the biconjugate step along p against the
// shadow residual r_hat (alpha = rho / (r_hat, v)), then the minimal
// residual step along s = r - alpha v (omega = (t, s) / (t, t), t the
// product of s). A zero rho (real part for the complex types) is a
// breakdown, 281; t = 0 with s = 0 means x + alpha p is exact, which ends
// with 0 and a final norm of 0, while t = 0 with s non-zero is a
// breakdown. Reaching the iteration limit also ends with 281. A zero
// (r_hat, v) or omega would put an infinite step into x: they end as
// breakdowns too, x the last iterate.
#include <kov/kov_errno-c.h>

#include "krylov_scalars.hpp"
#include "vrenk_bcgs.h"

namespace {

using namespace kov::iter;

enum Role { kR = 0, kRHat, kV, kT, kS, kP, kRoles };

template <class T>
struct Bcgs {
  static int solve(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *s) {
    using R = kov::real_t<T>;
    VRENK_descriptor_p r = vec(s, kR), r_hat = vec(s, kRHat), v = vec(s, kV), t = vec(s, kT),
                       sv = vec(s, kS), p = vec(s, kP);
    auto *x = static_cast<VRENK_descriptor_p>(s->solution);
    if (int rc = KOV_i_iter_residual(s, A, x, b, r)) return rc;
    R rn = 0;
    if (int rc = first_test<T>(s, r, rn); rc >= 0) return rc;
    if (int rc = VRENK_i_copy_array(r, r_hat)) return rc;
    T alpha = kov::unit<T>(), omega = kov::unit<T>(), rho_old = kov::unit<T>(), one = kov::unit<T>();
    VRENK_i_zero_elements(v);
    VRENK_i_zero_elements(p);
    for (int k = 1;; ++k) {
      s->iterations = k;
      const T rho = dot<T>(r_hat, r);
      if (re(rho) == 0 || is_zero(omega)) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
      T beta = prod(quot(rho, rho_old), quot(alpha, omega)), minus_omega = neg(omega);
      KOV_i_axpy(&minus_omega, v, p);
      KOV_i_aypx(&beta, r, p);
      if (int rc = pc_product(s, A, p, v)) return rc;
      const T rv = dot<T>(r_hat, v);
      if (is_zero(rv)) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
      alpha = quot(rho, rv);
      T minus_alpha = neg(alpha);
      KOV_i_axpby(sv, &one, r, &minus_alpha, v);
      if (int rc = pc_product(s, A, sv, t)) return rc;
      const T tau = dot<T>(t, t);
      if (re(tau) == 0) {
        if (re(dot<T>(sv, sv)) != 0) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
        const int rc = KOV_i_axpy(&alpha, p, x);
        rn = 0;
        return finish(s, rn, rc);
      }
      omega = quot(dot<T>(t, sv), tau);
      minus_omega = neg(omega);
      KOV_i_axpy(&alpha, p, x);
      KOV_i_axpy(&omega, sv, x);
      KOV_i_axpby(r, &one, sv, &minus_omega, t);
      rn = norm<T>(r);
      if (int test = kov_iter_converged(s, k, &rn)) return finish(s, rn, test_code(test));
      rho_old = rho;
      if (k == s->maxiter) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
    }
  }
};

}  // namespace

VRENK_KRYLOV_METHOD(bcgs, Bcgs, kRoles)
