// The convergence and divergence test every method shares. A step-0 call
// starts a sequence: it stores the reference norm and the threshold tol x r
// and tests r against the absolute tolerance; later steps test r against
// the threshold. Divergence is r reaching div_factor times the reference
// (that product in double). A NaN fails every comparison, so it is neither.
#include "iter_real.hpp"
#include "vrenk_iter.h"

namespace {

template <class R>
int converged(iter_state_s *s, int step, R r) {
  using kov::iter::as;
  if (step == 0) {
    if (s->conv == KOV_r0) as<R>(s->threshold) = as<R>(s->tol) * r;
    as<R>(s->ref_norm) = r;
    if (r <= as<R>(s->tol)) return 1;
  } else if (r <= as<R>(s->threshold)) {
    return 1;
  }
  const double limit = s->div_factor * static_cast<double>(as<R>(s->ref_norm));
  return static_cast<double>(r) >= limit ? -1 : 0;
}

}  // namespace

extern "C" {

int kov_iter_converged(iter_state_s *state, int step, const void *norm) {
  switch (state->precision) {
    case 1: return converged(state, step, *static_cast<const float *>(norm));
    case 2: return converged(state, step, *static_cast<const double *>(norm));
    default: return 0;
  }
}

}  // extern "C"
