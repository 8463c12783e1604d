// QR factorisation of an M x N double matrix on a 1 x 4 grid in column
// blocks of NB (the layout the distributed path takes, so no copy is
// needed) through KOV_qr_factor, against ScaLAPACK's pdgeqrf_ called
// directly on the same local data and descriptor (square blocks, as the
// library hands them on). Each run starts from the same matrix, refilled
// untimed, and the library's setup is released untimed; after the first
// (untimed) call of each, the two sides alternate run by run. The two R
// factors are compared (in absolute value: each row of R is fixed up to
// its sign) before any time is printed.
//
// usage: mpiexec -n 4 qr [M] [N] [NB] [repetitions]
//        (run with OPENBLAS_NUM_THREADS=1)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "bench_median.h"
#include "bench_report.h"

extern "C" void pdgeqrf_(const int *, const int *, double *, const int *, const int *, const int *, double *,
                         double *, const int *, int *);

namespace {

// Global column of local column l in blocks of nb over p processes from 0.
long global_column(long l, int nb, int coord, int p) { return (l / nb * p + coord) * nb + l % nb; }

// Entries in [-1, 1] from a cheap hash of (i, j): a full-rank matrix.
double entry(long i, long j) {
  const unsigned long h = static_cast<unsigned long>(i) * 2654435761UL ^ static_cast<unsigned long>(j) * 40503UL;
  return static_cast<double>((h >> 7) % 20001) / 10000.0 - 1.0;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 qr [M] [N] [NB] [repetitions]");
  const int m = static_cast<int>(args.get(1, 8000, 2, 1 << 20));
  const int n = static_cast<int>(args.get(2, 1000, 1, 1 << 16));
  const int nb = static_cast<int>(args.get(3, 64, 1, 1 << 12));
  const int reps = static_cast<int>(args.get(4, 5, 1, 1000));
  int me = 0, np = 0;
  if (const int status = bench::start(args, me, np, 4, "qr")) return status;
  bench::Report rep("qr");
  KOV_pgrid_t grid = nullptr;
  int shape[2] = {1, 4}, extents[2] = {m, n}, blocks[2] = {m, nb};
  KOV_set_process_grid(&grid, 2, 2, shape, 0, nullptr);
  KOV_array_t a = nullptr;
  KOV_declare_detailed(&a, nullptr, 2, extents, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid, KOV_USE_MALLOC);
  int desc[9], type = 0;
  void *address = nullptr;
  KOV_to_ScaLAPACK_desc(a, desc, &type, &address);
  // The direct call takes square blocks on the one process row.
  desc[4] = desc[5];
  const int lld = desc[8];
  long local_cols = 0;
  while (global_column(local_cols, nb, me, 4) < n) ++local_cols;
  std::vector<double> start(static_cast<size_t>(lld) * local_cols);
  for (long c = 0; c < local_cols; ++c)
    for (long r = 0; r < m; ++r) start[r + c * lld] = entry(r, global_column(c, nb, me, 4));
  std::vector<double> peer(start), tau(static_cast<size_t>(std::max(local_cols, 1L)));
  auto *data = static_cast<double *>(address);
  int id = 0;
  auto refill_kov = [&] {
    if (id > 0) KOV_qr_free(&id);
    std::memcpy(data, start.data(), start.size() * sizeof(double));
  };
  auto refill_peer = [&] { peer = start; };
  int kov_rc = 0;
  auto kov = [&] { kov_rc |= KOV_qr_factor(a, 0, 1, &id); };
  const int one = 1;
  int info = 0;
  auto direct = [&] {
    double query[16] = {};
    int lwork = -1;
    pdgeqrf_(&m, &n, peer.data(), &one, &one, desc, tau.data(), query, &lwork, &info);
    lwork = std::max(1, static_cast<int>(query[0]));
    std::vector<double> work(lwork);
    pdgeqrf_(&m, &n, peer.data(), &one, &one, desc, tau.data(), work.data(), &lwork, &info);
  };
  refill_kov();
  kov();
  refill_peer();
  direct();
  // |R| on and above the diagonal, relative to the largest |R(i, i)|.
  double worst = 0, scale = 0;
  for (long c = 0; c < local_cols; ++c) {
    const long j = global_column(c, nb, me, 4);
    for (long r = 0; r <= std::min<long>(j, m - 1); ++r) {
      worst = std::max(worst, std::abs(std::abs(data[r + c * lld]) - std::abs(peer[r + c * lld])));
      if (r == j) scale = std::max(scale, std::abs(peer[r + c * lld]));
    }
  }
  MPI_Allreduce(MPI_IN_PLACE, &scale, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  worst /= std::max(scale, 1e-300);
  if (rep.corrupt()) worst = 1;
  MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  rep.check(kov_rc == 0 && id > 0 && info == 0 && worst < 1e-12, "KOV_qr_factor's R equals pdgeqrf_'s");
  // The two sides alternate run by run, so that a change in the machine's
  // load during the run weighs on both alike.
  std::vector<double> kov_times, peer_times;
  for (int r = 0; r < reps; ++r) {
    kov_times.push_back(bench::timed_once(refill_kov, kov));
    peer_times.push_back(bench::timed_once(refill_peer, direct));
  }
  const double t_kov = bench::median(kov_times), t_peer = bench::median(peer_times);
  rep.check(kov_rc == 0 && info == 0, "every timed factorisation succeeded");
  const double mn = static_cast<double>(std::max(m, n)), k = static_cast<double>(std::min(m, n));
  rep.line({bench::fmt("QR factor M=%d N=%d, 1 x 4 grid, column blocks %d, median of %d", m, n, nb, reps),
            "KOV_qr_factor", t_kov, "pdgeqrf_", t_peer, "GFlop/s (2 M N^2 - 2 N^3 / 3)",
            (2.0 * mn * k * k - 2.0 * k * k * k / 3.0) * 1e-9});
  if (id > 0) KOV_qr_free(&id);
  KOV_free(&a);
  KOV_free_process_grid(&grid);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
