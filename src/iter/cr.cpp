// Preconditioned conjugate residuals: a two-term recurrence on normalised
// directions over the true residual. With q = A p and u = M^-1 q, each
// iteration steps alpha = (u, r) / (u, q) along p, tests ||r||, and makes
// the next direction from u by taking out its components along the last
// two directions, p_new = u - beta1 p - beta2 p_prev, with its product
// q_new = A u - beta1 q - beta2 q_prev formed by the same recurrence (one
// product A u per iteration); both are divided by ||p_new||. The nine
// vectors change roles by index, so nothing is copied. A (u, q) or a
// ||p_new|| of exactly zero would put a NaN into x: it ends as a
// breakdown (281) with x the last iterate.
#include <utility>

#include <kov/kov_errno-c.h>

#include "krylov_scalars.hpp"
#include "vrenk_cg.h"

namespace {

using namespace kov::iter;

enum Role { kR = 0, kPPrev, kP, kPNew, kQPrev, kQ, kT, kUPrev, kU, kRoles };

template <class T>
struct Cr {
  static int solve(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *s) {
    using R = kov::real_t<T>;
    int p_prev = kPPrev, p = kP, p_new = kPNew, q_prev = kQPrev, q = kQ, t = kT, u_prev = kUPrev, u = kU;
    VRENK_descriptor_p r = vec(s, kR);
    auto *x = static_cast<VRENK_descriptor_p>(s->solution);
    if (int rc = KOV_i_iter_start_residual(s, A, x, b, r)) return rc;
    for (int role : {p_prev, u_prev, q_prev}) VRENK_i_zero_elements(vec(s, role));
    if (int rc = KOV_i_iter_pcvec(s, r, vec(s, p))) return rc;
    R rn = 0;
    if (int rc = first_test<T>(s, r, rn); rc >= 0) return rc;
    if (int rc = KOV_i_iter_product(s, A, vec(s, p), vec(s, q))) return rc;
    T sigma_prev = kov::unit<T>(), one = kov::unit<T>();
    for (int k = 1;; ++k) {
      s->iterations = k;
      if (int rc = KOV_i_iter_pcvec(s, vec(s, q), vec(s, u))) return rc;
      const T sigma = dot<T>(vec(s, u), vec(s, q));
      if (is_zero(sigma)) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
      T alpha = quot(dot<T>(vec(s, u), r), sigma), minus_alpha = neg(alpha);
      KOV_i_axpy(&alpha, vec(s, p), x);
      KOV_i_axpy(&minus_alpha, vec(s, q), r);
      rn = norm<T>(r);
      as<R>(s->final_norm) = rn;
      if (int test = kov_iter_converged(s, k, &rn)) return test_code(test);
      if (int rc = KOV_i_iter_product(s, A, vec(s, u), vec(s, t))) return rc;
      T minus_beta1 = neg(quot(dot<T>(vec(s, u), vec(s, t)), sigma));
      T minus_beta2 = neg(quot(dot<T>(vec(s, u_prev), vec(s, t)), sigma_prev));
      KOV_i_axpby(vec(s, p_new), &one, vec(s, u), &minus_beta1, vec(s, p));
      KOV_i_axpy(&minus_beta2, vec(s, p_prev), vec(s, p_new));
      KOV_i_axpy(&minus_beta1, vec(s, q), vec(s, t));
      KOV_i_axpy(&minus_beta2, vec(s, q_prev), vec(s, t));
      const R nu = norm<T>(vec(s, p_new));
      if (nu == 0) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
      if (int rc = scale_down<T>(s, p_new, nu)) return rc;
      if (int rc = scale_down<T>(s, t, nu)) return rc;
      // p_prev <- p <- p_new, q_prev <- q <- t, u_prev <- u; the roles
      // left free take the old p_prev, q_prev and u_prev.
      std::swap(p_prev, p);
      std::swap(p, p_new);
      std::swap(q_prev, q);
      std::swap(q, t);
      std::swap(u_prev, u);
      sigma_prev = sigma;
      if (k == s->maxiter) return KOV_ERR_MAXITER;
    }
  }
};

}  // namespace

VRENK_KRYLOV_METHOD(cr, Cr, kRoles)
