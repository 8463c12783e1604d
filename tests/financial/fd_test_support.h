// Shared by the pricing tests: one call of either entry on result arrays
// held whole by process 0 (so the copies out of the work arrays change
// layout), the results broadcast to every process, and the closed forms
// the tests compare with.
#pragma once

#include <mpi.h>

#include <cmath>
#include <vector>

#include <kov/kov-c.h>

namespace fdtest {

struct Case {
  double k = 100, r = 0.05, q = 0.02, sigma = 0.2;
  std::vector<double> expiry = {1.0}, div_time, div_amount, sample;
  int payoff = 0, put = 0, style = 0, sens = 0;
  double end_a = 20, end_b = 500;          // one-coordinate range
  double corner_a[2] = {0, 0}, corner_b[2] = {0, 0};  // two-coordinate mesh
  int n = 800, m = 0, steps = 400;
  double tol = 1e-8;
  int limit = 10000;
  int type = KOV_TYPE_REAL8;
  bool distributed = false;  // result arrays spread instead of held by process 0
  int prices_extent = 0;     // of the asset-price array when not 0 (else n)
};

struct Result {
  int rc = -1;
  double tol = 0;
  int iterations = 0;
  std::vector<double> v, s, delta, gamma, theta, vega, rho;
};

Result run(const Case &c, bool two_coordinates = false);

// Runs c at safety level 2 and expects the code on every process, and a
// report under the entry's routine name naming the argument position.
void expect_refused(const Case &c, bool two_coordinates, int code, int position, const char *what);

// Black-Scholes with a dividend yield.
double norm_cdf(double x);
double bs(double s, double k, double r, double q, double sigma, double t, bool put);
double digital(double s, double k, double r, double q, double sigma, double t, bool put);
double asset_digital(double s, double k, double r, double q, double sigma, double t, bool put);

struct Greeks {
  double delta, gamma, theta, vega, rho;
};
Greeks bs_greeks(double s, double k, double r, double q, double sigma, double t, bool put);

}  // namespace fdtest
