// The average-rate pricer through its public entry: calls and puts on the
// average of the asset price at the sampling dates against a Monte Carlo
// written here (geometric-average control variate), a sampling date at the
// horizon, more processes than mesh lines, the outputs and the refusals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "fd_test_support.h"
#include "test_support.h"

using namespace fdtest;

namespace {

struct Estimate {
  double mean, error;  // price and its standard error
};

// Discounted E[(A - K)+] (or the put) for the arithmetic average A of the
// prices at the dates, by 10^6 paths shared out over the processes, with
// the geometric average's closed form as control variate.
Estimate monte_carlo(double s0, double k, double r, double q, double sigma, const std::vector<double> &dates,
                     bool put) {
  const long paths = 1000000;
  const int m = int(dates.size()), rank = kovtest::world_rank(), procs = kovtest::world_size();
  // The geometric average is lognormal: its log's mean and variance.
  double mu = std::log(s0), var = 0;
  for (int i = 0; i < m; ++i) {
    mu += (r - q - sigma * sigma / 2) * dates[i] / m;
    for (int j = 0; j < m; ++j) var += sigma * sigma * std::min(dates[i], dates[j]) / (double(m) * m);
  }
  const double sd = std::sqrt(var), d2 = (mu - std::log(k)) / sd, d1 = d2 + sd, fwd = std::exp(mu + var / 2);
  const double t = dates.back(), disc = std::exp(-r * t);
  const double geo = disc * (put ? k * norm_cdf(-d2) - fwd * norm_cdf(-d1) : fwd * norm_cdf(d1) - k * norm_cdf(d2));
  std::mt19937_64 gen(12345 + 7919 * rank);
  std::normal_distribution<double> z;
  double sums[5] = {0, 0, 0, 0, 0};  // x, y, xx, yy, xy
  for (long p = rank; p < paths; p += procs) {
    double ls = std::log(s0), prev = 0, arith = 0, lg = 0;
    for (int i = 0; i < m; ++i) {
      const double dt = dates[i] - prev;
      prev = dates[i];
      ls += (r - q - sigma * sigma / 2) * dt + sigma * std::sqrt(dt) * z(gen);
      arith += std::exp(ls) / m;
      lg += ls / m;
    }
    const double x = disc * std::max(0.0, put ? k - arith : arith - k);
    const double y = disc * std::max(0.0, put ? k - std::exp(lg) : std::exp(lg) - k);
    sums[0] += x;
    sums[1] += y;
    sums[2] += x * x;
    sums[3] += y * y;
    sums[4] += x * y;
  }
  MPI_Allreduce(MPI_IN_PLACE, sums, 5, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  const double n = double(paths), mx = sums[0] / n, my = sums[1] / n;
  const double vx = sums[2] / n - mx * mx, vy = sums[3] / n - my * my, cxy = sums[4] / n - mx * my;
  const double beta = cxy / vy;
  return {mx - beta * (my - geo), std::sqrt(std::max(0.0, vx - beta * cxy) / n)};
}

// A mesh on which point 67 of 200 is S = 100: 50 * 8^(67/201).
Case average_case(const std::vector<double> &dates, int put) {
  Case c;
  c.payoff = 22;
  c.put = put;
  c.sample = dates;
  c.corner_a[0] = 50;
  c.corner_b[0] = 400;
  c.corner_a[1] = 30;
  c.corner_b[1] = 500;
  c.n = 200;
  c.m = 120;
  c.steps = 200;
  return c;
}

TEST(FinFd2D, AgainstMonteCarlo) {
  const std::vector<double> inside = {0.2, 0.4, 0.6, 0.8}, at_horizon = {0.25, 0.5, 0.75, 1.0};
  for (const auto *dates : {&inside, &at_horizon})
    for (int put : {0, 1}) {
      Case c = average_case(*dates, put);
      c.expiry = {dates->back()};
      const Result r = run(c, true);
      ASSERT_EQ(r.rc, 0);
      ASSERT_NEAR(r.s[66], 100, 1e-9);
      const Estimate mc = monte_carlo(100, 100, c.r, c.q, c.sigma, *dates, put);
      EXPECT_NEAR(r.v[66], mc.mean, 3 * mc.error + 0.005 * mc.mean) << "put " << put;
    }
}

TEST(FinFd2D, DatesActAtTheirOwnTime) {
  // Sampling dates on step ends act on the solution of that step: halving
  // the time step changes the price by far less than the 0.5 % a date
  // applied one step late costs at N = 200.
  const std::vector<double> dates = {0.25, 0.5, 0.75, 1.0};
  Case c = average_case(dates, 0);
  const Result coarse = run(c, true);
  c.steps = 400;
  const Result fine = run(c, true);
  ASSERT_EQ(coarse.rc, 0);
  ASSERT_EQ(fine.rc, 0);
  EXPECT_NEAR(coarse.v[66], fine.v[66], 5e-4 * fine.v[66]);
}

TEST(FinFd2D, RateEqualToYield) {
  // The moments of the average at r = q (and next to it) stay finite.
  const std::vector<double> dates = {0.25, 0.5, 0.75, 1.0};
  for (double q : {0.05, 0.05 - 1e-12}) {
    Case c = average_case(dates, 0);
    c.q = q;
    const Result r = run(c, true);
    ASSERT_EQ(r.rc, 0);
    const Estimate mc = monte_carlo(100, 100, c.r, q, c.sigma, dates, false);
    EXPECT_NEAR(r.v[66], mc.mean, 3 * mc.error + 0.005 * mc.mean) << q;
  }
}

TEST(FinFd2D, FewerLinesThanProcesses) {
  // m = 1: three lines, so at 4 and 6 processes some hold none; every
  // process still returns the whole result.
  const std::vector<double> dates = {0.5, 1.0};
  Case c = average_case(dates, 0);
  c.m = 1;
  c.corner_a[1] = 50;
  c.corner_b[1] = 200;
  c.distributed = true;
  const Result r = run(c, true);
  ASSERT_EQ(r.rc, 0);
  const Estimate mc = monte_carlo(100, 100, c.r, c.q, c.sigma, dates, false);
  EXPECT_NEAR(r.v[66], mc.mean, 0.25 * mc.mean);
  for (double v : r.v) EXPECT_TRUE(std::isfinite(v) && v >= 0);
}

TEST(FinFd2D, SensitivitiesAndOutputs) {
  const std::vector<double> dates = {0.25, 0.5, 0.75, 1.0};
  Case c = average_case(dates, 0);
  c.sens = 1;
  c.type = KOV_TYPE_REAL4;
  const Result r = run(c, true);
  ASSERT_EQ(r.rc, 0);
  EXPECT_GT(r.iterations, c.steps * (c.m + 2));
  EXPECT_GT(r.tol, 0);
  EXPECT_LE(r.tol, 1e-8);
  // An average-rate call: delta in (0, 1), positive gamma near the money,
  // time decay, and value rising with volatility and rate.
  const int at = 66;
  EXPECT_GT(r.delta[at], 0.3);
  EXPECT_LT(r.delta[at], 0.8);
  EXPECT_GT(r.gamma[at], 0);
  EXPECT_LT(r.theta[at], 0);
  EXPECT_GT(r.vega[at], 0);
  EXPECT_GT(r.rho[at], 0);
  // Vega against the difference of two pricings 0.01 apart.
  Case lo = average_case(dates, 0), hi = lo;
  lo.sigma -= 0.005;
  hi.sigma += 0.005;
  const double diff = (run(hi, true).v[at] - run(lo, true).v[at]) / 0.01;
  EXPECT_NEAR(r.vega[at], diff, 0.02 * diff);
}

struct Refusal {
  const char *what;
  void (*spoil)(Case &);
  int code, position;
};

TEST(FinFd2D, Refusals) {
  const Refusal table[] = {
      {"integer values", [](Case &c) { c.type = KOV_TYPE_INT8; }, 12, 22},
      {"no sampling date", [](Case &c) { c.sample.clear(); }, 38, 11},
      {"sampling date after T", [](Case &c) { c.sample = {0.5, 1.5}; }, 38, 10},
      {"second corner 0", [](Case &c) { c.corner_b[1] = 0; }, 38, 17},
      {"equal asset ends", [](Case &c) { c.corner_a[0] = c.corner_b[0]; }, 38, 16},
      {"call or put 3", [](Case &c) { c.put = 3; }, 38, 13},
      {"payoff 0", [](Case &c) { c.payoff = 0; }, 101, 12},
      {"style -1", [](Case &c) { c.style = -1; }, 38, 14},
      {"odd n", [](Case &c) { c.n = 21; }, 104, 18},
      {"m = 0", [](Case &c) { c.m = 0; }, 104, 18},
      {"no steps", [](Case &c) { c.steps = 0; }, 38, 19},
  };
  for (const Refusal &t : table) {
    Case c = average_case({0.5, 1.0}, 0);
    c.n = 20;
    c.m = 4;
    c.steps = 4;
    t.spoil(c);
    expect_refused(c, true, t.code, t.position, t.what);
  }
}

}  // namespace
