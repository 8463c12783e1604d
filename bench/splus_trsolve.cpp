// The supernodal package's triangular solves (SP_TR_Solve) with the
// factors of the 5-point Laplacian of a g x g grid, for 1 and 10
// right-hand-side columns, against LAPACK's band solve dgbtrs_ with the
// band factors (dgbtrf_, bandwidths g, natural order) of the same matrix
// on process 0, in one run. Before any time is printed, each solution is
// checked against the band solve's.
//
// usage: splus_trsolve [g=200] [reps=5]   (the band solve runs on process 0)
#include <mpi.h>
#include <kov/kov-c.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench_report.h"
#include "bench_timing.h"
#include "splus_bench_setup.h"
#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

namespace {

// The package's factorisation through its drivers, kept for the solves.
struct Factors {
  SP_SNmatrix *sn = nullptr;
  SP_Eforest *forest = nullptr;
  SP_Matrix *symfac = nullptr;
  SP_Pivot *pivots = nullptr;
  int *col_perm = nullptr, *row_perm = nullptr;
  int status = -1, n = 0;
  explicit Factors(SP_SparseMatrix *a) : n(a->n) {
    int rank = 0, nprocs = 1;
    MPI_Comm_rank(SPLUS_COMM_WORLD, &rank);
    MPI_Comm_size(SPLUS_COMM_WORLD, &nprocs);
    if (rank == 0) SP_Ordering(1, a, &col_perm, &row_perm);
    SP_Initialize1(a, rank, nprocs, col_perm, row_perm, &sn, &forest, &symfac);
    SP_InitData(sn, a, col_perm, row_perm);
    SP_LUP(sn, &pivots, &status);
  }
  int solve(std::vector<double> &b, int k) {
    SP_DenseMatrix d{n, k, b.data()};
    return SP_TR_Solve(sn, pivots, SP_me_no == 0 ? &d : nullptr, col_perm, row_perm);
  }
  ~Factors() {
    std::free(pivots);
    _DestroySNmatrix(sn);
    if (forest) _FreeEforest(forest, n);
    SP_FreeMatrix(symfac);
    std::free(col_perm);
    std::free(row_perm);
  }
};

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: splus_trsolve [g=200] [reps=5]");
  const int g = static_cast<int>(args.get(1, 200, 4, 2000));
  const int reps = static_cast<int>(args.get(2, 5, 1, 100));
  int rank = 0, nprocs = 1;
  if (const int status = bench::start(args, rank, nprocs)) return status;
  bench::Report report("splus_trsolve");
  SPLUS_COMM_WORLD = MPI_COMM_WORLD;

  SP_SparseMatrix *a = laplacian(g);
  const int n = g * g;
  Factors f(a);
  report.check(f.status == 0, "the Laplacian factorises");

  // The band factors on process 0.
  const int kl = g, ku = g, ldab = 2 * kl + ku + 1;
  std::vector<double> ab;
  std::vector<int> bpiv;
  if (rank == 0) {
    ab.assign(static_cast<size_t>(ldab) * n, 0.0);
    bpiv.assign(n, 0);
    for (int c = 0; c < n; ++c)
      for (int t = a->col_start[c]; t < a->col_start[c + 1]; ++t)
        ab[static_cast<size_t>(c) * ldab + kl + ku + a->row_index[t] - c] = a->values[t];
    int info = 0;
    kov::la::gbtrf(&n, &n, &kl, &ku, ab.data(), &ldab, bpiv.data(), &info);
    report.check(info == 0, "dgbtrf_ succeeded");
  }

  // The solution lies on process 0, which spoils it when any process is
  // asked to.
  int spoil = report.corrupt();
  MPI_Allreduce(MPI_IN_PLACE, &spoil, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> value(-1, 1);
  for (int k : {1, 10}) {
    std::vector<double> b0(static_cast<size_t>(n) * k);
    for (double &x : b0) x = value(gen);
    std::vector<double> x = b0, y = b0;
    int rc = 0;
    const double t_kov = bench::best_of(reps, [&] {
      x = b0;
      rc |= f.solve(x, k);
    });
    report.check(rc == 0, "SP_TR_Solve solved");
    double t_band = 0;
    if (rank == 0) {
      int info = 0;
      t_band = 1e30;
      for (int r = 0; r <= reps; ++r) {  // the first run warms up
        y = b0;
        const double t0 = MPI_Wtime();
        kov::la::gbtrs("N", &n, &kl, &ku, &k, ab.data(), &ldab, bpiv.data(), y.data(), &n, &info);
        if (r > 0) t_band = std::min(t_band, MPI_Wtime() - t0);
      }
      report.check(info == 0, "dgbtrs_ succeeded");
      if (spoil) x[static_cast<size_t>(n) / 2] += 1.0;
      report.check(bench::worst_relative(x.data(), y.data(), static_cast<long>(n) * k) < 1e-10,
                   "the package's solution is the band solve's");
    }
    MPI_Bcast(&t_band, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
    const std::string config =
        bench::fmt("n=%d, %d right-hand side%s, on %d process%s (band solve on one)", n, k, k > 1 ? "s" : "", nprocs,
                   nprocs > 1 ? "es" : "");
    report.line({config, "SP_TR_Solve", t_kov, "dgbtrs_", t_band, "rhs entries/s", static_cast<double>(n) * k});
  }
  SP_DestroySparseMatrix(a);
  const int status = report.finish();
  KOV_exit();
  return status;
}
