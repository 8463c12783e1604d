// Preconditioned conjugate gradients on the true residual r = b - A x.
// Each iteration: z := M^-1 r, rho := (r, z), the direction p := z + beta p
// with beta = rho / rho_old, q := A p (kept in z's vector, so three vectors
// serve), alpha := rho / (p, q), x += alpha p, r -= alpha q, then the test
// on ||r||. A positive definite M keeps rho positive: a first rho of zero
// (real part for the complex types) with r non-zero, or a negative beta
// (a sign change of rho), shows it is not and ends with 284 and the
// iterations completed before. A (p, A p) of exactly zero would put an
// infinite step into x: it ends as a breakdown (281) with x untouched.
#include <kov/kov_errno-c.h>

#include "krylov_scalars.hpp"
#include "vrenk_cg.h"

namespace {

using namespace kov::iter;

enum Role { kR = 0, kZ = 1, kP = 2, kRoles = 3 };

template <class T>
struct Cg {
  static int solve(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *s) {
    using R = kov::real_t<T>;
    VRENK_descriptor_p r = vec(s, kR), z = vec(s, kZ), p = vec(s, kP);
    auto *x = static_cast<VRENK_descriptor_p>(s->solution);
    if (int rc = KOV_i_iter_start_residual(s, A, x, b, r)) return rc;
    R rn = 0;
    if (int rc = first_test<T>(s, r, rn); rc >= 0) return rc;
    T rho_old = kov::unit<T>();
    for (int k = 1;; ++k) {
      if (int rc = KOV_i_iter_pcvec(s, r, z)) return rc;
      T rho = kov::is_complex_v<T> ? dot<T>(r, z) : dot<T>(z, r);
      if (k == 1) {
        if (re(rho) == 0) {
          s->iterations = 0;
          return KOV_ERR_ITER_PC;
        }
        if (int rc = VRENK_i_copy_array(z, p)) return rc;
      } else {
        T beta = quot(rho, rho_old);
        if (re(beta) < 0) {
          s->iterations = k - 1;
          return KOV_ERR_ITER_PC;
        }
        KOV_i_aypx(&beta, z, p);
      }
      rho_old = rho;
      if (int rc = KOV_i_iter_product(s, A, p, z)) return rc;
      const T sigma = kov::is_complex_v<T> ? dot<T>(z, p) : dot<T>(p, z);
      s->iterations = k;
      if (is_zero(sigma)) return finish(s, rn, KOV_ERR_ITER_BRKDWN);
      T alpha = quot(rho, sigma), minus_alpha = neg(alpha);
      KOV_i_axpy(&alpha, p, x);
      KOV_i_axpy(&minus_alpha, z, r);
      rn = norm<T>(r);
      as<R>(s->final_norm) = rn;
      if (int test = kov_iter_converged(s, k, &rn)) return test_code(test);
      if (k == s->maxiter) return KOV_ERR_MAXITER;
    }
  }
};

}  // namespace

VRENK_KRYLOV_METHOD(cg, Cg, kRoles)
