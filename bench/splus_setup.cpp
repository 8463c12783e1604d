// The supernodal package's set-up of a sparse LU (fill-reducing ordering,
// static symbolic factorisation, supernodes, block index broadcast and
// localisation) on the 5-point Laplacian of a g x g grid, against LAPACK's
// band LU (dgbtrf_, bandwidths g) of the same matrix in natural order on
// one process.
//
// Before any time is printed, the structure of a small random matrix is
// checked to hold the L and U of dgetrf_ on its permuted dense image, and
// the localised blocks of all processes to add up to the global index.
//
// usage: splus_setup [g=200] [reps=3]
#include <mpi.h>
#include <kov/kov-c.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "bench_report.h"
#include "bench_timing.h"
#include "splus_bench_setup.h"
#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

namespace {

// The small case, on every process: dgetrf_'s L and U on the permuted
// dense image lie inside the static structure; the last process spoils its
// structure first when asked to.
bool structure_holds_lu(bool corrupt) {
  const int n = 60;
  SP_SparseMatrix *a = random_matrix(n, 11u);
  int *cp = nullptr, *rp = nullptr;
  SP_Ordering(1, a, &cp, &rp);
  auto *forest = static_cast<SP_Eforest *>(std::malloc(sizeof(SP_Eforest) * (n + 1)));
  SP_Matrix *s = SP_SymFac(a, forest, cp, rp);
  std::vector<std::set<int>> L(n + 1), U(n + 1);
  for (int j = 1; j <= n; ++j) {
    for (const SP_Interval *iv = s->col[j]; iv; iv = iv->next)
      for (int i = iv->first; i <= iv->last; ++i) L[j].insert(i);
    for (const SP_Interval *iv = s->row[j]; iv; iv = iv->next)
      for (int i = iv->first; i <= iv->last; ++i) U[j].insert(i);
  }
  if (corrupt)
    for (int j = 1; j <= n; ++j) L[j].erase(L[j].size() > 1 ? *L[j].rbegin() : -1);
  std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
  for (int c = 0; c < n; ++c)
    for (int k = a->col_start[c]; k < a->col_start[c + 1]; ++k)
      d[static_cast<size_t>(cp[c]) * n + rp[a->row_index[k]]] = a->values[k];
  std::vector<int> ipiv(n);
  int info = 0;
  kov::la::getrf(&n, &n, d.data(), &n, ipiv.data(), &info);
  bool ok = info >= 0;
  for (int j = 0; j < n; ++j) {
    std::vector<double> col(d.begin() + static_cast<long>(j) * n, d.begin() + static_cast<long>(j + 1) * n);
    for (int k = n - 1; k > j; --k) std::swap(col[k], col[ipiv[k] - 1]);
    for (int i = j + 1; i < n; ++i) ok = ok && (col[i] == 0.0 || L[j + 1].count(i + 1));
    for (int k = j; k < n; ++k) ok = ok && (d[static_cast<size_t>(k) * n + j] == 0.0 || U[j + 1].count(k + 1));
  }
  _FreeEforest(forest, n);
  SP_FreeMatrix(s);
  std::free(cp);
  std::free(rp);
  SP_DestroySparseMatrix(a);
  return ok;
}

// The localised L and U blocks of all processes add up to the global index.
bool local_blocks_add_up(SP_SparseMatrix *a, bool corrupt) {
  SetUp s(a);
  long long counts[2] = {s.sn->l_colptr[s.sn->n_lbcols], s.sn->u_rowptr[s.sn->n_lbrows]};
  if (corrupt) ++counts[0];
  MPI_Allreduce(MPI_IN_PLACE, counts, 2, MPI_LONG_LONG, MPI_SUM, SPLUS_COMM_WORLD);
  return counts[0] == _totalLblk && counts[1] == _totalUblk;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: splus_setup [g=200] [reps=3]  (on 4 processes)");
  const int g = static_cast<int>(args.get(1, 200, 4, 2000));
  const int reps = static_cast<int>(args.get(2, 3, 1, 100));
  int rank = 0, nprocs = 1;
  if (const int status = bench::start(args, rank, nprocs)) return status;
  bench::Report report("splus_setup");
  SPLUS_COMM_WORLD = MPI_COMM_WORLD;

  report.check(structure_holds_lu(report.corrupt()), "static structure holds dgetrf's L and U");
  SP_SparseMatrix *a = laplacian(g);
  report.check(local_blocks_add_up(a, report.corrupt()), "local blocks add up to the global index");

  const int n = g * g;
  long long entries = 0;
  double best_order = 1e30;
  const double t_kov = bench::best_of(reps, [&] {
    SetUp s(a);
    entries = s.entries;
    best_order = std::min(best_order, s.t_order);
  });
  MPI_Bcast(&best_order, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  MPI_Bcast(&entries, 1, MPI_LONG_LONG, 0, MPI_COMM_WORLD);

  // The peer: band LU of the same matrix in natural order, bandwidths g,
  // on process 0 (the others wait).
  const int kl = g, ku = g, ldab = 2 * kl + ku + 1;
  std::vector<double> ab;
  std::vector<int> ipiv;
  if (rank == 0) {
    ab.resize(static_cast<size_t>(ldab) * n);
    ipiv.resize(n);
  }
  double t_peer = 1e30;
  for (int r = 0; r < reps; ++r) {
    if (rank == 0) {
      std::fill(ab.begin(), ab.end(), 0.0);
      for (int c = 0; c < n; ++c)
        for (int k = a->col_start[c]; k < a->col_start[c + 1]; ++k)
          ab[static_cast<size_t>(c) * ldab + kl + ku + a->row_index[k] - c] = a->values[k];
    }
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    int info = 0;
    if (rank == 0) kov::la::gbtrf(&n, &n, &kl, &ku, ab.data(), &ldab, ipiv.data(), &info);
    t_peer = std::min(t_peer, bench::max_over_ranks(MPI_Wtime() - t0));
    report.check(info == 0, "dgbtrf_ succeeded");
    if (r == 0 && reps > 1 && n > 10000) break;  // the band LU is long: once is enough at full size
  }
  const long long band = static_cast<long long>(n) * ldab;
  report.line({bench::fmt("n=%d on %d processes, static L+U entries %lld vs band %lld (%.1f%%), ordering %.0f%% "
                          "of the set-up",
                          n, nprocs, entries, band, 100.0 * static_cast<double>(entries) / static_cast<double>(band),
                          100.0 * best_order / t_kov),
               "set-up", t_kov, "dgbtrf_", t_peer, "n/s", static_cast<double>(n)});
  SP_DestroySparseMatrix(a);
  const int status = report.finish();
  KOV_exit();
  return status;
}
