// The one-coordinate pricer through its public entry, against closed forms
// and serial references written here: European, digital, American and
// date-exercise options, cash dividends, sensitivities, the outputs of the
// call, and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "fd_test_support.h"
#include "test_support.h"

using namespace fdtest;

namespace {

// The largest |fd - ref(S)| over the points with S in [lo, hi].
template <class Ref>
double worst(const Result &r, double lo, double hi, Ref &&ref) {
  double w = 0;
  for (size_t i = 0; i < r.v.size(); ++i)
    if (r.s[i] >= lo && r.s[i] <= hi) w = std::max(w, std::fabs(r.v[i] - ref(r.s[i], i)));
  return w;
}

double max_diff(const std::vector<double> &a, const std::vector<double> &b) {
  double w = 0;
  for (size_t i = 0; i < a.size(); ++i) w = std::max(w, std::fabs(a[i] - b[i]));
  return w;
}

// An American put by a Cox-Ross-Rubinstein tree.
double binomial_put(double s, double k, double r, double sigma, double t, int steps) {
  const double dt = t / steps, u = std::exp(sigma * std::sqrt(dt)), d = 1 / u;
  const double p = (std::exp(r * dt) - d) / (u - d), disc = std::exp(-r * dt);
  std::vector<double> v(steps + 1);
  for (int j = 0; j <= steps; ++j) v[j] = std::max(0.0, k - s * std::pow(u, 2 * j - steps));
  for (int i = steps - 1; i >= 0; --i) {
    double node = s * std::pow(u, -i);  // the price at node j of level i, j = 0 first
    for (int j = 0; j <= i; ++j, node *= u * u)
      v[j] = std::max(disc * (p * v[j + 1] + (1 - p) * v[j]), k - node);
  }
  return v[0];
}

TEST(FinFd1D, EuropeanAgainstBlackScholes) {
  // The closed form itself, at the textbook point.
  EXPECT_NEAR(bs(100, 100, 0.05, 0, 0.2, 1, false), 10.4506, 1e-4);
  EXPECT_NEAR(bs(100, 100, 0.05, 0, 0.2, 1, true), 5.5735, 1e-4);
  for (double q : {0.02, 0.0})
    for (int put : {0, 1}) {
      Case c;
      c.q = q;
      c.put = put;
      const Result r = run(c);
      ASSERT_EQ(r.rc, 0);
      EXPECT_LT(worst(r, 50, 200, [&](double s, size_t) { return bs(s, 100, 0.05, q, 0.2, 1, put); }), 1e-3)
          << "put " << put << " q " << q;
      for (int i = 0; i < c.n; ++i)
        EXPECT_NEAR(r.s[i], 20 * std::pow(25.0, (i + 1) / 801.0), 1e-12 * r.s[i]);
    }
}

TEST(FinFd1D, DigitalParities) {
  Case c;
  Result cash[2], asset[2];
  for (int put : {0, 1}) {
    c.put = put;
    c.payoff = 10;
    cash[put] = run(c);
    c.payoff = 11;
    asset[put] = run(c);
    ASSERT_EQ(cash[put].rc, 0);
    ASSERT_EQ(asset[put].rc, 0);
  }
  double w_cash = 0, w_asset = 0, w_ref = 0;
  for (int i = 0; i < c.n; ++i) {
    const double s = cash[0].s[i];
    if (s < 50 || s > 200) continue;
    w_cash = std::max(w_cash, std::fabs(cash[0].v[i] + cash[1].v[i] - std::exp(-0.05)));
    w_asset = std::max(w_asset, std::fabs(asset[0].v[i] + asset[1].v[i] - s * std::exp(-0.02)));
    w_ref = std::max(w_ref, std::fabs(cash[0].v[i] - digital(s, 100, 0.05, 0.02, 0.2, 1, false)));
  }
  EXPECT_LT(w_cash, 1e-4);
  EXPECT_LT(w_asset, 1e-4);
  EXPECT_LT(w_ref, 5e-3);
}

// A mesh of n points on which point n/2 is S = 50 (the range ends chosen so
// that S_min (S_max/S_min)^(1/2 + 1/(2(n+1))) ... lands there).
Case put_at_50() {
  Case c;
  c.k = 50;
  c.r = 0.1;
  c.q = 0;
  c.sigma = 0.4;
  c.expiry = {5.0 / 12};
  c.put = 1;
  c.end_a = 5;
  c.end_b = 5 * std::pow(10.0, 801.0 / 400);
  return c;
}

TEST(FinFd1D, EarlyExercise) {
  // With no dividend yield an American call is worth the European one.
  Case call;
  call.q = 0;
  const Result euro = run(call);
  call.style = 1;
  const Result amer = run(call);
  ASSERT_EQ(euro.rc, 0);
  ASSERT_EQ(amer.rc, 0);
  EXPECT_LT(worst(amer, 50, 200, [&](double, size_t i) { return euro.v[i]; }), 1e-3);

  Case c = put_at_50();
  const Result e = run(c);
  c.style = 1;
  const Result a = run(c);
  c.style = 2;
  c.expiry = {5.0 / 48, 5.0 / 24, 5.0 / 16, 5.0 / 12};
  const Result b = run(c);
  ASSERT_EQ(e.rc, 0);
  ASSERT_EQ(a.rc, 0);
  ASSERT_EQ(b.rc, 0);
  const int at = 399;
  ASSERT_NEAR(a.s[at], 50, 1e-9);
  const double tree = binomial_put(50, 50, 0.1, 0.4, 5.0 / 12, 10000);
  EXPECT_NEAR(tree, 4.28, 0.01);
  EXPECT_NEAR(a.v[at], tree, 5e-3);
  for (int i = 0; i < c.n; ++i) {
    EXPECT_GE(a.v[i], std::max(0.0, 50 - a.s[i]) - 1e-12) << i;
    if (a.s[i] > 20 && a.s[i] < 150) {
      EXPECT_GE(b.v[i], e.v[i] - 1e-9) << i;
      EXPECT_LE(b.v[i], a.v[i] + 1e-9) << i;
    }
  }
  EXPECT_GT(b.v[at], e.v[at] + 1e-3);
  EXPECT_LT(b.v[at], a.v[at] - 1e-3);
}

TEST(FinFd1D, SeveralDatesInOneStepProjectOnce) {
  // A call exercisable on dates (the payoff weight of its boundary does not
  // depend on the number of dates): a second date inside the step of the
  // first changes nothing.
  Case c;
  c.q = 0.08;
  c.style = 2;
  c.n = 200;
  c.steps = 100;
  // With N = 100, 0.499 and 0.4995 in normalised time (dates 0.501 and
  // 0.5005) are both nearest to the step end 0.5.
  c.expiry = {0.501, 1.0};
  const Result one = run(c);
  c.expiry = {0.501, 0.5005, 1.0};
  const Result two = run(c);
  ASSERT_EQ(one.rc, 0);
  ASSERT_EQ(two.rc, 0);
  EXPECT_EQ(max_diff(one.v, two.v), 0.0);
  c.style = 0;
  const Result euro = run(c);
  EXPECT_GT(one.v[100] - euro.v[100], 1e-3);
}

// e^(-r td) E[BS(S_td - D, T - td)] over the lognormal S_td, by the
// trapezoidal rule on 200 points of the normal weight over [-8, 8].
double dividend_reference(double s, double k, double r, double sigma, double td, double d, double t) {
  const int points = 200;
  const double lo = -8, h = 16.0 / (points - 1);
  double sum = 0;
  for (int i = 0; i < points; ++i) {
    const double z = lo + i * h, w = (i == 0 || i == points - 1 ? 0.5 : 1.0) * h * std::exp(-z * z / 2);
    const double st = s * std::exp((r - sigma * sigma / 2) * td + sigma * std::sqrt(td) * z);
    sum += w * (st > d ? bs(st - d, k, r, 0, sigma, t - td, false) : 0.0);
  }
  return std::exp(-r * td) * sum / std::sqrt(2 * M_PI);
}

TEST(FinFd1D, CashDividends) {
  // On a small mesh: a dividend of 0 changes nothing, and any order of the
  // inputs is applied in time order.
  Case c;
  c.q = 0;
  c.n = 200;
  c.steps = 100;
  const Result none = run(c);
  ASSERT_EQ(none.rc, 0);
  c.div_time = {0.5};
  c.div_amount = {0.0};
  const Result zero = run(c);
  ASSERT_EQ(zero.rc, 0);
  EXPECT_LT(max_diff(zero.v, none.v), 1e-13);
  c.div_time = {0.25, 0.75};
  c.div_amount = {1.0, 2.0};
  const Result ordered = run(c);
  c.div_time = {0.75, 0.25};
  c.div_amount = {2.0, 1.0};
  const Result reversed = run(c);
  c.div_amount = {1.0, 2.0};
  const Result swapped = run(c);
  ASSERT_EQ(ordered.rc, 0);
  EXPECT_EQ(max_diff(ordered.v, reversed.v), 0.0);
  EXPECT_GT(max_diff(ordered.v, swapped.v), 1e-3);

  // On the full mesh: one dividend against the quadrature.
  c.n = 800;
  c.steps = 400;
  c.div_time = {0.5};
  c.div_amount = {3.0};
  const Result one = run(c);
  ASSERT_EQ(one.rc, 0);
  EXPECT_LT(worst(one, 70, 150,
                  [](double s, size_t) { return dividend_reference(s, 100, 0.05, 0.2, 0.5, 3.0, 1.0); }),
            5e-3);

  // A dividend at the horizon: the call on S_T - D, the call of strike K + D.
  c.div_time = {1.0};
  c.div_amount = {2.0};
  const Result at_t = run(c);
  ASSERT_EQ(at_t.rc, 0);
  EXPECT_LT(worst(at_t, 50, 200, [](double s, size_t) { return bs(s, 102, 0.05, 0, 0.2, 1, false); }), 2e-3);
}

TEST(FinFd1D, Sensitivities) {
  for (int put : {0, 1}) {
    Case c;
    c.put = put;
    c.sens = 1;
    const Result r = run(c);
    ASSERT_EQ(r.rc, 0);
    for (int i = 0; i < c.n; ++i) {
      const double s = r.s[i];
      if (s < 80 || s > 125) continue;
      const Greeks g = bs_greeks(s, 100, 0.05, 0.02, 0.2, 1, put);
      EXPECT_NEAR(r.delta[i], g.delta, 1e-3) << s;
      EXPECT_NEAR(r.gamma[i], g.gamma, 1e-3 * std::fabs(g.gamma)) << s;
      EXPECT_NEAR(r.vega[i], g.vega, 1e-2 * std::fabs(g.vega)) << s;
      EXPECT_NEAR(r.rho[i], g.rho, 1e-2 * std::fabs(g.rho)) << s;
      EXPECT_EQ(r.theta[i] > 0, g.theta > 0) << s;
      EXPECT_NEAR(r.theta[i], g.theta, 1e-2 * std::fabs(g.theta)) << s;
    }
  }
}

// The outputs and inputs of the call on a smaller mesh.
Case small() {
  Case c;
  c.n = 200;
  c.steps = 100;
  return c;
}

TEST(FinFd1D, OutputsAndInputsOfTheCall) {
  Case c = small();
  c.distributed = true;
  const Result d = run(c);
  ASSERT_EQ(d.rc, 0);
  EXPECT_GT(d.tol, 0);
  EXPECT_LE(d.tol, 1e-8);
  EXPECT_GT(d.iterations, c.steps);

  // Float results: the double values converted, and the outputs in float.
  c.type = KOV_TYPE_REAL4;
  const Result f = run(c);
  ASSERT_EQ(f.rc, 0);
  for (int i = 0; i < c.n; ++i) EXPECT_EQ(f.v[i], double(float(d.v[i]))) << i;
  EXPECT_EQ(f.iterations, d.iterations);
  EXPECT_EQ(f.tol, double(float(d.tol)));

  // The range ends in either order; other inputs on the other processes.
  c.type = KOV_TYPE_REAL8;
  std::swap(c.end_a, c.end_b);
  if (kovtest::world_rank() != 0) {
    c.k = 90;
    c.sigma = 0.3;
    c.expiry = {2.0};
    c.tol = 1e-3;
  }
  const Result other = run(c);
  ASSERT_EQ(other.rc, 0);
  EXPECT_EQ(max_diff(other.v, d.v), 0.0);
  EXPECT_EQ(other.iterations, d.iterations);

  // A tolerance at or below 0 or NaN selects 1e-8, a limit of 0 10000.
  Case def = small();
  const Result base = run(def);
  for (double tol : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    def.tol = tol;
    def.limit = 0;
    const Result r = run(def);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(max_diff(r.v, base.v), 0.0);
    EXPECT_EQ(r.iterations, base.iterations);
  }
  // A limit too small for the solves: a computational failure.
  def.tol = 1e-8;
  def.limit = 2;
  EXPECT_EQ(run(def).rc, KOV_ERR_INTERNAL);
}

struct Refusal {
  const char *what;
  void (*spoil)(Case &);
  int code, position;
};

TEST(FinFd1D, Refusals) {
  const Refusal table[] = {
      {"strike 0", [](Case &c) { c.k = 0; }, 38, 1},
      {"rate NaN", [](Case &c) { c.r = std::nan(""); }, 38, 2},
      {"negative yield", [](Case &c) { c.q = -0.01; }, 38, 3},
      {"volatility 0", [](Case &c) { c.sigma = 0; }, 38, 4},
      {"integer values", [](Case &c) { c.type = KOV_TYPE_INT4; }, 12, 20},
      {"expiry 0", [](Case &c) { c.expiry = {0.5, 0.0}; }, 38, 5},
      {"no expiry", [](Case &c) { c.expiry.clear(); }, 38, 6},
      {"dividend at 0", [](Case &c) { c.div_time = {0.0}, c.div_amount = {1.0}; }, 38, 7},
      {"dividend after T", [](Case &c) { c.div_time = {1.5}, c.div_amount = {1.0}; }, 38, 7},
      {"negative amount", [](Case &c) { c.div_time = {0.5}, c.div_amount = {-1.0}; }, 38, 9},
      {"payoff 12", [](Case &c) { c.payoff = 12; }, 101, 10},
      {"payoff 22", [](Case &c) { c.payoff = 22; }, 101, 10},
      {"call or put 2", [](Case &c) { c.put = 2; }, 38, 11},
      {"style 3", [](Case &c) { c.style = 3; }, 38, 12},
      {"equal range ends", [](Case &c) { c.end_a = c.end_b; }, 38, 14},
      {"range end 0", [](Case &c) { c.end_b = 0; }, 38, 15},
      {"odd n", [](Case &c) { c.n = 801; }, 104, 16},
      {"no steps", [](Case &c) { c.steps = 0; }, 38, 17},
      {"asset prices of another extent", [](Case &c) { c.prices_extent = 21; }, 14, 21},
  };
  for (const Refusal &t : table) {
    Case c;
    c.n = 20;
    c.steps = 4;
    t.spoil(c);
    expect_refused(c, false, t.code, t.position, t.what);
  }
  // The same refusal at level 0 prints nothing.
  Case c;
  c.n = 21;
  kovtest::Capture err;
  EXPECT_EQ(run(c).rc, 104);
  EXPECT_EQ(err.text(), "");
}

}  // namespace
