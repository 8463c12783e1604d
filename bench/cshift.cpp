// Circular shift of a square double matrix along its distributed axis:
// KOV_cshift against a hand-written MPI_Sendrecv ring that moves only the
// elements that change owner (the last `shift` indices of each block go to
// the next process) and shifts the rest in place. Two layouts: a 1x8 grid
// shifted along axis 1 (whole columns move) and an 8x1 grid shifted along
// axis 0 (a piece of every column moves).
//
// usage: mpiexec -n 8 cshift [n] [repetitions] [shift]
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <kov.h>
#include "bench_timing.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

namespace {

using bench::best_of;

VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// The ring by hand on local storage of rows x cols (column-major), one
// block of n / 8 indices per process along the shifted axis.
struct Ring {
  double *x;
  long rows, cols;
  bool along_columns;  // axis 1 distributed: whole columns move
  int s, next, prev;
  std::vector<double> out, in;

  void run() {
    const long L = along_columns ? cols : rows, other = along_columns ? rows : cols;
    const long moved = s * other;
    if (along_columns) {
      // The last s columns leave, the first s columns arrive.
      MPI_Sendrecv(x + (L - s) * rows, static_cast<int>(moved), MPI_DOUBLE, next, 7, in.data(),
                   static_cast<int>(moved), MPI_DOUBLE, prev, 7, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      std::memmove(x + s * rows, x, (L - s) * rows * sizeof(double));
      std::memcpy(x, in.data(), moved * sizeof(double));
      return;
    }
    for (long j = 0; j < cols; ++j) std::memcpy(&out[j * s], x + j * rows + L - s, s * sizeof(double));
    MPI_Sendrecv(out.data(), static_cast<int>(moved), MPI_DOUBLE, next, 7, in.data(),
                 static_cast<int>(moved), MPI_DOUBLE, prev, 7, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    for (long j = 0; j < cols; ++j) {
      double *col = x + j * rows;
      std::memmove(col + s, col, (L - s) * sizeof(double));
      std::memcpy(col, &in[j * s], s * sizeof(double));
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 8192;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 5;
  const int shift = argc > 3 ? std::atoi(argv[3]) : 64;
  if (KOV_init() != 0) return 1;
  int me, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (np != 8 || n < 8 || n % 8 || reps < 1 || shift < 1 || shift >= n / 8) {
    if (me == 0) std::fprintf(stderr, "usage: mpiexec -n 8 %s [n, multiple of 8] [repetitions] [shift below n/8]\n", argv[0]);
    KOV_exit();
    return 2;
  }
  int worst = 0;
  for (int axis : {1, 0}) {
    int shape[2] = {axis == 0 ? 8 : 1, axis == 1 ? 8 : 1}, ext[2] = {n, n};
    int blocks[2] = {axis == 0 ? n / 8 : n, axis == 1 ? n / 8 : n};
    KOV_pgrid_t g;
    KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
    KOV_array_t a, b;
    KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, g, KOV_USE_MALLOC);
    KOV_declare_detailed(&b, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, g, KOV_USE_MALLOC);
    VRENK_descriptor_p da = desc(a), db = desc(b);
    const long rows = da->subgrid_sizes[0], cols = da->subgrid_sizes[1];
    auto *pa = static_cast<double *>(da->local_data_address);
    auto *pb = static_cast<double *>(db->local_data_address);
    for (long k = 0; k < rows * cols; ++k) pa[k] = pb[k] = static_cast<double>(k) + 1e9 * me;
    const int coord = da->procgrid_descriptor->grid_coor[axis];
    Ring ring{pb, rows, cols, axis == 1, shift, 0, 0, {}, {}};
    // Grid position c is world rank c on these grids.
    ring.next = (coord + 1) % 8;
    ring.prev = (coord + 7) % 8;
    ring.out.resize(static_cast<size_t>(shift) * (axis == 1 ? rows : cols));
    ring.in.resize(ring.out.size());

    int failures = 0;
    // One untimed call each: first-touch of buffers, communicator set-up.
    failures += KOV_cshift(a, axis, shift) != 0;
    ring.run();
    const double t_kov = best_of(reps, [&] { failures += KOV_cshift(a, axis, shift) != 0; });
    const double t_ring = best_of(reps, [&] { ring.run(); });

    long differ = 0;
    for (long k = 0; k < rows * cols; ++k) differ += pa[k] != pb[k];
    MPI_Allreduce(MPI_IN_PLACE, &differ, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &failures, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
    if (me == 0) {
      const double gib = 8.0 * n * shift * 8 / (1 << 30);
      std::printf("%dx%d double on a %dx%d grid, shift %d along axis %d (%.3f GiB change owner), best of %d\n",
                  n, n, shape[0], shape[1], shift, axis, gib, reps);
      std::printf("  KOV_cshift       %8.4f s\n", t_kov);
      std::printf("  MPI_Sendrecv ring %7.4f s\n", t_ring);
      std::printf("  speed ratio kov/ring %.2f\n", t_ring / t_kov);
      std::printf("  results %s, %d failed calls\n", differ ? "DIFFER" : "agree", failures);
    }
    worst |= differ || failures;
    KOV_free(&a);
    KOV_free(&b);
    KOV_free_process_grid(&g);
  }
  KOV_exit();
  return worst ? 1 : 0;
}
