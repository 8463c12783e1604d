// Conjugate gradients squared on the left preconditioned system: r is the
// preconditioned residual and every product is M^-1 A v. Each iteration
// steps x along w = u + q with alpha = rho / (r_hat, v), updates r by the
// product of w, tests ||r||, and builds the next u, q and p from
// beta = rho_new / rho, so that p = u + beta (q + beta p). A zero rho_new
// (real part for the complex types) is a breakdown, 281, and so is the
// iteration limit. A zero (r_hat, v) would put an infinite step into x:
// it ends as a breakdown too, x the last iterate.
#include <kov/kov_errno-c.h>

#include "krylov_scalars.hpp"
#include "vrenk_bcgs.h"

namespace {

using namespace kov::iter;

enum Role { kR = 0, kRHat, kU, kV, kP, kQ, kH, kW, kRoles };

template <class T>
struct Cgs {
  static int solve(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *s) {
    using R = kov::real_t<T>;
    VRENK_descriptor_p r = vec(s, kR), r_hat = vec(s, kRHat), u = vec(s, kU), v = vec(s, kV), p = vec(s, kP),
                       q = vec(s, kQ), h = vec(s, kH), w = vec(s, kW);
    auto *x = static_cast<VRENK_descriptor_p>(s->solution);
    if (int rc = KOV_i_iter_residual(s, A, x, b, r)) return rc;
    R rn = 0;
    if (int rc = first_test<T>(s, r, rn); rc >= 0) return rc;
    for (VRENK_descriptor_p c : {r_hat, u, p})
      if (int rc = VRENK_i_copy_array(r, c)) return rc;
    T rho = dot<T>(r_hat, r), one = kov::unit<T>();
    if (int rc = pc_product(s, A, p, v)) return rc;
    for (int k = 1;; ++k) {
      s->iterations = k;
      const T sigma = dot<T>(r_hat, v);
      if (is_zero(sigma)) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
      T alpha = quot(rho, sigma), minus_alpha = neg(alpha);
      KOV_i_axpby(q, &one, u, &minus_alpha, v);
      KOV_i_axpby(w, &one, u, &one, q);
      KOV_i_axpy(&alpha, w, x);
      if (int rc = pc_product(s, A, w, h)) return rc;
      KOV_i_axpy(&minus_alpha, h, r);
      rn = norm<T>(r);
      if (int test = kov_iter_converged(s, k, &rn)) return finish(s, rn, test_code(test));
      const T rho_new = dot<T>(r_hat, r);
      if (re(rho_new) == 0) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
      T beta = quot(rho_new, rho);
      KOV_i_axpby(u, &one, r, &beta, q);
      KOV_i_axpy(&beta, p, q);
      KOV_i_axpby(p, &one, u, &beta, q);
      if (int rc = pc_product(s, A, p, v)) return rc;
      rho = rho_new;
      if (k == s->maxiter) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
    }
  }
};

}  // namespace

VRENK_KRYLOV_METHOD(cgs, Cgs, kRoles)
