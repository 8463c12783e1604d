/*
 * Prices one case through the one- or two-coordinate entry and hands the results back as doubles
 * on every process, next to closed-form values to compare with. run declares seven result arrays,
 * makes the call, gathers the arrays that were filled and frees all seven. expect_refused wraps
 * run to check a return code and the captured error report. Declaring, copying and broadcasting
 * involve all processes, so each must call with the same case. The closed forms share one
 * computation of d1 and d2.
 */
#include "fd_test_support.h"

#include <gtest/gtest.h>

#include <string>

#include "test_support.h"

namespace fdtest {

namespace {

// A result array of the case's type and extent n: held whole by process 0,
// or spread over all processes.
KOV_array_t declare(const Case &c, int n) {
  KOV_array_t a = nullptr;
  // A flag of 1 keeps the axis whole on one process, 0 spreads it.
  KOV_boolean_t local[1] = {c.distributed ? 0 : 1};
  EXPECT_EQ(KOV_declare(&a, 1, &n, static_cast<KOV_data_type>(c.type), local, KOV_USE_MALLOC), 0);
  return a;
}

// The values of an array as doubles on every process.
std::vector<double> fetch(KOV_array_t a, int n, int type, bool distributed) {
  std::vector<double> out(n);
  KOV_array_t whole = a;
  // The copy into a whole array puts all n values on process 0, the only one that reads memory
  // below.
  if (distributed) {
    KOV_boolean_t local[1] = {1};
    KOV_declare(&whole, 1, &n, static_cast<KOV_data_type>(type), local, KOV_USE_MALLOC);
    EXPECT_EQ(KOV_copy_array(a, whole), 0);
  }
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) {
    void *data = nullptr;
    KOV_get_attribute(whole, KOV_SGRID_ADDR, 0, &data);
    for (int i = 0; i < n; ++i)
      out[i] = type == KOV_TYPE_REAL4 ? double(static_cast<float *>(data)[i]) : static_cast<double *>(data)[i];
  }
  MPI_Bcast(out.data(), n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  // Without distribution whole is the caller's own handle, which run frees later; only the
  // temporary is freed here.
  if (distributed) KOV_free(&whole);
  return out;
}

}  // namespace

Result run(const Case &c, bool two_coordinates) {
  Case w = c;  // the entry overwrites its inputs with rank 0's
  Result res;
  KOV_array_t a[7];
  // Only the second array, the asset prices, can get another extent: with n 800 and prices_extent
  // 50 it has 50 entries and the other six 800.
  for (auto &h : a) h = declare(w, &h == &a[1] && w.prices_extent ? w.prices_extent : w.n);
  // The single-precision copies are locals of run because the untyped pointers below must stay
  // valid through the call.
  std::vector<float> fexp(w.expiry.begin(), w.expiry.end()), fdt(w.div_time.begin(), w.div_time.end()),
      fda(w.div_amount.begin(), w.div_amount.end()), fs(w.sample.begin(), w.sample.end());
  float fa[2] = {float(w.corner_a[0]), float(w.corner_a[1])}, fb[2] = {float(w.corner_b[0]), float(w.corner_b[1])};
  const bool single = w.type == KOV_TYPE_REAL4;
  float ftol = float(w.tol);
  void *expiry = single ? (void *)fexp.data() : (void *)w.expiry.data();
  void *dt = single ? (void *)fdt.data() : (void *)w.div_time.data();
  void *da = single ? (void *)fda.data() : (void *)w.div_amount.data();
  void *tol = single ? (void *)&ftol : (void *)&w.tol;
  // The limit goes in as the largest iteration count and is read back as the count used.
  int limit = w.limit;
  const int nd = int(w.div_time.size());
  if (!two_coordinates) {
    res.rc = KOV_fin_fd_1D(w.k, w.r, w.q, w.sigma, expiry, int(w.expiry.size()), dt, nd, da, w.payoff, w.put,
                           w.style, w.sens, w.end_a, w.end_b, w.n, w.steps, tol, &limit, &a[0], &a[1], &a[2],
                           &a[3], &a[4], &a[5], &a[6]);
  } else {
    int points[2] = {w.n, w.m};
    void *sample = single ? (void *)fs.data() : (void *)w.sample.data();
    void *ca = single ? (void *)fa : (void *)w.corner_a, *cb = single ? (void *)fb : (void *)w.corner_b;
    res.rc = KOV_fin_fd_2D(w.k, w.r, w.q, w.sigma, expiry, int(w.expiry.size()), dt, nd, da, sample,
                           int(w.sample.size()), w.payoff, w.put, w.style, w.sens, ca, cb, points, w.steps, tol,
                           &limit, &a[0], &a[1], &a[2], &a[3], &a[4], &a[5], &a[6]);
  }
  // The entry writes the tolerance through the pointer it got, so for real4 the result is in ftol
  // and w.tol still has the input.
  res.tol = single ? double(ftol) : w.tol;
  res.iterations = limit;
  if (res.rc == 0) {
    std::vector<double> *out[7] = {&res.v, &res.s, &res.delta, &res.gamma, &res.theta, &res.vega, &res.rho};
    // Without sensitivities only values and prices are fetched, and the other five vectors stay
    // empty. After a failed call all seven are empty.
    const int kept = w.sens ? 7 : 2;
    for (int i = 0; i < kept; ++i) *out[i] = fetch(a[i], w.n, w.type, w.distributed);
  }
  for (auto &h : a) KOV_free(&h);
  return res;
}

void expect_refused(const Case &c, bool two_coordinates, int code, int position, const char *what) {
  KOV_set_safety(2);
  kovtest::Capture err;
  const Result r = run(c, two_coordinates);
  const std::string text = err.text();
  KOV_set_safety(0);
  int low = r.rc, high = r.rc;
  // Equal minimum and maximum prove that all processes returned the same code, even where the
  // check of r.rc fails on one of them.
  MPI_Allreduce(MPI_IN_PLACE, &low, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &high, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(r.rc, code) << what;
  EXPECT_EQ(low, high) << what;
  EXPECT_NE(text.find("KOV_fin_vanilla_fd"), std::string::npos) << what << ": " << text;
  EXPECT_NE(text.find("arguments " + std::to_string(position)), std::string::npos) << what << ": " << text;
}

// erfc keeps its relative accuracy far out in the left tail, where 1 + erf would cancel.
double norm_cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

namespace {
struct D {
  double d1, d2;
};
// Needs s, k, sigma and t above 0. With s = k = 100, r = 0.05, q = 0.02, sigma = 0.2 and t = 1, d1
// = (0.03 + 0.02) / 0.2 = 0.25 and d2 = 0.05.
D ds(double s, double k, double r, double q, double sigma, double t) {
  const double d1 = (std::log(s / k) + (r - q + sigma * sigma / 2) * t) / (sigma * std::sqrt(t));
  return {d1, d1 - sigma * std::sqrt(t)};
}
double npdf(double x) { return std::exp(-x * x / 2) / std::sqrt(2 * M_PI); }
}  // namespace

double bs(double s, double k, double r, double q, double sigma, double t, bool put) {
  const D d = ds(s, k, r, q, sigma, t);
  if (put) return k * std::exp(-r * t) * norm_cdf(-d.d2) - s * std::exp(-q * t) * norm_cdf(-d.d1);
  return s * std::exp(-q * t) * norm_cdf(d.d1) - k * std::exp(-r * t) * norm_cdf(d.d2);
}

double digital(double s, double k, double r, double q, double sigma, double t, bool put) {
  const D d = ds(s, k, r, q, sigma, t);
  return std::exp(-r * t) * norm_cdf(put ? -d.d2 : d.d2);
}

// A call is this less k times the digital call; for a put the two change places.
double asset_digital(double s, double k, double r, double q, double sigma, double t, bool put) {
  const D d = ds(s, k, r, q, sigma, t);
  return s * std::exp(-q * t) * norm_cdf(put ? -d.d1 : d.d1);
}

Greeks bs_greeks(double s, double k, double r, double q, double sigma, double t, bool put) {
  const D d = ds(s, k, r, q, sigma, t);
  const double eq = std::exp(-q * t), er = std::exp(-r * t), rt = std::sqrt(t);
  // Gamma and vega are the same for put and call, since by parity the two differ by terms linear
  // in s and free of sigma.
  Greeks g;
  g.gamma = eq * npdf(d.d1) / (s * sigma * rt);
  g.vega = s * eq * npdf(d.d1) * rt;
  if (!put) {
    g.delta = eq * norm_cdf(d.d1);
    g.rho = k * t * er * norm_cdf(d.d2);
    // Theta is the change with calendar time, the negative of the derivative in t.
    g.theta = -s * eq * npdf(d.d1) * sigma / (2 * rt) - r * k * er * norm_cdf(d.d2) + q * s * eq * norm_cdf(d.d1);
  } else {
    g.delta = -eq * norm_cdf(-d.d1);
    g.rho = -k * t * er * norm_cdf(-d.d2);
    g.theta = -s * eq * npdf(d.d1) * sigma / (2 * rt) + r * k * er * norm_cdf(-d.d2) - q * s * eq * norm_cdf(-d.d1);
  }
  return g;
}

}  // namespace fdtest
