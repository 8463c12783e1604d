// The scheme state of a pricing run, the mesh, the payoffs and the
// closed-form European values the time stepping starts from and takes its
// boundary values from.
#include <algorithm>
#include <cmath>
#include <vector>

#include "vrenk_desc.h"
#include "vrenk_fd.h"
#include "vrenk_fd_local.h"
#include "vrenk_global.h"

namespace kov::fin {

// Turns an option and a grid into the numbers the time stepping runs on: x = ln(S/K)/Q for the
// price, tau running back from the longest expiry, and the coefficients of the equation in those
// variables. set_param_s comes first; mesh reads its result and sets dtau, which exercise_mode
// needs. uxt_initial gives values at tau 0, bs_eu at later tau, and transform turns coordinates
// back into prices.
Blocks::Blocks(int global_, int procs, int rank) : global(global_) {
  // Blocks are rounded up, so trailing ranks can stay empty: 5 entries over 4 processes give block
  // 2, holders 3 and counts 2, 2, 1, 0.
  block = global > 0 ? (global + procs - 1) / procs : 0;
  holders = block > 0 ? (global + block - 1) / block : 0;
  first = rank < holders ? rank * block : global;
  count = rank < holders ? std::min(block, global - first) : 0;
}

MPI_Comm world() {
  MPI_Comm comm = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&comm);
  return comm;
}

void average_moments(double a, double s2, double *m1, double *m2) {
  // (e^a - 1)/a and the second moment rewritten over the common
  // denominator b c, so that nothing divides by a: with b = a + s2/2 and
  // c = a + s2, e^(2b)/(b c) + (2/a)(0.5/b - e^a/c) equals
  // (e^(2b) - 2 e^a + 1 - s2 (e^a - 1)/a)/(b c).
  const double ratio = a == 0 ? 1.0 : std::expm1(a) / a;
  const double b = a + 0.5 * s2, c = a + s2;
  *m1 = ratio;
  *m2 = (std::exp(2 * b) - 2 * std::exp(a) + 1 - s2 * ratio) / (b * c);
}

int set_param_s(fd_option_s &opt, const fd_grid_s &grid, fd_scheme_s &s) {
  s.strike = opt.strike;
  s.rate = opt.rate;
  s.sigma = opt.sigma;
  s.yield = opt.yield;
  s.payoff = opt.payoff;
  s.put = opt.put;
  s.style = opt.style;
  s.n_expiry = opt.n_expiry;
  // Has to precede the next line, which takes the last entry as the longest expiry; the caller's
  // own array is reordered.
  sort_dates(opt.expiry, opt.n_expiry);
  const double t_max = opt.expiry[opt.n_expiry - 1];
  s.inv_t = 1 / t_max;
  s.tau_end = s.inv_t * t_max;
  // Reversed so that tau ascends: expiries 0.5 and 2 give inv_t 0.5, tau_end 1 and expiry_tau 0,
  // 0.75.
  for (int i = 0; i < opt.n_expiry; ++i)
    s.expiry_tau[i] = s.tau_end - s.inv_t * opt.expiry[opt.n_expiry - 1 - i];
  s.n_div = opt.n_div;
  if (opt.n_div > 0) {
    std::vector<int32_t> perm(opt.n_div);
    rank_dates(opt.n_div, opt.div_time, perm.data());
    for (int i = 0; i < opt.n_div; ++i) {
      // rank_dates numbers from 1; date and amount are read through one index, so each pair stays
      // together.
      const int from = perm[i] - 1;
      s.div_tau[opt.n_div - 1 - i] = s.tau_end - s.inv_t * opt.div_time[from];
      s.div_amount[opt.n_div - 1 - i] = opt.div_amount[from];
    }
  }
  if (opt.payoff == kAverageRate) {
    s.n_sample = opt.n_sample;
    sort_dates(opt.sample, opt.n_sample);
    for (int i = 0; i < opt.n_sample; ++i)
      s.sample_tau[i] = s.tau_end - s.inv_t * opt.sample[opt.n_sample - 1 - i];
  } else {
    s.n_sample = opt.n_sample = -1;
    s.sample_tau = opt.sample = nullptr;
  }
  const double r = s.rate, q = s.yield, v = s.sigma * s.sigma, span = s.tau_end * t_max;
  average_moments((r - q) * span, v * span, &s.m1, &s.m2);
  if (opt.payoff == kAverageRate) {
    // Fits a lognormal to the two moments: with T = t_max, (r - yield_a) T = ln m1 and (2 (r -
    // yield_a) + sigma_a^2) T = ln m2, so yield_a is needed first.
    s.yield_a = r - std::log(s.m1) * (1 / s.tau_end) * s.inv_t;
    s.sigma_a = std::sqrt(std::log(s.m2) * (1 / s.tau_end) * s.inv_t - 2 * (r - s.yield_a));
  } else {
    s.yield_a = s.sigma_a = 0;
  }
  const double k = s.strike;
  // This scale makes coef_r come out as 1 up to rounding. The rate divides, so it has to be above
  // 0. Sigma 0.2 and rate 0.02 give Q = 1 and x = ln(S/K).
  s.q = std::sqrt((v / 2) / r);
  s.x_max = std::log(grid.s_max / k) / s.q;
  s.x_min = (std::log(grid.s_min) - std::log(k)) / s.q;
  if (opt.payoff == kAverageRate) {
    s.y_max = std::log(grid.a_max / k) / s.q;
    s.y_min = (std::log(grid.a_min) - std::log(k)) / s.q;
  } else {
    s.y_max = s.y_min = 0;
  }
  s.drift_plus = r - q + v / 2;
  s.drift_minus = r - q - v / 2;
  if (opt.payoff == kAverageRate) {
    const double va = s.sigma_a * s.sigma_a;
    s.drift_plus_a = (r - s.yield_a) + va / 2;
    s.drift_minus_a = (r - s.yield_a) - va / 2;
  } else {
    s.drift_plus_a = s.drift_minus_a = 0;
  }
  // Coefficients of coef_a u_tau = u_xx + coef_c u_x - coef_r u, the Black-Scholes equation
  // multiplied by Q^2/(v/2).
  s.coef_a = s.q * s.q * s.inv_t / (v / 2);
  s.coef_r = s.q * s.q * r / (v / 2);
  s.coef_c = s.q * (r - q - v / 2) / (v / 2);
  // The two end points are boundaries, not unknowns: nx = 102 gives 100 unknowns but 101
  // intervals.
  s.n = grid.nx - 2;
  s.ny = opt.payoff == kAverageRate ? grid.ny : 0;
  s.steps = grid.nt - 1;
  s.dx = (s.x_max - s.x_min) / (grid.nx - 1);
  s.dy = opt.payoff == kAverageRate ? (s.y_max - s.y_min) / (grid.ny - 1) : 0;
  s.theta = grid.theta;
  s.tol = grid.tol;
  s.iter = grid.max_iter;
  s.rho_j = 1;
  return 0;
}

// Returns the mode of the SOR solvers, where 1 keeps the solution at or above g. next carries over
// between calls; two dates reached in one step are both passed and count as one exercise.
int exercise_mode(const fd_scheme_s &s, int *next, double tau) {
  if (s.style != kOnDates) return s.style == kAmerican ? 1 : 0;
  int mode = 0;
  while (*next < s.n_expiry && reached(s.expiry_tau[*next], tau, s.dtau)) {
    mode = 1;
    ++*next;
  }
  return mode;
}

int mesh(KOV_array_t x, fd_scheme_s &s) {
  LocalPart part(x);
  for (int l = 0; l < part.count; ++l) part.data[l] = s.x_min + (part.first + l + 1) * s.dx;
  s.dtau = s.tau_end / s.steps;
  return 0;
}

int transform(const fd_scheme_s &s, KOV_array_t v, KOV_array_t x) {
  LocalPart pv(v), px(x);
  if (pv.count != px.count) return -1;
  for (int l = 0; l < px.count; ++l) px.data[l] = s.strike * std::exp(s.q * px.data[l]);
  return 0;
}

double uxt_initial(double x, double y, const fd_scheme_s &s) {
  const double k = s.strike;
  const double e = std::exp(s.q * (s.payoff == kAverageRate ? y : x));
  // up is S - K and down is K - S: with K = 100 and S = 110 the asset call returns 10 + 100.
  const double up = k * (e - 1), down = k * (1 - e);
  switch (s.payoff) {
    case kCashOrNothing:
      return (s.put ? down : up) >= 0 ? 1.0 : 0.0;
    case kAssetOrNothing:
      if (s.put) return down >= 0 ? k - down : 0.0;
      return up >= 0 ? up + k : 0.0;
    default:
      return std::max(0.0, s.put ? down : up);
  }
}

double uxt_boundary(double x, double, double tau, const fd_scheme_s &s) { return bs_eu(&x, &tau, s); }

double cum_dist(double x) { return 0.5 + 0.5 * std::erf(x * 0.7071067811865476); }

double bs_eu(const double *x, const double *tau, const fd_scheme_s &s) {
  const double k = s.strike, r = s.rate, ty = *tau * (1 / s.inv_t), z = s.q * *x;
  const bool average = s.payoff == kAverageRate;
  const double sig = average ? s.sigma_a : s.sigma, q = average ? s.yield_a : s.yield;
  const double up = average ? s.drift_plus_a : s.drift_plus, down = average ? s.drift_minus_a : s.drift_minus;
  // root divides d1 and d2, so tau has to be above 0 here.
  const double root = sig * std::sqrt(ty);
  const double d1 = (z + up * ty) / root, d2 = (z + down * ty) / root;
  const double disc = std::exp(-r * ty), fwd = std::exp(z - q * ty);
  switch (s.payoff) {
    case kCashOrNothing:
      return disc * cum_dist(s.put ? -d2 : d2);
    case kAssetOrNothing:
      return k * fwd * cum_dist(s.put ? -d1 : d1);
    default:
      if (s.put) return k * (disc * cum_dist(-d2) - fwd * cum_dist(-d1));
      return k * (fwd * cum_dist(d1) - disc * cum_dist(d2));
  }
}

}  // namespace kov::fin
