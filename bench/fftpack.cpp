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
#include <string>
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

// One transform of the benchmark with its peers: the layer's table, FFTW's
// in-place plans of both rigours, and the buffer they all run on. FFTW's
// planner takes measured plans, once made, as wisdom for later estimated
// ones of the same problem: every case makes its table and its estimated
// plan before any case measures (estimate() for all, then measure() for
// all).
struct Case {
  bool complex;
  int n;
  long reals;  // in the buffer
  double *x;
  std::vector<KOV_cmpx16> area;  // complex: the table at element n
  std::vector<double> table;     // real
  fftw_plan estimated = nullptr, measured = nullptr;
  Case(bool complex, int n)
      : complex(complex), n(n), reals(complex ? 2L * n : n),
        x(static_cast<double *>(fftw_malloc(sizeof(double) * reals))),
        area(complex ? 4 * static_cast<std::size_t>(n) + 128 : 0), table(complex ? 0 : 2 * static_cast<std::size_t>(n) + 15) {}
  Case(const Case &) = delete;
  ~Case() {
    fftw_destroy_plan(estimated);
    fftw_destroy_plan(measured);
    fftw_free(x);
  }
  fftw_complex *cx() { return reinterpret_cast<fftw_complex *>(x); }
  fftw_plan plan(unsigned flags) {
    return complex ? fftw_plan_dft_1d(n, cx(), cx(), FFTW_FORWARD, flags) : fftw_plan_r2r_1d(n, x, x, FFTW_R2HC, flags);
  }
  void estimate() {
    if (complex)
      zffti_(&n, area.data() + n);
    else
      dffti_(&n, table.data());
    estimated = plan(FFTW_ESTIMATE);
  }
  void measure() { measured = plan(FFTW_MEASURE); }
  void ours() {
    if (complex)
      zfftf_(&n, reinterpret_cast<KOV_cmpx16 *>(x), area.data() + n);
    else
      dfftf_(&n, x, table.data());
  }
  void peer(fftw_plan p) {
    if (complex)
      fftw_execute_dft(p, cx(), cx());
    else
      fftw_execute_r2r(p, x, x);
  }
  // The peer's result in the layer's order: FFTW's half-complex order into
  // FFTPACK's for the real transform.
  std::vector<double> peer_result() const {
    if (complex) return std::vector<double>(x, x + reals);
    std::vector<double> h(n);
    h[0] = x[0];
    for (int k = 1; 2 * k < n; ++k) h[2 * k - 1] = x[k], h[2 * k] = x[n - k];
    if (n % 2 == 0) h[n - 1] = x[n / 2];
    return h;
  }
};

void run_case(bench::Report &rep, int reps, Case &c) {
  auto fill = [&] {
    for (long i = 0; i < c.reals; ++i) c.x[i] = value(i);
  };
  fill();
  c.ours();
  std::vector<double> ours(c.x, c.x + c.reals);
  if (rep.corrupt()) ours[c.reals / 3] += 1.0;
  const char *name = c.complex ? "zfftf_" : "dfftf_";
  for (fftw_plan p : {c.measured, c.estimated}) {
    fill();
    c.peer(p);
    rep.check(bench::worst_relative(ours.data(), c.peer_result().data(), c.reals) < 1e-12,
              c.complex ? "zfftf_ result" : "dfftf_ result");
  }
  const long inner = inner_calls(c.n);
  const double t_kov = best_of(reps, [&] { c.ours(); }, inner);
  const double t_measured = best_of(reps, [&] { c.peer(c.measured); }, inner);
  const double t_estimated = best_of(reps, [&] { c.peer(c.estimated); }, inner);
  const double flops = (c.complex ? 5.0 : 2.5) * c.n * std::log2(static_cast<double>(c.n)) / 1e9;
  const std::string config = bench::fmt("%s double n = %d, in place", c.complex ? "complex" : "real", c.n);
  rep.line({config, name, t_kov,
            c.complex ? "fftw_execute_dft (FFTW_MEASURE plan)" : "fftw_execute_r2r (R2HC, FFTW_MEASURE plan)",
            t_measured, "GFlop/s", flops});
  rep.line({config, name, t_kov,
            c.complex ? "fftw_execute_dft (FFTW_ESTIMATE plan)" : "fftw_execute_r2r (R2HC, FFTW_ESTIMATE plan)",
            t_estimated, "GFlop/s", flops});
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
    std::vector<std::unique_ptr<Case>> cases;
    for (int n : {1 << 10, 1 << (L - 4), 1 << L, 105 << (L - 10)}) cases.push_back(std::make_unique<Case>(true, n));
    for (int n : {1 << (L - 4), 1 << L}) cases.push_back(std::make_unique<Case>(false, n));
    for (auto &c : cases) c->estimate();
    for (auto &c : cases) c->measure();
    for (auto &c : cases) run_case(rep, reps, *c);
  }
  transpose_case(rep, reps, e);
  const int rc = rep.finish();
  KOV_exit();
  return rc;
}
