// The iterative eigen entry, kind SVD, "LA", on a sparse m x n matrix with
// m = 2 n in compressed rows (three entries a row), against a direct PARPACK
// loop written here on A^T A with the same ncv, tol, maxiter and start
// vector (the generator's, seed 7618, on the same blocks of ceil(n / P)
// rows): each application gathers x whole with one MPI_Allgatherv, forms
// t = A x on the local rows of A and their part of A^T t, and sums the parts
// onto x's blocks with one MPI_Reduce_scatter. Both sides run the same
// iteration; the singular values of the two are compared before any time is
// printed.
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
    "usage: eigen_iter_svd [n [nev [ncv [maxiter [reps]]]]]\n"
    "  a sparse 2n x n matrix, three entries a row (n default 100000), nev singular values (10) with\n"
    "  ncv vectors (40), at most maxiter restarts (30), best of reps runs (2)";

constexpr int kPerRow = 3;

// Entry s (0 .. 2) of row i of the 2n x n matrix: three distinct columns
// (n >= 8), values between 1 and 2.
void entry(long n, long i, int s, int32_t *col, double *val) {
  const long r = i % n;
  const long c = s == 0 ? r : s == 1 ? (r + 1 + i / n) % n : (r + n / 2) % n;
  *col = static_cast<int32_t>(c);
  *val = 1 + static_cast<double>((37 * i + 11 * c) % 17) / 16;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, kUsage);
  const long n = args.get(1, 100000, 8, 5000000);
  const int nev = static_cast<int>(args.get(2, 10, 1, 1000));
  const int ncv = static_cast<int>(args.get(3, 40, 2, 4000));
  const int maxiter = static_cast<int>(args.get(4, 30, 1, 100000));
  const int reps = static_cast<int>(args.get(5, 2, 1, 100));
  int rank = 0, P = 1;
  if (const int status = bench::start(args, rank, P)) return status;
  bench::Report report("eigen_iter_svd");
  const long m = 2 * n;
  const double tol = 1e-8;

  const auto row_entry = [&](long i, int s, int32_t *c, double *v) { entry(n, i, s, c, v); };
  const LibraryRun kov = library_run(m, n, kPerRow, row_entry, KOV_EIGEN_SVD, nev, ncv, maxiter, tol, reps, report);
  report.check(kov.code == 0 || kov.code == KOV_ERR_MAXITER, "KOV_eigen_iter's code");
  std::vector<double> kov_values = kov.values;
  if (report.corrupt()) kov_values[0] += 1;

  // The peer: x in blocks of ceil(n / P) over the processes with rows (the
  // first cnt), A's rows in blocks of ceil(m / cnt) over the same ones.
  const Blocks b(n, P, rank);
  int cnt = b.nloc > 0 ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &cnt, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  const Blocks ab(m, cnt, rank < cnt ? rank : 0);
  const long arows = rank < cnt ? ab.nloc : 0;
  const LocalRows a(ab.lo, arows, kPerRow, row_entry);
  const std::vector<double> start = start_vector(n, b, P);
  MPI_Comm rows = rows_comm(b.nloc > 0);
  std::vector<double> peer_values(nev);
  std::vector<double> whole(n), part(n);
  const double t_peer = bench::best_of(reps, [&] {
    if (rows == MPI_COMM_NULL) return;
    peer_values = peer_lanczos(rows, b.nloc, nev, ncv, maxiter, tol, start, [&](const double *x, double *y) {
      MPI_Allgatherv(x, static_cast<int>(b.nloc), MPI_DOUBLE, whole.data(), b.counts.data(), b.displs.data(),
                     MPI_DOUBLE, rows);
      std::fill(part.begin(), part.end(), 0.0);
      for (long i = 0; i < arows; ++i) {
        const int32_t *c = &a.col[kPerRow * i];
        const double *v = &a.val[kPerRow * i];
        double t = 0;
        for (int k = 0; k < kPerRow; ++k) t += v[k] * whole[c[k]];
        for (int k = 0; k < kPerRow; ++k) part[c[k]] += v[k] * t;
      }
      MPI_Reduce_scatter(part.data(), y, b.counts.data(), MPI_DOUBLE, MPI_SUM, rows);
    });
    for (double &s : peer_values) s = std::sqrt(std::max(s, 0.0));
  });
  MPI_Bcast(peer_values.data(), nev, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  report.check(bench::worst_relative(kov_values.data(), peer_values.data(), nev) < 1e-10,
               "KOV_eigen_iter's singular values against the direct loop's");
  report.line({bench::fmt("%ld x %ld, nev %d, ncv %d, maxiter %d, tol 1e-8, P %d", m, n, nev, ncv, maxiter, P),
               "KOV_eigen_iter SVD", kov.seconds, "pdsaupd loop", t_peer, "calls/s", 1.0});
  if (rows != MPI_COMM_NULL) MPI_Comm_free(&rows);
  const int status = report.finish();
  KOV_exit();
  return status;
}
