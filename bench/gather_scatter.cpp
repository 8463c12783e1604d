// Gather of a square double matrix from a 2x4 grid into an array held by
// process 0, and the scatter back, against MPI_Gatherv / MPI_Scatterv of
// the same bytes plus the one local reorder the root needs.
//
// usage: mpiexec -n 8 gather_scatter [n] [repetitions]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <kov.h>
#include "bench_timing.h"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

using bench::best_of;

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 4096;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  if (KOV_init() != 0) return 1;
  int me, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (np != 8 || n < 8 || reps < 1) {
    if (me == 0) std::fprintf(stderr, "usage: mpiexec -n 8 %s [n] [repetitions]\n", argv[0]);
    KOV_exit();
    return 2;
  }
  int shape[2] = {2, 4}, ext[2] = {n, n};
  KOV_pgrid_t g;
  KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
  KOV_array_t a, l;
  KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, nullptr, nullptr, nullptr, g, KOV_USE_MALLOC);
  VRENK_declare_local(&l, 2, ext, KOV_TYPE_REAL8, 0);
  auto *da = static_cast<VRENK_descriptor_p>(a);
  const int ml = da->subgrid_sizes[0], nl = da->subgrid_sizes[1];
  const int mb = da->block_sizes[0], nb = da->block_sizes[1];
  auto *pa = static_cast<double *>(da->local_data_address);
  for (long k = 0; k < static_cast<long>(ml) * nl; ++k) pa[k] = static_cast<double>(k % 1000 + me);

  // Where each process's piece lands: its block's first row and column
  // (one block per process along each axis with the default blocks).
  int corner[4] = {da->procgrid_descriptor->grid_coor[0] * mb, da->procgrid_descriptor->grid_coor[1] * nb, ml, nl};
  std::vector<int> corners(4 * np);
  MPI_Gather(corner, 4, MPI_INT, corners.data(), 4, MPI_INT, 0, MPI_COMM_WORLD);
  std::vector<int> counts(np), disps(np);
  long total = 0;
  for (int p = 0; p < np; ++p) {
    counts[p] = corners[4 * p + 2] * corners[4 * p + 3];
    disps[p] = static_cast<int>(total);
    total += counts[p];
  }
  std::vector<double> stage(me == 0 ? total : 1), whole(me == 0 ? static_cast<size_t>(n) * n : 1);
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

  int failures = 0;
  const double t_gather = best_of(reps, [&] { failures += KOV_copy_array(a, l) != 0; });
  const double t_gatherv = best_of(reps, [&] {
    MPI_Gatherv(pa, ml * nl, MPI_DOUBLE, stage.data(), counts.data(), disps.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    if (me == 0) reorder(true);
  });
  long differ = 0;
  if (me == 0) {
    auto *pl = static_cast<double *>(static_cast<VRENK_descriptor_p>(l)->local_data_address);
    for (long k = 0; k < static_cast<long>(n) * n; ++k) differ += pl[k] != whole[k];
  }
  const double t_scatter = best_of(reps, [&] { failures += KOV_copy_array(l, a) != 0; });
  const double t_scatterv = best_of(reps, [&] {
    if (me == 0) reorder(false);
    MPI_Scatterv(stage.data(), counts.data(), disps.data(), MPI_DOUBLE, pa, ml * nl, MPI_DOUBLE, 0,
                 MPI_COMM_WORLD);
  });
  MPI_Allreduce(MPI_IN_PLACE, &failures, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  if (me == 0) {
    std::printf("%dx%d double, 2x4 grid (blocks %dx%d) <-> process 0, 8 processes, best of %d\n", n, n, mb, nb, reps);
    std::printf("  gather   KOV_copy_array %8.4f s   MPI_Gatherv+reorder  %8.4f s   ratio %.2f\n", t_gather,
                t_gatherv, t_gather / t_gatherv);
    std::printf("  scatter  KOV_copy_array %8.4f s   reorder+MPI_Scatterv %8.4f s   ratio %.2f\n", t_scatter,
                t_scatterv, t_scatter / t_scatterv);
    std::printf("  results %s, %d failed calls\n", differ ? "DIFFER" : "agree", failures);
  }
  KOV_free(&a);
  KOV_free(&l);
  KOV_free_process_grid(&g);
  KOV_exit();
  return differ || failures ? 1 : 0;
}
