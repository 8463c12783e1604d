// The finite-difference pricer: the American put on an n x N mesh against
// a serial Crank-Nicolson march for the European put on the same mesh
// (LAPACK dgtsv per step, on rank 0), and a call with one cash dividend
// against the same call without it. Prices are checked against closed
// forms before any time is printed.
#include <mpi.h>

#include <cmath>
#include <vector>

#include <kov/kov-c.h>

#include "bench_report.h"

extern "C" void dgtsv_(const int *n, const int *nrhs, double *dl, double *d, double *du, double *b, const int *ldb,
                       int *info);

namespace {

const char *kUsage = "usage: fin_fd [n=800] [N=400] [repeats=5] [n of the dividend runs=10000]";

constexpr double kStrike = 100, kRate = 0.05, kSigma = 0.2, kT = 1, kLow = 20, kHigh = 500;

double cdf(double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); }

double bs(double s, double k, double t, bool put) {
  const double d1 = (std::log(s / k) + (kRate + kSigma * kSigma / 2) * t) / (kSigma * std::sqrt(t)),
               d2 = d1 - kSigma * std::sqrt(t);
  return put ? k * std::exp(-kRate * t) * cdf(-d2) - s * cdf(-d1) : s * cdf(d1) - k * std::exp(-kRate * t) * cdf(d2);
}

// One pricing; the values and asset prices on every process.
struct Priced {
  int rc;
  std::vector<double> v, s;
};

Priced price(int n, int steps, int style, int put, double div_time, double div_amount) {
  KOV_array_t v = nullptr, s = nullptr;
  KOV_boolean_t local[1] = {1};
  KOV_declare(&v, 1, &n, KOV_TYPE_REAL8, local, KOV_USE_MALLOC);
  KOV_declare(&s, 1, &n, KOV_TYPE_REAL8, local, KOV_USE_MALLOC);
  double expiry = kT, tol = 1e-8;
  int limit = 10000;
  const int nd = div_amount > 0 ? 1 : 0;
  Priced p;
  p.rc = KOV_fin_fd_1D(kStrike, kRate, 0, kSigma, &expiry, 1, &div_time, nd, &div_amount, 0, put, style, 0, kLow,
                       kHigh, n, steps, &tol, &limit, &v, &s, &v, &v, &v, &v, &v);
  p.v.resize(n);
  p.s.resize(n);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank == 0) {
    double *dv = nullptr, *ds = nullptr;
    KOV_get_attribute(v, KOV_SGRID_ADDR, 0, &dv);
    KOV_get_attribute(s, KOV_SGRID_ADDR, 0, &ds);
    p.v.assign(dv, dv + n);
    p.s.assign(ds, ds + n);
  }
  MPI_Bcast(p.v.data(), n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  MPI_Bcast(p.s.data(), n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  KOV_free(&v);
  KOV_free(&s);
  return p;
}

// The European put by Crank-Nicolson in ln S on the same interior points,
// one dgtsv per step.
std::vector<double> serial_put(int n, int steps) {
  const double x0 = std::log(kLow), dx = (std::log(kHigh) - x0) / (n + 1), dt = kT / steps;
  const double a = kSigma * kSigma / 2 / (dx * dx), c = (kRate - kSigma * kSigma / 2) / (2 * dx);
  const double lo = a - c, mid = -2 * a - kRate, up = a + c;  // L V = lo V(i-1) + mid V(i) + up V(i+1)
  std::vector<double> v(n), b(n), dl(n - 1), d(n), du(n - 1);
  for (int i = 0; i < n; ++i) v[i] = std::max(0.0, kStrike - std::exp(x0 + (i + 1) * dx));
  auto left = [&](double tau) { return kStrike * std::exp(-kRate * tau) - kLow; };
  for (int k = 1; k <= steps; ++k) {
    const double t0 = (k - 1) * dt, t1 = k * dt;
    for (int i = 0; i < n; ++i) {
      const double vl = i > 0 ? v[i - 1] : left(t0), vr = i + 1 < n ? v[i + 1] : 0.0;
      b[i] = v[i] + dt / 2 * (lo * vl + mid * v[i] + up * vr);
    }
    b[0] += dt / 2 * lo * left(t1);
    for (int i = 0; i < n; ++i) d[i] = 1 - dt / 2 * mid;
    for (int i = 0; i + 1 < n; ++i) {
      dl[i] = -dt / 2 * lo;
      du[i] = -dt / 2 * up;
    }
    int one = 1, info = 0;
    dgtsv_(&n, &one, dl.data(), d.data(), du.data(), b.data(), &n, &info);
    v.swap(b);
  }
  return v;
}

// e^(-r td) E[call(S_td - D, T - td)] over the lognormal S_td: the
// trapezoidal rule on 200 points of the normal weight over [-8, 8].
double dividend_call(double s, double td, double d) {
  const int points = 200;
  const double h = 16.0 / (points - 1);
  double sum = 0;
  for (int i = 0; i < points; ++i) {
    const double z = -8 + i * h, w = (i == 0 || i == points - 1 ? 0.5 : 1.0) * h * std::exp(-z * z / 2);
    const double st = s * std::exp((kRate - kSigma * kSigma / 2) * td + kSigma * std::sqrt(td) * z);
    sum += st > d ? w * bs(st - d, kStrike, kT - td, false) : 0.0;
  }
  return std::exp(-kRate * td) * sum / std::sqrt(2 * M_PI);
}

template <class F>
double timed(int repeats, F &&f) {
  f();  // warm-up
  MPI_Barrier(MPI_COMM_WORLD);
  const double t0 = MPI_Wtime();
  for (int r = 0; r < repeats; ++r) f();
  double t = (MPI_Wtime() - t0) / repeats;
  MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return t;
}

// The largest |v - ref(S)| over S in [50, 200].
template <class Ref>
double worst(const Priced &p, Ref &&ref) {
  double w = 0;
  for (size_t i = 0; i < p.v.size(); ++i)
    if (p.s[i] >= 50 && p.s[i] <= 200) w = std::max(w, std::fabs(p.v[i] - ref(p.s[i])));
  return w;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, kUsage);
  const int n = int(args.get(1, 800, 2, 1 << 20)) & ~1, steps = int(args.get(2, 400, 1, 1 << 20));
  const int repeats = int(args.get(3, 5, 1, 1000)), n_div = int(args.get(4, 10000, 2, 1 << 22)) & ~1;
  int rank = 0, procs = 1;
  if (const int status = bench::start(args, rank, procs)) return status;
  bench::Report report("fin_fd");
  // The prices' accuracy on the default mesh, and a looser one on the tiny
  // meshes of the test runs.
  const double accuracy = n >= 800 && steps >= 400 ? 1e-3 : 2e-2;

  // The American put and the peer's European put on the same mesh.
  Priced amer, euro;
  std::vector<double> peer;
  const double t_amer = timed(repeats, [&] { amer = price(n, steps, 1, 1, 0, 0); });
  euro = price(n, steps, 0, 1, 0, 0);
  double t_peer = 0;
  if (rank == 0) {
    t_peer = MPI_Wtime();
    for (int r = 0; r < repeats; ++r) peer = serial_put(n, steps);
    t_peer = (MPI_Wtime() - t_peer) / repeats;
  }
  MPI_Bcast(&t_peer, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  peer.resize(n);
  MPI_Bcast(peer.data(), n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  if (report.corrupt()) amer.v[n / 2] += 1, euro.v[n / 2] += 1;
  report.check(amer.rc == 0 && euro.rc == 0, "the put pricings return 0");
  report.check(worst(euro, [](double s) { return bs(s, kStrike, kT, true); }) < accuracy,
               "the European put against Black-Scholes");
  Priced peer_p{0, peer, euro.s};
  report.check(worst(peer_p, [](double s) { return bs(s, kStrike, kT, true); }) < 20 * accuracy,
               "the serial put against Black-Scholes");
  bool bounded = true;
  for (int i = 0; i < n; ++i)
    bounded = bounded && amer.v[i] >= std::max(0.0, kStrike - amer.s[i]) - 1e-12 && amer.v[i] >= euro.v[i] - 1e-9;
  report.check(bounded, "the American put lies above its payoff and the European put");
  report.line({bench::fmt("American put, n %d, N %d, %d processes", n, steps, procs), "KOV_fin_fd_1D", t_amer,
               "serial Crank-Nicolson European put (dgtsv)", t_peer, "mesh points x steps", double(n) * steps});

  // One cash dividend against none on a fine mesh.
  Priced with, without;
  const double t_with = timed(repeats, [&] { with = price(n_div, steps, 0, 0, 0.5, 3.0); });
  const double t_without = timed(repeats, [&] { without = price(n_div, steps, 0, 0, 0, 0); });
  if (report.corrupt()) with.v[n_div / 2] += 1;
  report.check(with.rc == 0 && without.rc == 0, "the call pricings return 0");
  report.check(worst(without, [](double s) { return bs(s, kStrike, kT, false); }) < accuracy,
               "the call against Black-Scholes");
  report.check(worst(with, [](double s) { return dividend_call(s, 0.5, 3.0); }) < 5 * accuracy,
               "the dividend call against its quadrature");
  report.line({bench::fmt("call with one cash dividend, n %d, N %d, %d processes", n_div, steps, procs),
               "KOV_fin_fd_1D", t_with, "the same call without dividend", t_without, "mesh points x steps",
               double(n_div) * steps});
  const int status = report.finish();
  KOV_exit();
  return status;
}
