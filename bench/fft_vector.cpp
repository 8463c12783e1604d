// The public complex FFT of a distributed vector: KOV_fft and KOV_ifft of a
// rank-1 double-complex vector of N elements in the block layout over P
// processes (the six-step transform under a setup), against FFTW-MPI's
// one-dimensional transform (fftw_mpi_plan_dft_1d, FFTW_MEASURE, natural
// order in and out) on the same values in FFTW's own distribution, planned
// outside the timing. Both sides are checked first against the closed
// form of the input
//   x(j) = c1 exp(2 pi i m j / N) + c2 [j = j0],
// whose forward transform is X(k) = c1 N [k = m] + c2 exp(-2 pi i k j0 / N),
// and the inverse after the forward against N x. Median of the runs, each
// timed by its slowest process; 5 N log2 N flops per transform.
//
// usage: mpiexec -n P fft_vector [log2 N] [repetitions]   (N mod P^2 = 0;
//        P = 8, log2 N = 24 for the figures)
#include <fftw3-mpi.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include <kov.h>

#include "bench_median.h"
#include "bench_report.h"

namespace {

using cd = std::complex<double>;

constexpr double kTwoPi = 6.283185307179586;
constexpr double kC1 = 0.75, kC2 = -1.25;

struct Signal {
  int64_t n, m, j0;
  cd x(int64_t j) const {
    const double t = kTwoPi * static_cast<double>((m * j) % n) / static_cast<double>(n);
    return kC1 * cd(std::cos(t), std::sin(t)) + (j == j0 ? cd(kC2, 0) : cd(0, 0));
  }
  cd transform(int64_t k) const {
    const double t = -kTwoPi * static_cast<double>((k * j0) % n) / static_cast<double>(n);
    return kC2 * cd(std::cos(t), std::sin(t)) + (k == m ? cd(kC1 * static_cast<double>(n), 0) : cd(0, 0));
  }
};

// Elements first .. first + count - 1 of the signal into v.
void fill(cd *v, int64_t first, int64_t count, const Signal &s) {
  for (int64_t i = 0; i < count; ++i) v[i] = s.x(first + i);
}

// The largest |v - want| relative to N (the largest magnitude), over every
// process; want(global index).
template <class W>
double worst(const cd *v, int64_t first, int64_t count, double scale, W want) {
  double e = 0;
  for (int64_t i = 0; i < count; ++i) e = std::max(e, std::abs(v[i] - want(first + i)));
  MPI_Allreduce(MPI_IN_PLACE, &e, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return e / scale;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P fft_vector [log2 N] [repetitions]   (N mod P^2 = 0)");
  const int log2n = static_cast<int>(args.get(1, 24, 2, 30));
  const int reps = static_cast<int>(args.get(2, 7, 1, 10000));
  if (KOV_init() != 0) return 1;
  fftw_mpi_init();
  int me = 0, np = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  const int64_t n = int64_t{1} << log2n;
  if (!args.ok(me, n % (int64_t{np} * np) == 0)) {
    KOV_exit();
    return 2;
  }
  bench::Report rep("fft_vector");
  const Signal sig{n, n / 3 + 1, n / 5 + 2};
  const double tol = 1e-9;

  // The library: the block layout of the default declaration.
  KOV_array_t a = nullptr;
  int extent = static_cast<int>(n), id = -1;
  rep.check(KOV_declare(&a, 1, &extent, KOV_TYPE_CMPX16, nullptr, KOV_USE_MALLOC) == 0, "KOV_declare returns 0");
  rep.check(KOV_fft_setup(a, &id) == 0, "KOV_fft_setup returns 0");
  // The block layout: process r holds N/P elements from r N/P on.
  int len = 0;
  void *local = nullptr;
  rep.check(KOV_get_attribute(a, KOV_SGRID_SIZE, 0, &len) == 0 && len == n / np, "the block layout");
  KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &local);
  const int64_t first = me * (n / np), count = len;
  auto *av = static_cast<cd *>(local);
  fill(av, first, count, sig);
  rep.check(KOV_fft(a, id) == 0, "KOV_fft returns 0");
  if (rep.corrupt() && count > 0) av[0] += 1.0;
  rep.check(worst(av, first, count, double(n), [&](int64_t k) { return sig.transform(k); }) < tol,
            "KOV_fft result is the closed form");
  rep.check(KOV_ifft(a, id) == 0, "KOV_ifft returns 0");
  rep.check(worst(av, first, count, double(n), [&](int64_t j) { return double(n) * sig.x(j); }) < tol,
            "KOV_ifft after KOV_fft gives N x");
  const double t_fwd = bench::median_of(reps, [&] { KOV_fft(a, id); });
  const double t_inv = bench::median_of(reps, [&] { KOV_ifft(a, id); });

  // FFTW-MPI in its own distribution, planned (measured) beforehand.
  ptrdiff_t ni = 0, i0 = 0, no = 0, o0 = 0;
  const ptrdiff_t alloc =
      fftw_mpi_local_size_1d(n, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE, &ni, &i0, &no, &o0);
  fftw_complex *in = fftw_alloc_complex(alloc), *out = fftw_alloc_complex(alloc);
  fftw_plan fwd = fftw_mpi_plan_dft_1d(n, in, out, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan inv = fftw_mpi_plan_dft_1d(n, out, in, MPI_COMM_WORLD, FFTW_BACKWARD, FFTW_MEASURE);
  auto *iv = reinterpret_cast<cd *>(in), *ov = reinterpret_cast<cd *>(out);
  fill(iv, i0, ni, sig);
  fftw_execute(fwd);
  rep.check(worst(ov, o0, no, double(n), [&](int64_t k) { return sig.transform(k); }) < tol,
            "fftw_mpi forward result is the closed form");
  fftw_execute(inv);
  rep.check(worst(iv, i0, ni, double(n), [&](int64_t j) { return double(n) * sig.x(j); }) < tol,
            "fftw_mpi backward after forward gives N x");
  const double p_fwd = bench::median_of(reps, [&] { fftw_execute(fwd); });
  const double p_inv = bench::median_of(reps, [&] { fftw_execute(inv); });

  const std::string config =
      bench::fmt("N = 2^%d double complex over %d processes, median of %d", log2n, np, reps);
  const char *rate = "Gflop/s (5 N log2 N)";
  const double flops = 5e-9 * double(n) * log2n;
  rep.line({config, "KOV_fft", t_fwd, "fftw_mpi forward", p_fwd, rate, flops});
  rep.line({config, "KOV_ifft", t_inv, "fftw_mpi backward", p_inv, rate, flops});
  const int status = rep.finish();
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(inv);
  fftw_free(in);
  fftw_free(out);
  fftw_mpi_cleanup();
  KOV_fft_free_setup(id);
  KOV_free(&a);
  KOV_exit();
  return status;
}
