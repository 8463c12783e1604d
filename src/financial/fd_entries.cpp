// The public pricing entries. Both read every input on rank 0 and
// broadcast it in place before checking it, so every process checks and
// prices with rank 0's values and returns the same code; they take no
// descriptor locks. A call runs one base pricing into double work arrays of
// the default layout, hands its results to the caller's arrays (converted
// for float ones) and, for the sensitivities, differentiates and re-prices
// with bumped inputs.
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_fd.h"
#include "vrenk_fd_local.h"
#include "vrenk_handles.h"
#include "vrenk_movers.h"

namespace {

using namespace kov::fin;

constexpr const char *kName = "KOV_fin_vanilla_fd";
constexpr double kDefaultTol = 1e-8;
constexpr int kDefaultLimit = 10000;

// Broadcasts from rank 0 in place and reads the caller's real arrays in
// the value array's element type.
class Inputs {
 public:
  explicit Inputs(kov::Call &call) : call_(call), comm_(world()) {}

  template <class T>
  T &bcast(T &v) {
    MPI_Bcast(&v, sizeof(T), MPI_BYTE, 0, comm_);
    return v;
  }
  void set_type(int type) { size_ = type == KOV_TYPE_REAL4 ? 4 : 8; }
  bool single() const { return size_ == 4; }
  void bcast_reals(void *a, int count) { MPI_Bcast(a, count * size_, MPI_BYTE, 0, comm_); }
  double real(const void *a, int i) const {
    return single() ? double(static_cast<const float *>(a)[i]) : static_cast<const double *>(a)[i];
  }
  void store(void *a, double v) const {
    if (single())
      *static_cast<float *>(a) = float(v);
    else
      *static_cast<double *>(a) = v;
  }
  int fail(int code, int position) { return call_.arg(code, position); }

  // The broadcast working copy of a date or amount array (and its
  // companion of the scheme), each value checked by ok; 91 unreported when
  // it cannot be had, the check's code at its position.
  template <class Ok>
  int copy(void *a, int count, std::vector<double> &out, std::vector<double> &companion, int position, Ok &&ok) {
    bcast_reals(a, count);
    try {
      out.resize(count);
      companion.resize(count);
    } catch (const std::bad_alloc &) {
      return call_.reported(KOV_ERR_MEMALLOC);
    }
    for (int i = 0; i < count; ++i) {
      out[i] = real(a, i);
      if (!ok(out[i])) return fail(KOV_ERR_ARG_RANGE_INV, position);
    }
    return 0;
  }

  kov::Call &call() { return call_; }

 private:
  kov::Call &call_;
  MPI_Comm comm_;
  int size_ = 8;
};

// The working copies of one call and the records made over them.
struct Run {
  std::vector<double> expiry, expiry_tau, div_time, div_tau, div_amount, div_amount_s, sample, sample_tau;
  fd_option_s opt;
  fd_grid_s grid;
  fd_scheme_s scheme;
  void link() {
    opt.expiry = expiry.data();
    scheme.expiry_tau = expiry_tau.data();
    const bool divs = opt.n_div > 0;
    opt.div_time = divs ? div_time.data() : nullptr;
    opt.div_amount = divs ? div_amount.data() : nullptr;
    scheme.div_tau = divs ? div_tau.data() : nullptr;
    scheme.div_amount = divs ? div_amount_s.data() : nullptr;
    opt.sample = sample.empty() ? nullptr : sample.data();
    scheme.sample_tau = sample_tau.empty() ? nullptr : sample_tau.data();
  }
};

// The result arrays of a call: the caller's handles and the argument
// position of each (values, asset prices, delta, gamma, theta, vega, rho).
enum Result { kValues, kPrices, kDelta, kGamma, kTheta, kVega, kRho, kResults };

struct Results {
  KOV_array_t *handle[kResults];
  int first_position;  // of the value array; the others follow in order
  int position(int which) const { return first_position + which; }
};

// Arguments 1 to 4 and the value array's type.
int read_market(Inputs &in, double &k, double &r, double &q, double &sigma, const Results &res) {
  if (!(in.bcast(k) > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 1);
  if (!(in.bcast(r) > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 2);
  if (!(in.bcast(q) >= 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 3);
  if (!(in.bcast(sigma) > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 4);
  const int type = VRENK_i_translate_to_vrenk_desc(*res.handle[kValues])->type;
  if (type != KOV_TYPE_REAL4 && type != KOV_TYPE_REAL8) return in.fail(KOV_ERR_ARG_DTYPE, res.position(kValues));
  in.set_type(type);
  return 0;
}

// The expiry times (argument 5, checked > 0) and the dividends (arguments 7
// and 9, in (0, T] and >= 0), after their counts.
int read_dates(Inputs &in, void *expiry, int n_expiry, void *div_time, int n_div, void *div_amount, Run &run,
               double *horizon) {
  KOV_CALL(in.copy(expiry, n_expiry, run.expiry, run.expiry_tau, 5, [](double t) { return t > 0; }));
  const double t_max = *std::max_element(run.expiry.begin(), run.expiry.end());
  *horizon = t_max;
  if (n_div > 0) {
    auto in_horizon = [t_max](double t) { return t > 0 && t <= t_max; };
    KOV_CALL(in.copy(div_time, n_div, run.div_time, run.div_tau, 7, in_horizon));
    KOV_CALL(in.copy(div_amount, n_div, run.div_amount, run.div_amount_s, 9, [](double d) { return d >= 0; }));
  }
  return 0;
}

// The option's kind: call or put, payoff and exercise style, in the order
// the entries check them.
int read_kind(Inputs &in, int &put, int &payoff, int &style, int &sens, int put_pos, int payoff_pos,
              bool two_coordinates) {
  if (in.bcast(put) != 0 && put != 1) return in.fail(KOV_ERR_ARG_RANGE_INV, put_pos);
  in.bcast(payoff);
  const bool known = two_coordinates ? payoff == kAverageRate
                                     : (payoff == kStandard || payoff == kCashOrNothing || payoff == kAssetOrNothing);
  if (!known) return in.fail(KOV_ERR_NOTSUPPORT, payoff_pos);
  if (in.bcast(style) < 0 || style > 2) return in.fail(KOV_ERR_ARG_RANGE_INV, put_pos + 1);
  sens = in.bcast(sens) != 0;
  return 0;
}

double tolerance_in(Inputs &in, void *tol) {
  in.bcast_reals(tol, 1);
  const double t = in.real(tol, 0);
  return t > 0 ? t : kDefaultTol;
}

int limit_in(Inputs &in, int *limit) { return in.bcast(*limit) >= 1 ? *limit : kDefaultLimit; }

// The double work arrays of a call, freed by scope.
struct Work {
  KOV_array_t a[kResults + 1] = {};  // the results and a scratch theta
  ~Work() {
    for (KOV_array_t &h : a)
      if (h) VRENK_free(&h);
  }
  bool declare(int n, int which) {
    int extents[1] = {n}, local[1] = {0};
    return VRENK_declare(&a[which], 1, extents, KOV_TYPE_REAL8, local) == 0;
  }
};

// A copy code mapped to what the entry reports at the receiving argument.
int copy_code(int rc) {
  switch (rc) {
    case 0:
      return 0;
    case KOV_ERR_ARG_DTYPE:
    case KOV_ERR_MATCH_DTYPE:
      return KOV_ERR_ARG_DTYPE;
    case KOV_ERR_MATCH_RANK:
      return KOV_ERR_ARG_RANK;
    case KOV_ERR_MATCH_EXTENTS:
      return KOV_ERR_ARG_EXTENTS;
    default:
      return rc;
  }
}

// Hands a double work array to the caller's array: directly for a double
// one, through a float array of the same layout for a float one.
int deliver(Inputs &in, KOV_array_t work, const Results &res, int which) {
  VRENK_descriptor_p dest = VRENK_i_translate_to_vrenk_desc(*res.handle[which]);
  auto *src = static_cast<VRENK_descriptor_p>(work);
  int rc = 0;
  if (!in.single()) {
    rc = VRENK_i_copy_array(src, dest);
  } else {
    KOV_array_t f = nullptr;
    int local[1] = {0};
    if (VRENK_declare(&f, 1, src->extents, KOV_TYPE_REAL4, local) != 0) return KOV_ERR_INTERNAL;
    const LocalPart part(work);
    auto *to = static_cast<float *>(static_cast<VRENK_descriptor_p>(f)->local_data_address);
    for (int l = 0; l < part.count; ++l) to[l] = float(part.data[l]);
    rc = VRENK_i_copy_array(static_cast<VRENK_descriptor_p>(f), dest);
    VRENK_free(&f);
  }
  if (int code = copy_code(rc)) return in.fail(code, res.position(which));
  return 0;
}

// Steps shared by both entries once every input is read: the result types,
// the work arrays, the base pricing, its outputs and the sensitivities.
// `price` runs one pricing into (values, prices, theta or null).
template <class Price>
int finish(Inputs &in, Run &run, const Results &res, int n, bool sens, bool one_coordinate, double tol_used,
           void *tol_out, int *limit_out, Price &&price) {
  for (int which : {kPrices, kTheta})
    if (VRENK_i_translate_to_vrenk_desc(*res.handle[which])->type != (in.single() ? KOV_TYPE_REAL4 : KOV_TYPE_REAL8))
      return in.fail(KOV_ERR_ARG_DTYPE, res.position(which));
  if (sens)
    for (int which : {kDelta, kGamma, kVega, kRho})
      if (VRENK_i_translate_to_vrenk_desc(*res.handle[which])->type !=
          (in.single() ? KOV_TYPE_REAL4 : KOV_TYPE_REAL8))
        return in.fail(KOV_ERR_ARG_DTYPE, res.position(which));
  Work w;
  std::vector<int> made = {kValues, kPrices, kTheta};
  if (sens) {
    for (int which : {kDelta, kGamma, kVega, kRho}) made.push_back(which);
    if (one_coordinate) made.push_back(kResults);
  }
  for (int which : made)
    if (!w.declare(n, which)) return in.call().reported(KOV_ERR_INTERNAL);

  run.link();
  int failed = price(w.a[kValues], w.a[kPrices], w.a[kTheta]);
  in.store(tol_out, run.scheme.tol);
  *limit_out = run.scheme.iter;
  KOV_CALL(deliver(in, w.a[kPrices], res, kPrices));
  KOV_CALL(deliver(in, w.a[kValues], res, kValues));
  if (sens) {
    const double h = 0.5 * std::sqrt(tol_used);
    failed |= deriv_1(w.a[kDelta], w.a[kValues], w.a[kPrices]);
    failed |= deriv_1(w.a[kGamma], w.a[kDelta], w.a[kPrices]);
    KOV_array_t scratch = one_coordinate ? w.a[kResults] : nullptr;
    if (!one_coordinate) {
      // Theta by re-pricing to a horizon h years later.
      sort_dates(run.opt.expiry, run.opt.n_expiry);
      double &t_max = run.opt.expiry[run.opt.n_expiry - 1];
      const double saved = t_max;
      t_max += h;
      failed |= price(w.a[kTheta], w.a[kPrices], nullptr);
      t_max = saved;
      failed |= deriv_2(w.a[kTheta], w.a[kValues], -h);
    }
    for (auto [which, input] : {std::pair{kVega, &run.opt.sigma}, std::pair{kRho, &run.opt.rate}}) {
      const double saved = *input;
      *input += h;
      failed |= price(w.a[which], w.a[kPrices], scratch);
      *input = saved;
      failed |= deriv_2(w.a[which], w.a[kValues], h);
    }
    for (int which : {kDelta, kGamma, kTheta, kVega, kRho}) KOV_CALL(deliver(in, w.a[which], res, which));
  }
  return failed ? KOV_ERR_INTERNAL : 0;
}

}  // namespace

extern "C" {

int KOV_fin_fd_1D(double k, double r, double q, double sigma, void *expiry, int n_expiry, void *div_time,
                  int n_div, void *div_amount, int payoff, int put, int style, int sens, double end_a,
                  double end_b, int n, int steps, void *tol, int *limit, KOV_array_t *values,
                  KOV_array_t *prices, KOV_array_t *delta, KOV_array_t *gamma, KOV_array_t *theta,
                  KOV_array_t *vega, KOV_array_t *rho) {
  return kov::entry(kName, [&](kov::Call &call) -> int {
    Inputs in(call);
    const Results res{{values, prices, delta, gamma, theta, vega, rho}, 20};
    KOV_CALL(read_market(in, k, r, q, sigma, res));
    in.bcast(n_expiry);
    in.bcast(n_div);
    if (!(n_expiry > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 6);
    if (!(n_div >= 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 8);
    Run run;
    double horizon = 0;
    KOV_CALL(read_dates(in, expiry, n_expiry, div_time, n_div, div_amount, run, &horizon));
    const double tol_used = tolerance_in(in, tol);
    KOV_CALL(read_kind(in, put, payoff, style, sens, 11, 10, false));
    if (!(in.bcast(end_b) > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 15);
    if (!(in.bcast(end_a) > 0) || end_a == end_b) return in.fail(KOV_ERR_ARG_RANGE_INV, 14);
    if (in.bcast(n) <= 0 || n % 2) return in.fail(KOV_ERR_PARAM_INVALID, 16);
    if (!(in.bcast(steps) > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 17);
    const int limit_used = limit_in(in, limit);

    run.opt = fd_option_s{k, r, sigma, nullptr, n_expiry, nullptr, n_div, nullptr, -1, nullptr, q, payoff, put,
                          style};
    run.grid = fd_grid_s{std::max(end_a, end_b), std::min(end_a, end_b), 0, 0, n + 2, 0, steps + 1, 0.5,
                         tol_used, limit_used};
    return finish(in, run, res, n, sens, true, tol_used, tol, limit,
                  [&](KOV_array_t v, KOV_array_t x, KOV_array_t th) {
                    run.scheme = fd_scheme_s{};
                    run.link();
                    return opt_fd(run.opt, run.grid, run.scheme, v, x, th);
                  });
  });
}

int KOV_fin_fd_2D(double k, double r, double q, double sigma, void *expiry, int n_expiry, void *div_time,
                  int n_div, void *div_amount, void *sample, int n_sample, int payoff, int put, int style,
                  int sens, void *corner_a, void *corner_b, int *points, int steps, void *tol, int *limit,
                  KOV_array_t *values, KOV_array_t *prices, KOV_array_t *delta, KOV_array_t *gamma,
                  KOV_array_t *theta, KOV_array_t *vega, KOV_array_t *rho) {
  return kov::entry(kName, [&](kov::Call &call) -> int {
    Inputs in(call);
    const Results res{{values, prices, delta, gamma, theta, vega, rho}, 22};
    KOV_CALL(read_market(in, k, r, q, sigma, res));
    in.bcast(n_expiry);
    in.bcast(n_div);
    in.bcast(n_sample);
    if (!(n_expiry > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 6);
    if (!(n_div >= 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 8);
    if (!(n_sample > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 11);
    Run run;
    double horizon = 0;
    KOV_CALL(read_dates(in, expiry, n_expiry, div_time, n_div, div_amount, run, &horizon));
    KOV_CALL(in.copy(sample, n_sample, run.sample, run.sample_tau, 10,
                     [horizon](double t) { return t > 0 && t <= horizon; }));
    in.bcast_reals(corner_b, 2);
    const double b0 = in.real(corner_b, 0), b1 = in.real(corner_b, 1);
    if (!(b0 > 0) || !(b1 > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 17);
    in.bcast_reals(corner_a, 2);
    const double a0 = in.real(corner_a, 0), a1 = in.real(corner_a, 1);
    if (!(a0 > 0) || !(a1 > 0) || a0 == b0 || a1 == b1) return in.fail(KOV_ERR_ARG_RANGE_INV, 16);
    const double tol_used = tolerance_in(in, tol);
    KOV_CALL(read_kind(in, put, payoff, style, sens, 13, 12, true));
    MPI_Bcast(points, 2, MPI_INT, 0, world());
    if (points[0] < 1 || points[0] % 2 || points[1] < 1) return in.fail(KOV_ERR_PARAM_INVALID, 18);
    if (!(in.bcast(steps) > 0)) return in.fail(KOV_ERR_ARG_RANGE_INV, 19);
    const int limit_used = limit_in(in, limit);
    const int n = points[0], m = points[1];

    run.opt = fd_option_s{k, r, sigma, nullptr, n_expiry, nullptr, n_div, nullptr, n_sample, nullptr, q, payoff,
                          put, style};
    run.grid = fd_grid_s{std::max(a0, b0), std::min(a0, b0), std::max(a1, b1), std::min(a1, b1), n + 2, m + 2,
                         steps + 1, 0.5, tol_used, limit_used};
    return finish(in, run, res, n, sens, false, tol_used, tol, limit,
                  [&](KOV_array_t v, KOV_array_t x, KOV_array_t) {
                    run.scheme = fd_scheme_s{};
                    run.link();
                    return opt_fd_s(run.opt, run.grid, run.scheme, v, x);
                  });
  });
}

}  // extern "C"
