// The preconditioned Richardson iteration x := x + omega M^-1 (b - A x),
// the residual recomputed from x in every pass. Pass k tests ||r_k|| (the
// residual after k updates; pass 0 the starting residual, which sets the
// reference and the threshold) before it updates, so an exact x_0 ends
// with 0 after one pass and the limit's final norm is the one before the
// last update. A complex problem scales by the real (omega, 0).
#include <kov/kov_errno-c.h>

#include "iter_real.hpp"
#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"
#include "vrenk_vec_kernels.h"

namespace {

enum Role { kR = 0, kZ = 1, kRoles = 2 };

template <class T>
int solve(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *s) {
  using R = kov::real_t<T>;
  auto *work = static_cast<krylov_work_s *>(s->method_data);
  auto *r = static_cast<VRENK_descriptor_p>(work->vectors[kR]);
  auto *z = static_cast<VRENK_descriptor_p>(work->vectors[kZ]);
  auto *x = static_cast<VRENK_descriptor_p>(s->solution);
  T omega = kov::from_real<T>(kov::iter::as<R>(s->rich_scale));
  T minus_one = kov::from_real<T>(-1);
  if (int rc = KOV_i_iter_start_residual(s, A, x, b, r)) return rc;
  for (int k = 0; k < s->maxiter; ++k) {
    if (int rc = KOV_i_iter_pcvec(s, r, z)) return rc;
    R norm = 0;
    KOV_i_iter_norm(r, &norm);
    kov::iter::as<R>(s->final_norm) = norm;
    const int test = kov_iter_converged(s, k, &norm);
    if (test != 0) {
      s->iterations = k + 1;
      return test == 1 ? 0 : KOV_ERR_DIVERGE;
    }
    KOV_i_axpy(&omega, z, x);
    if (int rc = KOV_i_iter_product(s, A, x, r)) return rc;
    KOV_i_aypx(&minus_one, b, r);
  }
  s->iterations = s->maxiter;
  return KOV_ERR_MAXITER;
}

}  // namespace

extern "C" {

// The typed kernels, one instantiation each.
#define VRENK_RICH_KERNEL(t, T) \
  int KOV_i_rich_solve_##t(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) { return solve<T>(A, b, state); }
VRENK_RICH_KERNEL(r4, float)
VRENK_RICH_KERNEL(r8, double)
VRENK_RICH_KERNEL(c8, KOV_cmpx8)
VRENK_RICH_KERNEL(c16, KOV_cmpx16)
#undef VRENK_RICH_KERNEL

int KOV_i_rich(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {
  if (!kov::is_floating_type(A->dtype)) return KOV_ERR_ARG_DTYPE;
  krylov_work_s *work = KOV_i_krylov_make(b, kRoles);
  state->method_data = work;
  const int rc = kov::dispatch_type<kov::FloatingTypes>(
      A->dtype, [&](auto e) { return solve<typename decltype(e)::type>(A, b, state); });
  state->method_data = nullptr;
  KOV_i_krylov_free(work);
  return rc;
}

}  // extern "C"
