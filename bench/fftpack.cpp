// The FFTPACK-form layer against FFTW called directly on the same buffer:
// zfftf_ against fftw_execute_dft of an in-place plan, made with
// FFTW_MEASURE and, for the layer's own rigour, with FFTW_ESTIMATE; dfftf_
// against fftw_execute_r2r of in-place R2HC plans of both rigours (the
// layer adds one reordering pass into FFTPACK's order); dtrans_ against
// OpenBLAS's transposing copy domatcopy. Each result is checked against
// its peer's (the transposes against the closed form) before any time is
// printed. One process.
//
// Complex lengths 2^10, 2^(L-4), 2^L and 105 * 2^(L-10); real lengths
// 2^(L-4) and 2^L; an E x E transpose. Rates: 5 n log2 n flops per
// complex transform, 2.5 n log2 n per real one, 16 E^2 bytes moved per
// transpose.
//
// usage: mpiexec -n 1 fftpack [repetitions] [L (log2 of the largest length)] [E]
#include <mpi.h>
#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_fftpack.h"

extern "C" void domatcopy_(const char *order, const char *trans, const int *rows, const int *cols,
                           const double *alpha, const double *a, const int *lda, double *b,
                           const int *ldb, size_t, size_t);

namespace {

using bench::best_of;

// Transforms of a large length take long enough to time one at a time;
// small ones are repeated within a run.
long inner_calls(long n) { return n >= (1L << 16) ? 1 : (1L << 16) / n; }

double value(long i) { return std::sin(0.37 * static_cast<double>(i)) + 0.1 * static_cast<double>(i % 7); }

// FFTW's planner takes measured plans, once made, as wisdom for later
// estimated ones of the same problem: every case makes its table and its
// estimated plan before any case measures (estimated() for all, then
// measured() for all).
struct ComplexCase {
  int n;
  fftw_complex *x;
  std::vector<KOV_cmpx16> area;
  fftw_plan estimated = nullptr, measured = nullptr;
  explicit ComplexCase(int n)
      : n(n), x(static_cast<fftw_complex *>(fftw_malloc(sizeof(fftw_complex) * n))), area(4 * static_cast<std::size_t>(n) + 128) {}
  void estimate() {
    zffti_(&n, area.data() + n);
    estimated = fftw_plan_dft_1d(n, x, x, FFTW_FORWARD, FFTW_ESTIMATE);
  }
  void measure() { measured = fftw_plan_dft_1d(n, x, x, FFTW_FORWARD, FFTW_MEASURE); }
  ~ComplexCase() {
    fftw_destroy_plan(estimated);
    fftw_destroy_plan(measured);
    fftw_free(x);
  }
};

void complex_case(bench::Report &rep, int reps, ComplexCase &cc) {
  int n = cc.n;
  fftw_complex *x = cc.x;
  fftw_plan measured = cc.measured, estimated = cc.estimated;
  std::vector<KOV_cmpx16> ours(n);
  KOV_cmpx16 *table = cc.area.data() + n;
  auto *c = reinterpret_cast<KOV_cmpx16 *>(x);
  auto fill = [&] {
    for (int i = 0; i < n; ++i) x[i][0] = value(2 * i), x[i][1] = value(2 * i + 1);
  };
  fill();
  zfftf_(&n, c, table);
  std::memcpy(ours.data(), x, sizeof(fftw_complex) * n);
  if (rep.corrupt()) ours[n / 3].imag += 1.0;
  for (fftw_plan p : {measured, estimated}) {
    fill();
    fftw_execute_dft(p, x, x);
    rep.check(bench::worst_relative(reinterpret_cast<const double *>(ours.data()),
                                    reinterpret_cast<const double *>(x), 2L * n) < 1e-12,
              "zfftf_ result");
  }
  const long inner = inner_calls(n);
  const double t_kov = best_of(reps, [&] { zfftf_(&n, c, table); }, inner);
  const double t_measured = best_of(reps, [&] { fftw_execute_dft(measured, x, x); }, inner);
  const double t_estimated = best_of(reps, [&] { fftw_execute_dft(estimated, x, x); }, inner);
  const double flops = 5.0 * n * std::log2(static_cast<double>(n)) / 1e9;
  rep.line({bench::fmt("complex double n = %d, in place", n), "zfftf_", t_kov,
            "fftw_execute_dft (FFTW_MEASURE plan)", t_measured, "GFlop/s", flops});
  rep.line({bench::fmt("complex double n = %d, in place", n), "zfftf_", t_kov,
            "fftw_execute_dft (FFTW_ESTIMATE plan)", t_estimated, "GFlop/s", flops});
}

struct RealCase {
  int n;
  double *x;
  std::vector<double> table;
  fftw_plan estimated = nullptr, measured = nullptr;
  explicit RealCase(int n)
      : n(n), x(static_cast<double *>(fftw_malloc(sizeof(double) * n))), table(2 * static_cast<std::size_t>(n) + 15) {}
  void estimate() {
    dffti_(&n, table.data());
    estimated = fftw_plan_r2r_1d(n, x, x, FFTW_R2HC, FFTW_ESTIMATE);
  }
  void measure() { measured = fftw_plan_r2r_1d(n, x, x, FFTW_R2HC, FFTW_MEASURE); }
  ~RealCase() {
    fftw_destroy_plan(estimated);
    fftw_destroy_plan(measured);
    fftw_free(x);
  }
};

void real_case(bench::Report &rep, int reps, RealCase &rc) {
  int n = rc.n;
  double *x = rc.x;
  std::vector<double> &table = rc.table;
  fftw_plan measured = rc.measured, estimated = rc.estimated;
  std::vector<double> ours(n), peer(n);
  auto fill = [&] {
    for (int i = 0; i < n; ++i) x[i] = value(i);
  };
  fill();
  dfftf_(&n, x, table.data());
  std::memcpy(ours.data(), x, sizeof(double) * n);
  if (rep.corrupt()) ours[n / 2] += 1.0;
  for (fftw_plan p : {measured, estimated}) {
    fill();
    fftw_execute_r2r(p, x, x);
    // FFTW's half-complex order into FFTPACK's.
    peer[0] = x[0];
    for (int k = 1; 2 * k < n; ++k) peer[2 * k - 1] = x[k], peer[2 * k] = x[n - k];
    if (n % 2 == 0) peer[n - 1] = x[n / 2];
    rep.check(bench::worst_relative(ours.data(), peer.data(), n) < 1e-12, "dfftf_ result");
  }
  const long inner = inner_calls(n);
  const double t_kov = best_of(reps, [&] { dfftf_(&n, x, table.data()); }, inner);
  const double t_measured = best_of(reps, [&] { fftw_execute_r2r(measured, x, x); }, inner);
  const double t_estimated = best_of(reps, [&] { fftw_execute_r2r(estimated, x, x); }, inner);
  const double flops = 2.5 * n * std::log2(static_cast<double>(n)) / 1e9;
  rep.line({bench::fmt("real double n = %d, in place", n), "dfftf_", t_kov,
            "fftw_execute_r2r (R2HC, FFTW_MEASURE plan)", t_measured, "GFlop/s", flops});
  rep.line({bench::fmt("real double n = %d, in place", n), "dfftf_", t_kov,
            "fftw_execute_r2r (R2HC, FFTW_ESTIMATE plan)", t_estimated, "GFlop/s", flops});
}

void transpose_case(bench::Report &rep, int reps, int e) {
  const long count = static_cast<long>(e) * e;
  std::vector<double> a(count), b(count, 0.0), peer(count, 0.0);
  for (long i = 0; i < count; ++i) a[i] = static_cast<double>(i);
  const double one = 1.0;
  const double t_kov = best_of(reps, [&] { dtrans_("O", &one, a.data(), &e, &e, b.data()); });
  const double t_peer =
      best_of(reps, [&] { domatcopy_("C", "T", &e, &e, &one, a.data(), &e, peer.data(), &e, 1, 1); });
  if (rep.corrupt()) b[count / 2] += 1.0;
  bool good = true, peer_good = true;
  for (long i = 0; i < e; ++i)
    for (long j = 0; j < e; ++j) {
      const double want = static_cast<double>(i + e * j);
      good &= b[j + e * i] == want;
      peer_good &= peer[j + e * i] == want;
    }
  rep.check(good, "dtrans_ result");
  rep.check(peer_good, "domatcopy result");
  rep.line({bench::fmt("%d x %d double, scale 1", e, e), "dtrans_", t_kov, "domatcopy_", t_peer,
            "GB/s moved", 2.0 * count * sizeof(double) / 1e9});
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 1 fftpack [repetitions] [L (log2 of the largest length)] [E]");
  const int reps = static_cast<int>(args.get(1, 5, 1, 1000));
  const int L = static_cast<int>(args.get(2, 20, 10, 26));
  const int e = static_cast<int>(args.get(3, 4096, 1, 1 << 15));
  int rank = 0, nprocs = 1;
  if (const int status = bench::start(args, rank, nprocs, 1, "fftpack")) return status;
  bench::Report rep("fftpack");
  {
    std::vector<std::unique_ptr<ComplexCase>> cs;
    std::vector<std::unique_ptr<RealCase>> rs;
    for (int n : {1 << 10, 1 << (L - 4), 1 << L, 105 << (L - 10)}) cs.push_back(std::make_unique<ComplexCase>(n));
    for (int n : {1 << (L - 4), 1 << L}) rs.push_back(std::make_unique<RealCase>(n));
    for (auto &c : cs) c->estimate();
    for (auto &r : rs) r->estimate();
    for (auto &c : cs) c->measure();
    for (auto &r : rs) r->measure();
    for (auto &c : cs) complex_case(rep, reps, *c);
    for (auto &r : rs) real_case(rep, reps, *r);
  }
  transpose_case(rep, reps, e);
  const int rc = rep.finish();
  KOV_exit();
  return rc;
}
