// Eigenvalues and eigenvectors of an N x N symmetric double matrix in
// NB x NB blocks on a 2 x 2 grid through KOV_sym_eigen, against ScaLAPACK's
// pdsyevx_ called directly on the same local data and descriptor with the
// same workspaces. Each run starts from the same matrix, refilled untimed;
// the eigenvalues are compared before any time is printed.
//
// usage: mpiexec -n 4 sym_eigen [N] [block size] [repetitions]
//        (run with OPENBLAS_NUM_THREADS=1)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "bench_median.h"
#include "bench_report.h"

// Each process fills its local piece of one reproducible symmetric matrix from global indices, so
// no data is sent to set it up. That copy, start, is never changed; both solvers work on buffers
// reloaded from it, because pdsyevx_ destroys its input matrix. A workspace query sizes the direct
// call, then one untimed run of each solver supplies the eigenvalues to compare. Only after that
// check do the timed runs begin, reusing the same buffers and descriptor.
extern "C" void pdsyevx_(const char *, const char *, const char *, const int *, double *, const int *, const int *,
                         const int *, const double *, const double *, const int *, const int *, const double *,
                         int *, int *, double *, const double *, double *, const int *, const int *, const int *,
                         double *, const int *, int *, const int *, int *, int *, double *, int *, size_t, size_t,
                         size_t);

namespace {

// Maps a 0-based local index to its global index in a block-cyclic layout over p processes. With
// nb = 64, p = 2 and coord = 1, local 70 lies in local block 1 at offset 6, which is global block
// 3, so the result is 198.
long global_index(long l, int nb, int coord, int p) { return (l / nb * p + coord) * nb + l % nb; }

// Hashes the ordered index pair, so (i, j) and (j, i) give the same value and the matrix is
// exactly symmetric whichever processes hold the two entries.
double entry(long i, long j) {
  const long lo = std::min(i, j), hi = std::max(i, j);
  uint64_t x = static_cast<uint64_t>(lo) * 0x9E3779B97F4A7C15ull ^ static_cast<uint64_t>(hi) * 0xC2B2AE3D27D4EB4Full;
  x ^= x >> 31;
  x *= 0xBF58476D1CE4E5B9ull;
  x ^= x >> 29;
  // The shift leaves 53 bits, which a double holds exactly; dividing by 2^52 gives [0, 2), and the
  // subtraction moves that to [-1, 1).
  return static_cast<double>(x >> 11) / 4503599627370496.0 - 1.0;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 sym_eigen [N] [block size] [repetitions]");
  const int n = static_cast<int>(args.get(1, 2000, 2, 1 << 15));
  const int nb = static_cast<int>(args.get(2, 64, 1, 64));
  const int reps = static_cast<int>(args.get(3, 3, 1, 1000));
  int me = 0, np = 0;
  if (const int status = bench::start(args, me, np, 4, "sym_eigen")) return status;
  bench::Report rep("sym_eigen");
  KOV_pgrid_t grid = nullptr, line = nullptr;
  int shape[2] = {2, 2}, extents[2] = {n, n}, blocks[2] = {nb, nb}, four = 4, two = 2;
  KOV_set_process_grid(&grid, 2, 2, shape, 0, nullptr);
  KOV_set_process_grid(&line, 1, 2, &four, 0, nullptr);
  KOV_array_t a = nullptr, v = nullptr, e = nullptr, m = nullptr;
  KOV_declare_detailed(&a, nullptr, 2, extents, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid, KOV_USE_MALLOC);
  KOV_declare_detailed(&v, nullptr, 2, extents, KOV_TYPE_REAL8, blocks, nullptr, nullptr, grid, KOV_USE_MALLOC);
  KOV_declare_detailed(&e, nullptr, 1, &extents[0], KOV_TYPE_REAL8, nullptr, nullptr, nullptr, line,
                       KOV_USE_MALLOC);
  KOV_declare_detailed(&m, nullptr, 1, &two, KOV_TYPE_INT4, nullptr, nullptr, nullptr, line, KOV_USE_MALLOC);
  int desc[9], type = 0;
  void *address = nullptr;
  KOV_to_ScaLAPACK_desc(a, desc, &type, &address);
  // Ranks are taken to run down the grid's columns: rank 1 is row 1, column 0 and rank 2 is row 0,
  // column 1. The fill below is right only if the grid numbers them the same way.
  const int myrow = me % 2, mycol = me / 2;
  const long rows = desc[8];
  // Global indices grow with the local one, so the first to reach n gives the count. For n = 2000
  // and nb = 64, process column 0 gets 1024 columns and column 1 gets 976.
  long local_cols = 0;
  while (global_index(local_cols, nb, mycol, 2) < n) ++local_cols;
  std::vector<double> start(static_cast<size_t>(rows) * local_cols);
  for (long c = 0; c < local_cols; ++c)
    for (long r = 0; r < rows; ++r) {
      const long gr = global_index(r, nb, myrow, 2), gc = global_index(c, nb, mycol, 2);
      // The leading dimension may exceed the rows really held, so padding rows map past n and are
      // set to zero.
      start[r + c * rows] = gr < n ? entry(gr, gc) : 0.0;
    }
  auto *data = static_cast<double *>(address);
  double tol[2] = {0, 0};
  auto refill_kov = [&] { std::memcpy(data, start.data(), start.size() * sizeof(double)); };
  auto kov = [&] { KOV_sym_eigen(a, 0, 1, e, v, m, 1, 0, nullptr, tol); };

  // The direct call: the same layout, its own eigenvector array.
  std::vector<double> peer(start), z(start.size()), w(n);
  const int one = 1;
  int found = 0, nz = 0, info = 0;
  const double zero = 0;
  // ScaLAPACK wants two iclustr entries and one gap entry per grid process, hence 8 and 4.
  std::vector<int> ifail(n), iclustr(8);
  std::vector<double> gap(4);
  // The query's workspaces get room for the scalars the driver compares
  // across the grid.
  std::vector<double> wq(16);
  std::vector<int> iq(16);
  int query = -1;
  pdsyevx_("V", "A", "U", &n, peer.data(), &one, &one, desc, &zero, &zero, &one, &one, &zero, &found, &nz, w.data(),
           &zero, z.data(), &one, &one, desc, wq.data(), &query, iq.data(), &query, ifail.data(), iclustr.data(),
           gap.data(), &info, 1, 1, 1);
  // The extra n * n doubles give pdsyevx_ room to reorthogonalise the vectors of clustered
  // eigenvalues. The limit of 32768 on n keeps that product at 2^30, within int. The 5 is the
  // process count plus one, which matters only for tiny n.
  int lwork = static_cast<int>(wq[0]) + n * n, liwork = std::max(iq[0], 6 * std::max(n, 5));
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  auto refill_peer = [&] { peer = start; };
  auto direct = [&] {
    pdsyevx_("V", "A", "U", &n, peer.data(), &one, &one, desc, &zero, &zero, &one, &one, &zero, &found, &nz,
             w.data(), &zero, z.data(), &one, &one, desc, work.data(), &lwork, iwork.data(), &liwork, ifail.data(),
             iclustr.data(), gap.data(), &info, 1, 1, 1);
  };
  refill_kov();
  kov();
  refill_peer();
  direct();
  // The eigenvalues: E's local part on each process against the replicated
  // ones of the direct call.
  double worst = 0, scale = 0;
  for (double x : w) scale = std::max(scale, std::abs(x));
  int e_desc[9];
  void *e_address = nullptr;
  KOV_to_ScaLAPACK_desc(e, e_desc, &type, &e_address);
  // E was declared with default blocks, so the block size is read back from its descriptor.
  const int e_block = e_desc[4];
  const auto *ev = static_cast<const double *>(e_address);
  for (long l = 0; ev && global_index(l, e_block, me, 4) < n; ++l)
    worst = std::max(worst, std::abs(ev[l] - w[global_index(l, e_block, me, 4)]));
  // The entries are below 1 in size or equal to -1, so no eigenvalue exceeds n and the tolerance
  // stays far under 1; this value must fail the check.
  if (rep.corrupt()) worst = 1;
  // Each process has compared only its own part of E, so the maximum makes all of them reach the
  // same verdict.
  MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  rep.check(worst < 1e-12 * std::max(scale, 1.0), "KOV_sym_eigen equals pdsyevx_");
  const double t_kov = bench::median_prepared(reps, refill_kov, kov);
  const double t_peer = bench::median_prepared(reps, refill_peer, direct);
  rep.line({bench::fmt("eigenvalues and vectors N=%d, blocks %d, 2 x 2 grid, median of %d", n, nb, reps),
            "KOV_sym_eigen", t_kov, "pdsyevx_", t_peer, "GFlop/s (nominal 9 N^3)",
            9.0 * n * n * static_cast<double>(n) * 1e-9});
  for (KOV_array_t *x : {&a, &v, &e, &m}) KOV_free(x);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&line);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
