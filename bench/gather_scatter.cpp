// Gather of a square double matrix from a P x Q grid (2x4 on 8 processes)
// into an array held by process 0, and the scatter back, against
// MPI_Gatherv / MPI_Scatterv of the same bytes plus the one local reorder
// the root needs. The gathered matrix and every process's scattered piece
// are checked element by element against the matrix's closed form, for
// the library and for the peer.
//
// usage: mpiexec -n 8 gather_scatter [n] [repetitions]
#include <mpi.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include <kov.h>
#include "bench_layout.h"
#include "bench_report.h"
#include "bench_timing.h"

// Declared by hand with C linkage, so a signature that drifts from the library's definition is not
// caught when this compiles or links.
extern "C" int VRENK_declare_local(KOV_array_t *a, int rank, int *extents, int type, int owner);

using bench::best_of;
using bench::Piece;

// The gathers must run before the scatters: they leave the full matrix in l and in whole, which
// the two scatters then use as their source.
int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n P gather_scatter [n] [repetitions]   (P = 8 for a 2x4 grid)");
  const int n = static_cast<int>(args.get(1, 4096, 1, 1 << 16));
  const int reps = static_cast<int>(args.get(2, 5, 1, 10000));
  if (KOV_init() != 0) return 1;
  int me, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  const int P = bench::grid_rows(np), Q = np / P;
  if (!args.ok(me, n >= Q)) {
    KOV_exit();
    return 2;
  }
  bench::Report rep("gather_scatter");
  int shape[2] = {P, Q}, ext[2] = {n, n};
  KOV_pgrid_t g;
  KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
  KOV_array_t a, l;
  KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, g, KOV_USE_MALLOC);
  VRENK_declare_local(&l, 2, ext, KOV_TYPE_REAL8, 0);
  const Piece pa(a);
  void *vl = nullptr;
  // The address is used on process 0 only, the owner named in the declaration above.
  KOV_get_attribute(l, KOV_SGRID_ADDR, 0, &vl);
  auto *pl = static_cast<double *>(vl);
  auto fill = [&] {
    for (long j = 0; j < pa.cols; ++j)
      for (long i = 0; i < pa.rows; ++i) pa.at(i, j) = bench::index_value(pa.global_row(i), pa.global_col(j), n);
  };
  // Clears column by column, so that values left from an earlier step cannot satisfy the check
  // after a scatter.
  auto zero = [&] {
    for (long j = 0; j < pa.cols; ++j) std::fill_n(&pa.at(0, j), pa.rows, 0.0);
  };
  fill();
  // The default blocks give each process one block along each axis, so a
  // piece lands at its block's first row and column.
  rep.check(pa.rows <= pa.mb && pa.cols <= pa.nb && pa.lld == std::max(1L, pa.rows),
            "the default blocks give one block per process");
  // First global row and column, then row and column counts. With n = 4096 on a 2x4 grid and
  // blocks of 2048x1024, the process at row 1, column 2 sends {2048, 2048, 2048, 1024}.
  int corner[4] = {pa.prow * pa.mb, pa.pcol * pa.nb, static_cast<int>(pa.rows), static_cast<int>(pa.cols)};
  std::vector<int> corners(4 * np);
  MPI_Gather(corner, 4, MPI_INT, corners.data(), 4, MPI_INT, 0, MPI_COMM_WORLD);
  // Counted in doubles and meaningful on process 0 only; elsewhere corners stays zero. Pieces of
  // 2048x1024 give counts of 2097152 and disps[3] = 6291456.
  std::vector<int> counts(np), disps(np);
  long total = 0;
  for (int p = 0; p < np; ++p) {
    counts[p] = corners[4 * p + 2] * corners[4 * p + 3];
    disps[p] = static_cast<int>(total);
    total += counts[p];
  }
  // stage holds the pieces packed back to back in rank order, whole the n x n matrix by columns.
  // Other processes keep one unused element.
  std::vector<double> stage(me == 0 ? total : 1), whole(me == 0 ? static_cast<size_t>(n) * n : 1);
  // Moves one column at a time, the longest run contiguous on both sides: columns are m apart in
  // stage and n apart in whole. For r0 = c0 = 2048 and n = 4096, column j = 1 starts at element
  // 2048 + 2049 * 4096 of whole.
  auto reorder = [&](bool gather) {
    for (int p = 0; p < np; ++p) {
      const int r0 = corners[4 * p], c0 = corners[4 * p + 1], m = corners[4 * p + 2], k = corners[4 * p + 3];
      for (int j = 0; j < k; ++j) {
        double *full = whole.data() + r0 + static_cast<long>(c0 + j) * n;
        double *piece = stage.data() + disps[p] + static_cast<long>(j) * m;
        if (gather)
          std::memcpy(full, piece, sizeof(double) * m);
        else
          std::memcpy(piece, full, sizeof(double) * m);
      }
    }
  };
  // One contiguous run of doubles describes the piece because the check above requires the leading
  // dimension to equal the row count.
  const int mine = static_cast<int>(pa.rows * pa.cols);
  // Exact comparison is right here, since the values are only copied, never computed with.
  auto wrong_whole = [&](const double *x) {
    long bad = 0;
    for (long j = 0; j < n; ++j)
      for (long i = 0; i < n; ++i) bad += x[i + n * j] != bench::index_value(i, j, n);
    return bad;
  };

  int failures = 0;
  const double t_gather = best_of(reps, [&] { failures += KOV_copy_array(a, l) != 0; });
  const double t_gatherv = best_of(reps, [&] {
    MPI_Gatherv(pa.data, mine, MPI_DOUBLE, stage.data(), counts.data(), disps.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    // Timed with the gather, because KOV_copy_array also delivers the matrix in its final order.
    if (me == 0) reorder(true);
  });
  if (me == 0) {
    rep.check(wrong_whole(pl) == 0, "gathered KOV_copy_array result equals the closed form");
    rep.check(wrong_whole(whole.data()) == 0, "MPI_Gatherv result equals the closed form");
  }
  zero();
  const double t_scatter = best_of(reps, [&] { failures += KOV_copy_array(l, a) != 0; });
  if (rep.corrupt() && mine > 0) pa.at(0, 0) += 1;
  rep.check(bench::wrong_elements(pa, n) == 0, "scattered KOV_copy_array result equals the closed form");
  // Without this second clearing, the result of the library's scatter would pass as that of
  // MPI_Scatterv.
  zero();
  const double t_scatterv = best_of(reps, [&] {
    if (me == 0) reorder(false);
    MPI_Scatterv(stage.data(), counts.data(), disps.data(), MPI_DOUBLE, pa.data, mine, MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
  });
  rep.check(bench::wrong_elements(pa, n) == 0, "MPI_Scatterv result equals the closed form");
  rep.check(failures == 0, "KOV_copy_array returns 0");

  const std::string config = bench::fmt("%dx%d double, %dx%d grid (blocks %dx%d) <-> process 0, %d processes, best of %d",
                                        n, n, P, Q, pa.mb, pa.nb, np, reps);
  const char *rate = "GB/s (8 n^2 bytes)";
  // Evaluated from the left in double, so n * n is never formed as an int; n = 4096 gives about
  // 0.134.
  rep.line({config, "gather KOV_copy_array", t_gather, "MPI_Gatherv + reorder", t_gatherv, rate, 8e-9 * n * n});
  rep.line({config, "scatter KOV_copy_array", t_scatter, "reorder + MPI_Scatterv", t_scatterv, rate, 8e-9 * n * n});
  // Taken before KOV_exit and returned after it; the arrays are freed before the grid that a was
  // declared on.
  const int status = rep.finish();
  KOV_free(&a);
  KOV_free(&l);
  KOV_free_process_grid(&g);
  KOV_exit();
  return status;
}
