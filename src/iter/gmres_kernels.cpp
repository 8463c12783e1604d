// The kernels of restarted GMRES on the left-preconditioned system
// M^-1 A x = M^-1 b, one template over the floating types.
//
// A cycle starts from the preconditioned residual in V_0 and re-bases the
// convergence test on its norm beta, so a restart converges when its own
// estimate falls to tol x beta. Step j makes w := M^-1 A V_j in V_(j+1),
// orthogonalises it against V_0 .. V_j by modified Gram-Schmidt (j + 1
// global dots and j + 1 local updates, each dot after the previous update),
// takes its global norm, and rotates column j of the Hessenberg matrix to
// triangular form; the rotated right-hand side g gives the residual
// estimate |g_(j+1)| without touching x. At the end of the cycle R y = g is
// solved by back substitution and x gains V y once. The small problem
// (rotations, back substitution) is solved redundantly on every process
// from reduced values, so every process takes the same branches.
//
// A zero rotation (the rotated column j is zero: h_(j+1)j = 0 with a zero
// diagonal, the preconditioned matrix singular on an invariant Krylov
// space) can make no progress and would put a zero on R's diagonal: the
// cycle stops there with 281 (breakdown), and x gains the correction of
// the columns before j, the least-squares optimum over that space, so no
// division by zero happens and no NaN reaches x.
#include <cmath>
#include <complex>

#include <kov/kov_errno-c.h>

#include "krylov_scalars.hpp"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_gmres.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"
#include "vrenk_vec_kernels.h"

namespace {

using kov::iter::as;

// The answer of the rotations for a zero rotation.
constexpr int kZeroRotation = KOV_ERR_ARG_NULL;

template <class T>
using Math = kov::math_t<T>;

template <class T>
Math<T> conj(const Math<T> &v) {
  if constexpr (kov::is_complex_v<T>)
    return std::conj(v);
  else
    return v;
}

// The shared scalar operations of the Krylov kernels, on the math type.
template <class T>
Math<T> quot(Math<T> a, Math<T> b) {
  T q = kov::iter::quot(*kov::as_storage(&a), *kov::as_storage(&b));
  return *kov::as_math(&q);
}

template <class T>
Math<T> dot(VRENK_descriptor_p u, VRENK_descriptor_p v) {
  T d = kov::iter::dot<T>(u, v);
  return *kov::as_math(&d);
}

// The typed views of a record's small arrays.
template <class T>
struct Small {
  gmres_data_s *d;
  int ld;
  explicit Small(gmres_data_s *data) : d(data), ld(data->restart + 2) {}
  Math<T> &h(int i, int j) {
    return kov::as_math(static_cast<T *>(d->hess))[static_cast<long>(j) * ld + i];
  }
  Math<T> &c(int k) { return kov::as_math(static_cast<T *>(d->cs))[k]; }
  Math<T> &s(int k) { return kov::as_math(static_cast<T *>(d->sn))[k]; }
  Math<T> &g(int k) { return kov::as_math(static_cast<T *>(d->g))[k]; }
  VRENK_descriptor_p V(int k) { return static_cast<VRENK_descriptor_p>(d->basis[k]); }
};

// v := v / r for a real r ((r, 0) for the complex types).
template <class T>
int divide(KOV_array_t v, kov::real_t<T> r) {
  T d = kov::from_real<T>(r);
  return VRENK_array_scalar_op2(v, &d, KOV_OP_DIV);
}

// y := y + a x.
template <class T>
int axpy(Math<T> a, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  return KOV_i_axpy(kov::as_storage(&a), x, y);
}

template <class T>
int update_hes(gmres_data_s *d, int j, kov::real_t<T> *norm) {
  using R = kov::real_t<T>;
  Small<T> a(d);
  for (int k = 0; k < j; ++k) {
    const Math<T> t = a.h(k, j), u = a.h(k + 1, j);
    a.h(k, j) = conj<T>(a.c(k)) * t + a.s(k) * u;
    a.h(k + 1, j) = a.c(k) * u - a.s(k) * t;
  }
  const Math<T> x = a.h(j, j), y = a.h(j + 1, j);
  R rho;
  if constexpr (kov::is_complex_v<T>)
    rho = std::sqrt(std::norm(x) + std::norm(y));
  else
    rho = std::sqrt(x * x + y * y);
  if (rho == 0) return kZeroRotation;
  const Math<T> r = Math<T>(rho);
  a.c(j) = quot<T>(x, r);
  a.s(j) = quot<T>(y, r);
  a.g(j + 1) = -a.s(j) * a.g(j);
  a.g(j) = conj<T>(a.c(j)) * a.g(j);
  a.h(j, j) = conj<T>(a.c(j)) * x + a.s(j) * y;
  *norm = static_cast<R>(std::abs(a.g(j + 1)));
  return 0;
}

template <class T>
void solution(Math<T> *g, VRENK_descriptor_p W, gmres_data_s *d, int k) {
  Small<T> a(d);
  for (int i = k; i >= 0; --i) {
    Math<T> sum{};
    for (int l = i + 1; l <= k; ++l) sum += a.h(i, l) * g[l];
    g[i] = quot<T>(i == k ? g[i] : g[i] - sum, a.h(i, i));
  }
  VRENK_i_zero_elements(W);
  for (int l = 0; l <= k; ++l) axpy<T>(g[l], a.V(l), W);
}

template <class T>
int cycle(int *steps, int start, int restarted, Sparse_desc_p A, iter_state_s *s, int *status) {
  using R = kov::real_t<T>;
  auto *d = static_cast<gmres_data_s *>(s->method_data);
  Small<T> a(d);
  const int m = d->restart;
  *status = 0;
  *steps = 0;
  R beta = kov::iter::norm<T>(a.V(0));
  a.g(0) = Math<T>(beta);
  if (beta == 0) {
    *status = 1;
    return 0;
  }
  divide<T>(d->basis[0], beta);
  if (kov_iter_converged(s, 0, &beta) == 1 || m < 1 || start >= s->maxiter) {
    *status = 1;
    return 0;
  }
  const R small = static_cast<R>(1e-8);
  R rho = beta;
  int i = start, j = 0;
  bool broke = false;
  for (;; ++j) {
    if (d->nbasis < j + 2) {
      KOV_i_duplicate_array(a.V(j), &d->basis[j + 1]);
      d->nbasis = j + 2;
    }
    VRENK_descriptor_p w = a.V(j + 1);
    if (int rc = kov::iter::pc_product(s, A, a.V(j), w)) return rc;
    for (int k = 0; k <= j; ++k) {
      const Math<T> hk = dot<T>(a.V(k), w);
      a.h(k, j) = hk;
      axpy<T>(-hk, a.V(k), w);
    }
    const R hn = kov::iter::norm<T>(w);
    a.h(j + 1, j) = Math<T>(hn);
    // Normalise unless w is negligible beside this step's coefficient (a
    // g_j of 0 leaves the plain bound).
    R bound = small;
    const R rel = small * static_cast<R>(std::abs(quot<T>(a.h(j, j), a.g(j))));
    if (rel < bound) bound = rel;
    if (hn > bound) divide<T>(d->basis[j + 1], hn);
    R est = 0;
    if (update_hes<T>(d, j, &est) != 0) {
      broke = true;
      break;
    }
    rho = est;
    ++i;
    *status = kov_iter_converged(s, j + 1, &rho);
    if (*status != 0 || j + 1 == m || i >= s->maxiter) break;
  }
  // On a zero rotation the columns before j make the correction and the
  // estimate is the one they reached.
  const int columns = broke ? j : j + 1;
  *steps = columns;
  as<R>(s->final_norm) = rho;
  int rc = 0;
  if (columns > 0) {
    auto *W = static_cast<VRENK_descriptor_p>(d->work);
    auto *x = static_cast<VRENK_descriptor_p>(s->solution);
    solution<T>(&a.g(0), W, d, columns - 1);
    rc = !restarted && s->zero_init ? VRENK_i_copy_array(W, x) : axpy<T>(Math<T>(1), W, x);
  }
  if (broke) {
    *status = 1;
    return rc ? rc : KOV_ERR_ITER_BRKDWN;
  }
  return rc;
}

template <class T>
int solve(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *s) {
  auto *d = static_cast<gmres_data_s *>(s->method_data);
  auto *V0 = static_cast<VRENK_descriptor_p>(d->basis[0]);
  auto *x = static_cast<VRENK_descriptor_p>(s->solution);
  if (int rc = KOV_i_iter_residual(s, A, x, b, V0)) return rc;
  int steps = 0, status = 0;
  int rc = cycle<T>(&steps, 0, 0, A, s, &status);
  int total = steps;
  T minus_one = kov::from_real<T>(-1);
  while (status == 0 && rc == 0) {
    // The residual of the current x, never the zero shortcut.
    if ((rc = KOV_i_iter_product(s, A, x, V0))) break;
    KOV_i_aypx(&minus_one, b, V0);
    if (s->pc != KOV_none && (rc = KOV_i_iter_pcvec(s, V0, V0))) break;
    if (total >= s->maxiter) {
      s->iterations = total;
      return KOV_ERR_MAXITER;
    }
    rc = cycle<T>(&steps, total, 1, A, s, &status);
    total += steps;
  }
  s->iterations = total;
  return status == -1 ? KOV_ERR_DIVERGE : rc;
}

}  // namespace

extern "C" {

// The typed kernels, one instantiation each.
#define VRENK_GMRES_KERNELS(t, T)                                                           \
  int KOV_i_gmres_solve_##t(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {   \
    return solve<T>(A, b, state);                                                           \
  }                                                                                         \
  int KOV_i_gmres_cycle_##t(int *steps, int start, int restarted, Sparse_desc_p A,          \
                            iter_state_s *state, int *status) {                             \
    return cycle<T>(steps, start, restarted, A, state, status);                             \
  }                                                                                         \
  int KOV_i_gmres_update_hes_##t(gmres_data_s *data, int j, void *norm) {                   \
    return update_hes<T>(data, j, static_cast<kov::real_t<T> *>(norm));                     \
  }                                                                                         \
  void KOV_i_gmres_solution_##t(void *g, VRENK_descriptor_p W, gmres_data_s *data, int k) { \
    solution<T>(kov::as_math(static_cast<T *>(g)), W, data, k);                             \
  }
VRENK_GMRES_KERNELS(r4, float)
VRENK_GMRES_KERNELS(r8, double)
VRENK_GMRES_KERNELS(c8, KOV_cmpx8)
VRENK_GMRES_KERNELS(c16, KOV_cmpx16)
#undef VRENK_GMRES_KERNELS

}  // extern "C"
