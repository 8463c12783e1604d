// The iterative eigen entry, kind SYM, "LA", on the 5-point Laplacian of an
// N x N grid in compressed rows (every row five slots, a neighbour outside
// the grid a zero on the diagonal's column), against a direct PARPACK loop
// written here: pdsaupd_c / pdseupd_c with the same ncv, tol, maxiter and
// start vector (the generator's, seed 7618, on the same blocks of
// ceil(n / P) rows), a plain local row product and one MPI_Allgatherv of x
// per application. Both sides run the same iteration; the values of the
// two are compared before any time is printed.
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include <kov/kov-c.h>

#include "bench_report.h"
#include "bench_timing.h"
#include "eigen_iter_peer.h"

namespace {

using namespace bench::eigen_iter;

const char *kUsage =
    "usage: eigen_iter [N [nev [ncv [maxiter [reps]]]]]\n"
    "  the 5-point Laplacian of an N x N grid (default 1000), nev values (10) with ncv vectors (40),\n"
    "  at most maxiter restarts (30), best of reps runs (2)";

// Slot s (0 .. 4) of row i: its column and value.
void slot(long N, long i, int s, int32_t *col, double *val) {
  const long r = i / N, c = i % N;
  const long nb[4] = {r > 0 ? i - N : -1, c > 0 ? i - 1 : -1, c + 1 < N ? i + 1 : -1, r + 1 < N ? i + N : -1};
  if (s == 2) {
    *col = static_cast<int32_t>(i);
    *val = 4;
    return;
  }
  const long j = nb[s < 2 ? s : s - 1];
  *col = static_cast<int32_t>(j < 0 ? i : j);
  *val = j < 0 ? 0 : -1;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, kUsage);
  const long N = args.get(1, 1000, 3, 20000);
  const int nev = static_cast<int>(args.get(2, 10, 1, 1000));
  const int ncv = static_cast<int>(args.get(3, 40, 2, 4000));
  const int maxiter = static_cast<int>(args.get(4, 30, 1, 100000));
  const int reps = static_cast<int>(args.get(5, 2, 1, 100));
  int rank = 0, P = 1;
  if (const int status = bench::start(args, rank, P)) return status;
  bench::Report report("eigen_iter");
  const long n = N * N;
  const double tol = 1e-8;

  const auto row_entry = [&](long i, int s, int32_t *c, double *v) { slot(N, i, s, c, v); };
  const LibraryRun kov = library_run(n, n, 5, row_entry, KOV_EIGEN_SYM, nev, ncv, maxiter, tol, reps, report);
  report.check(kov.code == 0 || kov.code == KOV_ERR_MAXITER, "KOV_eigen_iter's code");
  std::vector<double> kov_values = kov.values;
  if (report.corrupt()) kov_values[0] += 1;

  // The peer: rows in blocks of nb = ceil(n / P), the same start vector.
  const Blocks b(n, P, rank);
  const LocalRows a(b.lo, b.nloc, 5, row_entry);
  const std::vector<double> start = start_vector(n, b, P);
  MPI_Comm rows = rows_comm(b.nloc > 0);
  std::vector<double> peer_values(nev);
  std::vector<double> whole(n);
  const double t_peer = bench::best_of(reps, [&] {
    if (rows == MPI_COMM_NULL) return;
    peer_values = peer_lanczos(rows, b.nloc, nev, ncv, maxiter, tol, start, [&](const double *x, double *y) {
      MPI_Allgatherv(x, static_cast<int>(b.nloc), MPI_DOUBLE, whole.data(), b.counts.data(), b.displs.data(),
                     MPI_DOUBLE, rows);
      for (long i = 0; i < b.nloc; ++i) {
        double s = 0;
        for (int k = 0; k < 5; ++k) s += a.val[5 * i + k] * whole[a.col[5 * i + k]];
        y[i] = s;
      }
    });
  });
  MPI_Bcast(peer_values.data(), nev, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  report.check(bench::worst_relative(kov_values.data(), peer_values.data(), nev) < 1e-10,
               "KOV_eigen_iter's values against the direct loop's");
  report.line({bench::fmt("N %ld (n %ld), nev %d, ncv %d, maxiter %d, tol 1e-8, P %d", N, n, nev, ncv, maxiter, P),
               "KOV_eigen_iter", kov.seconds, "pdsaupd loop", t_peer, "calls/s", 1.0});
  if (rows != MPI_COMM_NULL) MPI_Comm_free(&rows);
  const int status = report.finish();
  KOV_exit();
  return status;
}
