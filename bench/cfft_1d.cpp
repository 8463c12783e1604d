// The parallel one-axis complex FFT of a double-complex vector of length N
// in contiguous blocks over P processes (the six-step kernel zfft1d_, with
// the twiddles, tables and work vector a setup keeps, made outside the
// timing), against FFTW's own distributed transform fftw_mpi_plan_dft_1d
// of the same values in its own distribution (FFTW_MEASURE, planned
// outside the timing, natural order in and out), forward and inverse.
// Before any time is printed, each library result is checked against
// FFTW's on the same input (relative error below 1e-10), and the inverse
// of the forward result against N times the input.
//
// Rate: 5 N log2 N flops per transform.
//
// usage: mpiexec -n P cfft_1d [log2 N] [repetitions]   (N a multiple of
//        P^2; P = 8 and log2 N = 24 for the figures)
#include <mpi.h>

#include <fftw3-mpi.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include <kov.h>
#include "bench_median.h"
#include "bench_report.h"
#include "vrenk_cfft_parallel.h"
#include "vrenk_fftpack.h"

namespace {

using cd = std::complex<double>;

KOV_cmpx16 sample(int64_t g) {
  const double x = static_cast<double>(g);
  return KOV_cmpx16{std::sin(0.37 * x) + 0.25 * std::cos(1.3e-3 * x), std::cos(0.011 * x)};
}

double worst(const KOV_cmpx16 *x, const KOV_cmpx16 *y, int64_t n, double scale_y) {
  double w = 0, s = 0;
  for (int64_t i = 0; i < n; ++i) {
    w = std::max(w, std::abs(cd(x[i].real, x[i].imag) - scale_y * cd(y[i].real, y[i].imag)));
    s = std::max(s, std::abs(scale_y * cd(y[i].real, y[i].imag)));
  }
  double both[2] = {w, s};
  MPI_Allreduce(MPI_IN_PLACE, both, 2, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return both[0] / std::max(both[1], 1e-300);
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv,
                   "usage: mpiexec -n P cfft_1d [log2 N] [repetitions]   (N a multiple of P^2)");
  const int L = static_cast<int>(args.get(1, 24, 2, 30));
  const int reps = static_cast<int>(args.get(2, 5, 1, 10000));
  if (KOV_init() != 0) return 1;
  int me = 0, np = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  const int N = 1 << L;
  if (!args.ok(me, N % (int64_t{np} * np) == 0)) {
    KOV_exit();
    return 2;
  }
  fftw_mpi_init();
  bench::Report rep("cfft_1d");
  const int64_t block = N / np, first = int64_t{me} * block;
  const MPI_Fint world = MPI_Comm_c2f(MPI_COMM_WORLD);

  // FFTW's distribution and plans, made before its arrays are filled.
  ptrdiff_t ni = 0, i0 = 0, no = 0, o0 = 0;
  const ptrdiff_t room =
      fftw_mpi_local_size_1d(N, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE, &ni, &i0, &no, &o0);
  fftw_complex *fin = fftw_alloc_complex(room), *fout = fftw_alloc_complex(room);
  fftw_plan fwd = fftw_mpi_plan_dft_1d(N, fin, fout, MPI_COMM_WORLD, FFTW_FORWARD, FFTW_MEASURE);
  fftw_plan bwd = fftw_mpi_plan_dft_1d(N, fin, fout, MPI_COMM_WORLD, FFTW_BACKWARD, FFTW_MEASURE);
  // The comparison needs FFTW's blocks to be the library's.
  int same_blocks = ni == block && i0 == first && no == block && o0 == first;
  MPI_Allreduce(MPI_IN_PLACE, &same_blocks, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  rep.check(same_blocks == 1, "FFTW's distribution is the block layout");
  if (same_blocks != 1) {
    const int status = rep.finish();
    KOV_exit();
    return status;
  }
  auto *fi = reinterpret_cast<KOV_cmpx16 *>(fin), *fo = reinterpret_cast<KOV_cmpx16 *>(fout);

  kov::fft::SixStepTables<KOV_cmpx16> k(N, np, me);
  std::vector<KOV_cmpx16> x(block), a(block), work(block);
  for (int64_t i = 0; i < block; ++i) x[i] = sample(first + i);
  const int no_shm = 0, back = 1, forward = -1, inverse = 1;
  auto kov_run = [&](int dir) {
    zfft1d_(a.data(), work.data(), nullptr, nullptr, &no_shm, &N, &dir, k.twiddles.data(),
            k.table_f.data(), k.table_e.data(), &back, &world);
  };
  auto reset_kov = [&] { std::copy(x.begin(), x.end(), a.begin()); };
  auto reset_fftw = [&] { std::copy(x.begin(), x.end(), fi); };

  const double t_kov_f = bench::median_prepared(reps, reset_kov, [&] { kov_run(forward); });
  const double t_fftw_f = bench::median_prepared(reps, reset_fftw, [&] { fftw_execute(fwd); });
  const double t_kov_b = bench::median_prepared(reps, reset_kov, [&] { kov_run(inverse); });
  const double t_fftw_b = bench::median_prepared(reps, reset_fftw, [&] { fftw_execute(bwd); });

  // Checks: forward and inverse against FFTW, inverse of forward = N x.
  reset_kov();
  kov_run(forward);
  reset_fftw();
  fftw_execute(fwd);
  if (rep.corrupt() && block > 0) a[block / 2].real += 1e-3;
  rep.check(worst(a.data(), fo, block, 1.0) < 1e-10, "forward zfft1d_ equals FFTW's transform");
  kov_run(inverse);
  rep.check(worst(a.data(), x.data(), block, double(N)) < 1e-10,
            "inverse of the forward zfft1d_ is N x");
  reset_kov();
  kov_run(inverse);
  reset_fftw();
  fftw_execute(bwd);
  if (rep.corrupt() && block > 0) a[0].imag += 1e-3;
  rep.check(worst(a.data(), fo, block, 1.0) < 1e-10, "inverse zfft1d_ equals FFTW's transform");

  const std::string config = bench::fmt(
      "N = 2^%d double complex over %d processes, split %d x %d, "
      "median of %d",
      L, np, k.split.e, k.split.f, reps);
  const char *rate = "Gflop/s (5 N log2 N)";
  const double flops = 5e-9 * N * L;
  rep.line(
      {config, "zfft1d_ forward", t_kov_f, "fftw_mpi forward (MEASURE)", t_fftw_f, rate, flops});
  rep.line(
      {config, "zfft1d_ inverse", t_kov_b, "fftw_mpi backward (MEASURE)", t_fftw_b, rate, flops});
  const int status = rep.finish();
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(bwd);
  fftw_free(fin);
  fftw_free(fout);
  fftw_mpi_cleanup();
  KOV_exit();
  return status;
}
