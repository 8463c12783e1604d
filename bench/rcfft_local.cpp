// The one-process real FFT layer against FFTW on the same values: the
// forward transform (real to packed spectrum, in place) against
// fftw_execute of a plan fftw_plan_dft_r2c_2d / _3d (fftwf_ in float) (out of place
// into FFTW's padded half-complex array), and the inverse against the c2r
// plan back, both planned with FFTW_MEASURE before any timing, in double
// and in float. Before any time is printed, the library's packed result is
// checked slot by slot against FFTW's half-complex output remapped to the
// packed layout, and its inverse of the forward against the element count
// times the data. One process.
//
// Cases: an E0 x E1 array and a T x T x T array (extents axis 0 first; FFTW
// is given them reversed). Rate: 2.5 N log2 N flops per real transform of
// N elements.
//
// usage: mpiexec -n 1 rcfft_local [repetitions] [E0] [E1] [T]
#include <mpi.h>
#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_rcfft_local.hpp"

namespace {

using bench::best_of;

double value(long i) { return std::sin(0.37 * static_cast<double>(i)) + 0.1 * static_cast<double>(i % 7); }

// The packed layout of the library from FFTW's padded half-complex output
// of extents n (axis 0 first, rank 2 or 3): h(k, j, p) = X(k, j, p) for
// k <= n0/2.
template <class R>
std::vector<double> packed_from_fftw(const std::vector<int> &n, const R (*h)[2]) {
  const long n0 = n[0], m = n0 / 2, n1 = n[1], h1 = n1 / 2, n2 = n.size() > 2 ? n[2] : 1;
  std::vector<double> r(static_cast<std::size_t>(n0 * n1 * n2));
  auto X = [&](long k, long j, long p, int part) { return h[k + (m + 1) * (j + n1 * p)][part]; };
  auto z = [&](long k, long j, long p, double re, double im) {
    r[2 * k + n0 * (j + n1 * p)] = re;
    r[2 * k + 1 + n0 * (j + n1 * p)] = im;
  };
  for (long p = 0; p < n2; ++p)
    for (long j = 0; j < n1; ++j) {
      for (long k = 1; k < m; ++k) z(k, j, p, X(k, j, p, 0), X(k, j, p, 1));
      if (j >= 1 && j < h1) {
        z(0, j, p, X(0, j, p, 0), X(0, j, p, 1));
        z(0, h1 + j, p, X(m, j, p, 0), X(m, j, p, 1));
      }
    }
  if (n.size() == 2) {
    z(0, 0, 0, X(0, 0, 0, 0), X(0, h1, 0, 0));
    z(0, h1, 0, X(m, 0, 0, 0), X(m, h1, 0, 0));
    return r;
  }
  // The lines Z(0, 0, .) and Z(0, h1, .) hold two packed spectra along
  // axis 2 each, as 2 n2 reals.
  for (long k : {0L, m})
    for (long half = 0; half < 2; ++half) {
      const long col = k == 0 ? 0 : h1, j = half * h1;
      auto put = [&](long q, double v) {
        const long at = half * n2 + q;
        r[n0 * col + (at / 2) * n0 * n1 + at % 2] = v;
      };
      put(0, X(k, j, 0, 0));
      put(1, X(k, j, n2 / 2, 0));
      for (long p = 1; p < n2 / 2; ++p) put(2 * p, X(k, j, p, 0)), put(2 * p + 1, X(k, j, p, 1));
    }
  return r;
}

// FFTW's planner and allocator of one precision.
template <class R>
struct Fftw;
template <>
struct Fftw<double> {
  using plan = fftw_plan;
  using complex = fftw_complex;
  static constexpr auto alloc_real = fftw_alloc_real;
  static constexpr auto alloc_complex = fftw_alloc_complex;
  static constexpr auto plan_r2c = fftw_plan_dft_r2c;
  static constexpr auto plan_c2r = fftw_plan_dft_c2r;
  static constexpr auto execute = fftw_execute;
  static constexpr auto destroy = fftw_destroy_plan;
  static constexpr auto release = fftw_free;
  static constexpr const char *name = "double";
  static constexpr double tol = 1e-12;
};
template <>
struct Fftw<float> {
  using plan = fftwf_plan;
  using complex = fftwf_complex;
  static constexpr auto alloc_real = fftwf_alloc_real;
  static constexpr auto alloc_complex = fftwf_alloc_complex;
  static constexpr auto plan_r2c = fftwf_plan_dft_r2c;
  static constexpr auto plan_c2r = fftwf_plan_dft_c2r;
  static constexpr auto execute = fftwf_execute;
  static constexpr auto destroy = fftwf_destroy_plan;
  static constexpr auto release = fftwf_free;
  static constexpr const char *name = "float";
  static constexpr double tol = 1e-5;
};

// One shape in one precision: the library's tables and array, FFTW's
// plans and arrays.
template <class R>
struct Case {
  using F = Fftw<R>;
  using L = kov::rcfft::Local<R>;
  std::vector<int> n;
  long count = 1;
  R *x = nullptr;  // the library's array
  typename L::C *slot[5] = {};
  R *in = nullptr;                       // FFTW's real array
  typename F::complex *half = nullptr;  // FFTW's padded half spectrum
  typename F::plan r2c = nullptr, c2r = nullptr;

  explicit Case(std::vector<int> e) : n(std::move(e)) {
    for (int v : n) count *= v;
    const long halves = count / n[0] * (n[0] / 2 + 1);
    x = F::alloc_real(count);
    in = F::alloc_real(count);
    half = F::alloc_complex(halves);
    std::vector<int> rev(n.rbegin(), n.rend());
    r2c = F::plan_r2c(static_cast<int>(n.size()), rev.data(), in, half, FFTW_MEASURE);
    c2r = F::plan_c2r(static_cast<int>(n.size()), rev.data(), half, in, FFTW_MEASURE);
    if (n.size() == 2)
      L::fft2drh_i(&slot[0], &slot[1], &slot[2], &slot[3], n[0], n[1]);
    else
      L::fft3drh_i(&slot[0], &slot[1], &slot[2], &slot[3], &slot[4], n[0], n[1], n[2]);
  }
  Case(const Case &) = delete;
  ~Case() {
    F::destroy(r2c);
    F::destroy(c2r);
    F::release(x);
    F::release(in);
    F::release(half);
    for (auto *p : slot) std::free(p);
  }
  void ours(bool forward) {
    if (n.size() == 2)
      (forward ? L::fft2drh : L::fft2dhr)(x, n[0], n[1], slot[0], slot[1], slot[2], slot[3]);
    else
      (forward ? L::fft3drh : L::fft3dhr)(x, n[0], n[1], n[2], slot[0], slot[1], slot[2], slot[3], slot[4]);
  }
  std::string text() const {
    std::string s;
    for (int v : n) s += (s.empty() ? "" : " x ") + std::to_string(v);
    return s + " " + F::name;
  }
  const char *entry(bool forward) const {
    static const char *names[2][2][2] = {{{"sp_fft2dhr", "sp_fft2drh"}, {"sp_fft3dhr", "sp_fft3drh"}},
                                         {{"sp_zfft2dhr", "sp_zfft2drh"}, {"sp_zfft3dhr", "sp_zfft3drh"}}};
    return names[sizeof(R) == 8][n.size() == 3][forward];
  }
};

template <class R>
void run_case(bench::Report &rep, int reps, Case<R> &c) {
  using F = Fftw<R>;
  auto fill = [&](R *a) {
    for (long i = 0; i < c.count; ++i) a[i] = static_cast<R>(value(i));
  };
  fill(c.x);
  fill(c.in);
  c.ours(true);
  F::execute(c.r2c);
  std::vector<double> packed(c.x, c.x + c.count);
  if (rep.corrupt()) packed[c.count / 3] += 1.0;
  rep.check(bench::worst_relative(packed.data(), packed_from_fftw(c.n, c.half).data(), c.count) < F::tol,
            "forward result");
  c.ours(false);
  std::vector<double> back(c.x, c.x + c.count), want(c.count);
  for (long i = 0; i < c.count; ++i) want[i] = static_cast<double>(c.count) * static_cast<R>(value(i));
  if (rep.corrupt()) back[c.count / 5] += 1.0;
  rep.check(bench::worst_relative(back.data(), want.data(), c.count) < F::tol, "inverse of the forward");

  // The transforms in place run on whatever the last call left: the
  // forward on a real array, the inverse on a spectrum.
  fill(c.x);
  const double t_forward = best_of(reps, [&] { c.ours(true); });
  const double t_r2c = best_of(reps, [&] { F::execute(c.r2c); });
  const double t_inverse = best_of(reps, [&] { c.ours(false); });
  // c2r overwrites its input; later runs transform what the earlier ones
  // left there, at the same cost.
  F::execute(c.r2c);
  const double t_c2r = best_of(reps, [&] { F::execute(c.c2r); });
  const double flops = 2.5 * static_cast<double>(c.count) * std::log2(static_cast<double>(c.count)) / 1e9;
  const bool two = c.n.size() == 2;
  rep.line({c.text() + ", forward", c.entry(true), t_forward,
            two ? "fftw_plan_dft_r2c_2d (FFTW_MEASURE)" : "fftw_plan_dft_r2c_3d (FFTW_MEASURE)", t_r2c, "GFlop/s",
            flops});
  rep.line({c.text() + ", inverse", c.entry(false), t_inverse,
            two ? "fftw_plan_dft_c2r_2d (FFTW_MEASURE)" : "fftw_plan_dft_c2r_3d (FFTW_MEASURE)", t_c2r, "GFlop/s",
            flops});
}

template <class R>
void run_precision(bench::Report &rep, int reps, int e0, int e1, int t) {
  Case<R> two({e0, e1});
  run_case(rep, reps, two);
  Case<R> three({t, t, t});
  run_case(rep, reps, three);
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 1 rcfft_local [repetitions] [E0] [E1] [T]");
  const int reps = static_cast<int>(args.get(1, 5, 1, 1000));
  const int e0 = static_cast<int>(args.get(2, 2048, 2, 1 << 15));
  const int e1 = static_cast<int>(args.get(3, 2048, 2, 1 << 15));
  const int t = static_cast<int>(args.get(4, 256, 2, 1024));
  int rank = 0, nprocs = 1;
  if (const int status = bench::start(args, rank, nprocs, 1, "rcfft_local")) return status;
  bench::Report rep("rcfft_local");
  if (e0 % 2 || e1 % 2 || t % 2) rep.check(false, "even extents");
  else {
    run_precision<double>(rep, reps, e0, e1, t);
    run_precision<float>(rep, reps, e0, e1, t);
  }
  const int rc = rep.finish();
  KOV_exit();
  return rc;
}
