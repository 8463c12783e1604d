// The sine transform on one process against FFTW, double precision, in
// one run: KOV_dst of an N x N array (every line's element 0 takes no
// part, elements 1 .. N-1 get the type-I sine transform) against
// fftw_plan_r2r_2d RODFT00 x RODFT00 in place on the (N-1) x (N-1)
// interior, the same transform (FFTW's result is 4 times the library's).
// FFTW plans with FFTW_MEASURE, outside the timing. Before any time is
// printed: the library's result against FFTW's on every element (the
// first row and column zero), and the library's result transformed once
// more against the input times (N/2)^2 on the interior. Rate:
// 2.5 n log2(n) flops with n = (N-1)^2, the interior's element count.
// Times are the best of the runs.
//
// usage: mpiexec -n 1 dst [N (even)] [repetitions]
#include <fftw3.h>
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"

namespace {

double value(long g) {
  unsigned long h = static_cast<unsigned long>(g) * 2654435761ul + 977;
  h ^= h >> 13;
  return static_cast<double>(h % 2001) / 1000.0 - 1.0;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  bench::Args args(argc, argv, "usage: mpiexec -n 1 dst [N (even, >= 2)] [repetitions]");
  const long N = args.get(1, 2048, 2, 1 << 14);
  const int reps = static_cast<int>(args.get(2, 5, 1, 1000));
  int rank = 0, nprocs = 1;
  if (const int status = bench::start(args, rank, nprocs, 1, "dst")) {
    MPI_Finalize();
    return status;
  }
  bench::Report rep("dst");
  rep.check(N % 2 == 0, "an even N");
  const long n = N - 1;
  int extents[2] = {static_cast<int>(N), static_cast<int>(N)};
  KOV_array_t a = nullptr;
  rep.check(KOV_declare(&a, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) == 0, "KOV_declare");
  double *x = nullptr;
  KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &x);
  int id = 0;
  rep.check(KOV_dst_setup(a, &id) == 0, "KOV_dst_setup");
  auto fill = [&] {
    for (long j = 0; j < N; ++j)
      for (long i = 0; i < N; ++i) x[i + N * j] = value(i + N * j);
  };

  std::vector<double> f(static_cast<size_t>(n * n));
  fftw_plan p = fftw_plan_r2r_2d(static_cast<int>(n), static_cast<int>(n), f.data(), f.data(), FFTW_RODFT00,
                                 FFTW_RODFT00, FFTW_MEASURE);
  auto fill_fftw = [&] {
    for (long j = 1; j < N; ++j)
      for (long i = 1; i < N; ++i) f[(i - 1) + n * (j - 1)] = value(i + N * j);
  };

  fill();
  const double t_kov = bench::best_of(reps, [&] { KOV_dst(a, id); });
  fill_fftw();
  const double t_fftw = bench::best_of(reps, [&] { fftw_execute(p); });

  // Checks on fresh values: once against FFTW, twice against the input.
  fill();
  fill_fftw();
  rep.check(KOV_dst(a, id) == 0, "KOV_dst");
  fftw_execute(p);
  if (rep.corrupt()) x[N + 1] += 1;
  double err = 0, scale = 0, edge = 0;
  for (long j = 0; j < N; ++j)
    for (long i = 0; i < N; ++i) {
      if (i == 0 || j == 0) {
        edge = std::max(edge, std::abs(x[i + N * j]));
        continue;
      }
      const double want = 0.25 * f[(i - 1) + n * (j - 1)];
      err = std::max(err, std::abs(x[i + N * j] - want));
      scale = std::max(scale, std::abs(want));
    }
  rep.check(err <= 1e-12 * scale, "KOV_dst against FFTW's RODFT00 x RODFT00");
  rep.check(edge == 0, "the first row and column zero");
  rep.check(KOV_dst(a, id) == 0, "KOV_dst twice");
  const double h = 0.25 * N * N;
  double back = 0, top = 0;
  for (long j = 1; j < N; ++j)
    for (long i = 1; i < N; ++i) {
      back = std::max(back, std::abs(x[i + N * j] - h * value(i + N * j)));
      top = std::max(top, h * std::abs(value(i + N * j)));
    }
  rep.check(back <= 1e-11 * top, "twice: (N/2)^2 times the interior");

  const double interior = static_cast<double>(n) * n;
  rep.line({bench::fmt("%ld x %ld double on one process, %d runs", N, N, reps), "KOV_dst", t_kov,
            "fftw_execute(r2r_2d RODFT00 x RODFT00)", t_fftw, "flop/s (2.5 n log2 n, n = (N-1)^2)",
            2.5 * interior * std::log2(interior)});
  fftw_destroy_plan(p);
  KOV_dst_free_setup(&id);
  KOV_free(&a);
  const int status = rep.finish();
  KOV_exit();
  MPI_Finalize();
  return status;
}
