// Circular shift of a square double matrix along its distributed axis:
// KOV_cshift against a hand-written MPI_Sendrecv ring that moves only the
// elements that change owner (the last `shift` indices of each block go to
// the next process) and shifts the rest in place. Two layouts: a 1 x P grid
// shifted along axis 1 (whole columns move) and a P x 1 grid shifted along
// axis 0 (a piece of every column moves). Both sides' results are checked
// element by element against the closed form of the shifted matrix.
//
// usage: mpiexec -n 8 cshift [n, a multiple of P] [repetitions] [shift, below n/P]
#include <mpi.h>

#include <cstring>
#include <vector>

#include <kov.h>
#include "bench_layout.h"
#include "bench_report.h"
#include "bench_timing.h"

namespace {

using bench::best_of;
using bench::Piece;

// The ring by hand on local storage of rows x cols (column-major), one
// block of n / P indices per process along the shifted axis.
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
  bench::Args args(argc, argv, "usage: mpiexec -n P cshift [n, a multiple of P] [repetitions] [shift, below n/P]");
  const int n = static_cast<int>(args.get(1, 8192, 1, 1 << 20));
  const int reps = static_cast<int>(args.get(2, 5, 1, 10000));
  const int shift = static_cast<int>(args.get(3, 64, 1, 1 << 20));
  if (KOV_init() != 0) return 1;
  int me, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (!args.ok(me, n % np == 0 && shift < n / np)) {
    KOV_exit();
    return 2;
  }
  bench::Report rep("cshift");
  // After k shifts the element at global index g along the shifted axis
  // came from (g - k shift) mod n.
  auto value = [n](long i, long j) { return static_cast<double>(i + static_cast<long>(n) * j); };
  const long calls = reps + 1;  // the warm-up and the timed calls
  for (int axis : {1, 0}) {
    int shape[2] = {axis == 0 ? np : 1, axis == 1 ? np : 1}, ext[2] = {n, n};
    int blocks[2] = {axis == 0 ? n / np : n, axis == 1 ? n / np : n};
    KOV_pgrid_t g;
    KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
    KOV_array_t a, b;
    KOV_declare_detailed(&a, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, g, KOV_USE_MALLOC);
    KOV_declare_detailed(&b, nullptr, 2, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, g, KOV_USE_MALLOC);
    const Piece pa(a), pb(b);
    const long rows = pa.rows, cols = pa.cols;
    rep.check(pa.lld == rows && pb.lld == rows, "local pieces are contiguous");
    for (long j = 0; j < cols; ++j)
      for (long i = 0; i < rows; ++i) pa.at(i, j) = pb.at(i, j) = value(pa.global_row(i), pa.global_col(j));
    const int coord = axis == 0 ? pa.prow : pa.pcol;
    Ring ring{pb.data, rows, cols, axis == 1, shift, 0, 0, {}, {}};
    // Grid position c is world rank c on these grids.
    ring.next = (coord + 1) % np;
    ring.prev = (coord + np - 1) % np;
    ring.out.resize(static_cast<size_t>(shift) * (axis == 1 ? rows : cols));
    ring.in.resize(ring.out.size());

    int failures = 0;
    const double t_kov = best_of(reps, [&] { failures += KOV_cshift(a, axis, shift) != 0; });
    const double t_ring = best_of(reps, [&] { ring.run(); });

    if (rep.corrupt() && rows > 0 && cols > 0) pa.at(rows - 1, cols - 1) += 1;
    auto wrong = [&](const Piece &p) {
      long bad = 0;
      const long back = calls * shift % n;
      for (long j = 0; j < cols; ++j)
        for (long i = 0; i < rows; ++i) {
          long gi = p.global_row(i), gj = p.global_col(j);
          (axis == 0 ? gi : gj) = ((axis == 0 ? gi : gj) - back + n) % n;
          bad += p.at(i, j) != value(gi, gj);
        }
      return bad;
    };
    rep.check(failures == 0, "KOV_cshift returns 0");
    rep.check(wrong(pa) == 0, "KOV_cshift result equals the closed form");
    rep.check(wrong(pb) == 0, "MPI_Sendrecv ring result equals the closed form");
    rep.line({bench::fmt("%dx%d double on a %dx%d grid, shift %d along axis %d, %d processes, best of %d", n, n,
                         shape[0], shape[1], shift, axis, np, reps),
              "KOV_cshift", t_kov, "MPI_Sendrecv ring", t_ring,
              "GB/s changing owner (8 bytes x n x shift x P)", 8e-9 * n * shift * np});
    KOV_free(&a);
    KOV_free(&b);
    KOV_free_process_grid(&g);
  }
  const int status = rep.finish();
  KOV_exit();
  return status;
}
