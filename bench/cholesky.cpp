// Cholesky factor of an N x N double matrix in NB x NB blocks on a 2 x 2
// grid (no square-block copy needed) through KOV_cholesky_factor, against
// ScaLAPACK's pdpotrf_ called directly on the same local data and
// descriptor. Each run starts from the same matrix, refilled untimed; the
// two factors are compared before any time is printed. Both are quoted as
// a fraction of the multiply peak (4 x one core's dgemm_, measured in the
// same run; peak, library and peer interleaved run by run); runs of the
// library's kernel alone, interleaved too, are timed against the same
// peer and give the split of process 0's time over the kernel's steps.
//
// usage: mpiexec -n 4 cholesky [N] [block size] [repetitions]
//        (run with OPENBLAS_NUM_THREADS=1)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "bench_median.h"
#include "bench_peak.h"
#include "bench_report.h"
#include "vrenk_ppotrf.hpp"

extern "C" void pdpotrf_(const char *, const int *, double *, const int *, const int *, const int *, int *,
                         size_t);

namespace {

// Global index of local index l in blocks of nb over p processes from 0.
long global_index(long l, int nb, int coord, int p) { return (l / nb * p + coord) * nb + l % nb; }

// The Kac-Murdock-Szego matrix 0.5^|i-j| plus 1 on the diagonal: positive
// definite and well conditioned.
double spd(long i, long j) { return std::pow(0.5, std::abs(static_cast<double>(i - j))) + (i == j ? 1.0 : 0.0); }

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 cholesky [N] [block size] [repetitions]");
  const int n = static_cast<int>(args.get(1, 4000, 2, 1 << 16));
  const int nb = static_cast<int>(args.get(2, 64, 1, 64));
  const int reps = static_cast<int>(args.get(3, 3, 1, 1000));
  int me = 0, np = 0;
  if (const int status = bench::start(args, me, np, 4, "cholesky")) return status;
  bench::Report rep("cholesky");
  KOV_pgrid_t grid = nullptr;
  int shape[2] = {2, 2}, extents[2] = {n, n}, blocks[2] = {nb, nb};
  KOV_set_process_grid(&grid, 2, 2, shape, 0, nullptr);
  KOV_array_t a = nullptr;
  KOV_declare_detailed(&a, nullptr, 2, extents, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid, KOV_USE_MALLOC);
  int desc[9], type = 0;
  void *address = nullptr;
  KOV_to_ScaLAPACK_desc(a, desc, &type, &address);
  const int myrow = me % 2, mycol = me / 2;
  const int lld = desc[8];
  const long rows = lld;
  // Column-major grid: process me sits at (me mod 2, me div 2).
  long local_cols = 0;
  for (long l = 0;; ++l) {
    if (global_index(l, nb, mycol, 2) >= n) break;
    local_cols = l + 1;
  }
  std::vector<double> start(static_cast<size_t>(rows) * local_cols);
  for (long c = 0; c < local_cols; ++c)
    for (long r = 0; r < rows; ++r) {
      const long gr = global_index(r, nb, myrow, 2), gc = global_index(c, nb, mycol, 2);
      start[r + c * rows] = gr < n ? spd(gr, gc) : 0.0;
    }
  std::vector<double> peer(start);
  auto *data = static_cast<double *>(address);
  auto refill_kov = [&] { std::memcpy(data, start.data(), start.size() * sizeof(double)); };
  auto refill_peer = [&] { peer = start; };
  auto kov = [&] { KOV_cholesky_factor(a, 0, 1); };
  const int one = 1;
  auto direct = [&] {
    int info = 0;
    pdpotrf_("U", &n, peer.data(), &one, &one, desc, &info, 1);
  };
  refill_kov();
  kov();
  refill_peer();
  direct();
  double worst = 0;
  for (long c = 0; c < local_cols; ++c)
    for (long r = 0; r < rows; ++r) {
      const long gr = global_index(r, nb, myrow, 2), gc = global_index(c, nb, mycol, 2);
      if (gr <= gc) worst = std::max(worst, std::abs(data[r + c * rows] - peer[r + c * rows]));
    }
  if (rep.corrupt()) worst = 1;
  MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  rep.check(worst < 1e-12, "KOV_cholesky_factor equals pdpotrf_");
  // The peak, the library's entry, its kernel alone (on the peer's
  // buffer, its steps timed) and the peer interleaved run by run, so that a
  // change of the machine's load meets all of them alike; the medians
  // count, the steps are the mean over the runs.
  kov::cholesky::PhaseTimes phases;
  auto alone = [&] {
    int info = 0;
    kov::cholesky::phase_times() = &phases;
    kov::cholesky::ppotrf('U', n, peer.data(), desc, &info);
    kov::cholesky::phase_times() = nullptr;
  };
  std::vector<double> peaks, kovs, kernels, peers;
  for (int r = 0; r < reps; ++r) {
    peaks.push_back(bench::dgemm_peak());
    kovs.push_back(bench::timed_once(refill_kov, kov));
    kernels.push_back(bench::timed_once(refill_peer, alone));
    peers.push_back(bench::timed_once(refill_peer, direct));
  }
  const double peak = bench::median(peaks), t_kov = bench::median(kovs), t_peer = bench::median(peers);
  const double t_alone = bench::median(kernels);
  const double flops = static_cast<double>(n) * n * n / 3.0;
  auto config = [&](double t) {
    return bench::fmt("Cholesky factor N=%d, blocks %d, 2 x 2 grid, median of %d interleaved runs (peak fraction "
                      "%.2f vs %.2f of %.1f GFlop/s, 4 x one core's dgemm_)",
                      n, nb, reps, flops / t / peak, flops / t_peer / peak, peak * 1e-9);
  };
  rep.line({config(t_kov), "KOV_cholesky_factor", t_kov, "pdpotrf_", t_peer, "GFlop/s (N^3 / 3)", flops * 1e-9});
  rep.line({config(t_alone), "the kernel alone", t_alone, "pdpotrf_", t_peer, "GFlop/s (N^3 / 3)", flops * 1e-9});
  KOV_free(&a);
  KOV_free_process_grid(&grid);
  const int status = rep.finish();
  if (me == 0 && status == 0)
    std::printf("  phases of the kernel alone (process 0, s per run): diagonal factor %.3f | diagonal "
                "broadcast %.3f | panel solve %.3f | panel broadcast %.3f | transposed panel %.3f | "
                "update %.3f\n",
                phases.diagonal / reps, phases.diagonal_bcast / reps, phases.solve / reps,
                phases.panel_bcast / reps, phases.transpose / reps, phases.update / reps);
  KOV_exit();
  return status;
}
