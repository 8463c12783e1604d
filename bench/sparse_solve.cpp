// The public sparse direct solve on the 5-point Laplacian pattern of a
// g x g grid (n = g^2), in one run:
//   - phase 1 (gather, conversion, ordering, symbolic and numeric
//     factorisation, solve) against the package's own SP_Ordering plus
//     SP_Solve on the same compressed columns: what the gather and the
//     conversions cost;
//   - phase 3 (new values on the kept pattern) against phase 1: what the
//     reused symbolic work saves;
//   - phase 2 with 1 and with 10 right-hand sides against LAPACK's band
//     solve dgbtrs_ with the band factors (bandwidths g) of the same
//     matrix on process 0.
// Before any time is printed the solutions are checked: the scaled
// residual of the solve's, and the peers' against it.
//
// usage: sparse_solve [g=200] [reps=3]
#include <mpi.h>
#include <kov/kov-c.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_report.h"
#include "bench_timing.h"
#include "splus_bench_setup.h"
#include "vrenk_global.h"
#include "vrenk_types.h"
#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

namespace {

// A distributed 1-D array of type holding whole[] (every process gives
// the same whole).
template <class T>
KOV_array_t line_of(const T *whole, int n, int type) {
  KOV_array_t a = nullptr;
  KOV_boolean_t local[1] = {0};
  KOV_declare(&a, 1, &n, static_cast<KOV_data_type>(type), local, KOV_USE_MALLOC);
  auto *d = static_cast<VRENK_descriptor_p>(a);
  int first = 0, nb = d->block_sizes[0], me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  first = me * nb;
  std::memcpy(d->local_data_address, whole + first, sizeof(T) * d->subgrid_sizes[0]);
  return a;
}

// The n x k right-hand side (k = 1: a vector), every process the same
// whole data.
KOV_array_t rhs_of(const std::vector<double> &whole, int n, int k) {
  int extents[2] = {n, k};
  KOV_boolean_t local[2] = {0, 1};
  KOV_array_t b = nullptr;
  KOV_declare(&b, k == 1 ? 1 : 2, extents, KOV_TYPE_REAL8, local, KOV_USE_MALLOC);
  auto *d = static_cast<VRENK_descriptor_p>(b);
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  const int nb = d->block_sizes[0], rows = d->subgrid_sizes[0];
  auto *p = static_cast<double *>(d->local_data_address);
  for (int c = 0; c < k; ++c)
    for (int i = 0; i < rows; ++i) p[c * rows + i] = whole[static_cast<long>(c) * n + me * nb + i];
  return b;
}

std::vector<double> whole_of(KOV_array_t b, int n, int k) {
  auto *d = static_cast<VRENK_descriptor_p>(b);
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  const int nb = d->block_sizes[0], rows = d->subgrid_sizes[0];
  std::vector<double> w(static_cast<long>(n) * k, 0.0);
  const auto *p = static_cast<const double *>(d->local_data_address);
  for (int c = 0; c < k; ++c)
    for (int i = 0; i < rows; ++i) w[static_cast<long>(c) * n + me * nb + i] = p[c * rows + i];
  MPI_Allreduce(MPI_IN_PLACE, w.data(), static_cast<int>(w.size()), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return w;
}

// ||A x - b|| / (||A||_F ||x||) of column c, A in compressed columns.
double residual(const SP_SparseMatrix *a, const double *x, const double *b) {
  std::vector<double> r(b, b + a->n);
  double fa = 0, fx = 0, rr = 0;
  for (int j = 0; j < a->n; ++j)
    for (int k = a->col_start[j]; k < a->col_start[j + 1]; ++k) {
      r[a->row_index[k]] -= a->values[k] * x[j];
      fa += a->values[k] * a->values[k];
    }
  for (int i = 0; i < a->n; ++i) rr += r[i] * r[i], fx += x[i] * x[i];
  return std::sqrt(rr) / std::sqrt(fa * fx);
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  bench::Args args(argc, argv, "usage: sparse_solve [g=200] [reps=3]");
  const int g = static_cast<int>(args.get(1, 200, 2, 2000));
  const int reps = static_cast<int>(args.get(2, 3, 1, 100));
  int rank = 0, nprocs = 1;
  if (const int status = bench::start(args, rank, nprocs)) {
    MPI_Finalize();
    return status;
  }
  MPI_Comm world = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&world);
  SP_SparseMatrix *a = laplacian(g);
  const int n = a->n, nnz = a->nnz;
  bench::Report report("sparse_solve");

  // The matrix as coordinate triples in default blocks.
  std::vector<int> rows(a->row_index, a->row_index + nnz), cols(nnz);
  for (int j = 0; j < n; ++j)
    for (int k = a->col_start[j]; k < a->col_start[j + 1]; ++k) cols[k] = j;
  KOV_array_t r = line_of(rows.data(), nnz, KOV_TYPE_INT4), c = line_of(cols.data(), nnz, KOV_TYPE_INT4),
              v = line_of(a->values, nnz, KOV_TYPE_REAL8), A = nullptr;
  KOV_declare_sparse(&A, KOV_SPARSE_COO, n, n, r, c, v);
  std::vector<double> b1(n), b10(static_cast<long>(n) * 10);
  for (int i = 0; i < n; ++i) b1[i] = std::sin(0.1 * i) + 1.0;
  for (long i = 0; i < static_cast<long>(n) * 10; ++i) b10[i] = std::cos(0.01 * i);

  // Phase 1, then phase 3, each with its release.
  std::vector<double> x1;
  auto phase = [&](int which, int k, std::vector<double> *out, int *id) {
    KOV_array_t b = rhs_of(k == 1 ? b1 : b10, n, k);
    int options[4] = {which, 0, 0, 0};
    report.check(KOV_sparse_solve(A, b, options, nullptr, id) == 0, "the solve's code");
    if (out) *out = whole_of(b, n, k);
    KOV_free(&b);
  };
  int id = 0;
  const double t1 = bench::best_of(reps, [&] {
    int mine = 0;
    phase(1, 1, nullptr, &mine);
    KOV_sparse_solve_free(mine);
  });
  phase(1, 1, &x1, &id);
  const double t3 = bench::best_of(reps, [&] { phase(3, 1, nullptr, &id); });
  std::vector<double> x3, x2, x20;
  phase(3, 1, &x3, &id);
  const double t2 = bench::best_of(reps, [&] { phase(2, 1, nullptr, &id); });
  const double t20 = bench::best_of(reps, [&] { phase(2, 10, nullptr, &id); });
  phase(2, 1, &x2, &id);
  phase(2, 10, &x20, &id);
  KOV_sparse_solve_free(id);

  // The package called directly on process 0's compressed columns.
  SPLUS_COMM_WORLD = world;
  std::vector<double> peer(b1);
  const double t_peer = bench::best_of(reps, [&] {
    int *cp = nullptr, *rp = nullptr;
    peer = b1;
    SP_DenseMatrix d{n, 1, peer.data()};
    if (rank == 0) SP_Ordering(1, a, &cp, &rp);
    SP_Solve(a, rank == 0 ? &d : nullptr, cp, rp, rank, nprocs);
    std::free(cp);
    std::free(rp);
  });

  // LAPACK's band solve on process 0 with the band factors of A.
  const int kl = g, ku = g, ldab = 2 * kl + ku + 1;
  std::vector<double> ab, band1, band10;
  std::vector<int> ipiv(n);
  double tb1 = 0, tb10 = 0;
  if (rank == 0) {
    ab.assign(static_cast<long>(ldab) * n, 0.0);
    for (int j = 0; j < n; ++j)
      for (int k = a->col_start[j]; k < a->col_start[j + 1]; ++k)
        ab[static_cast<long>(j) * ldab + kl + ku + a->row_index[k] - j] = a->values[k];
    int info = 0;
    kov::la::gbtrf(&n, &n, &kl, &ku, ab.data(), &ldab, ipiv.data(), &info);
    report.check(info == 0, "the band factorisation");
  }
  auto band = [&](const std::vector<double> &b, int k, std::vector<double> &out) {
    if (rank != 0) return;
    out = b;
    int info = 0;
    kov::la::gbtrs("N", &n, &kl, &ku, &k, ab.data(), &ldab, ipiv.data(), out.data(), &n, &info);
  };
  tb1 = bench::best_of(reps, [&] { band(b1, 1, band1); });
  tb10 = bench::best_of(reps, [&] { band(b10, 10, band10); });

  // The checks, before any time.
  if (report.corrupt()) x1[n / 2] += 1.0;
  report.check(residual(a, x1.data(), b1.data()) < 1e-12, "phase 1 residual");
  report.check(residual(a, x3.data(), b1.data()) < 1e-12, "phase 3 residual");
  report.check(bench::worst_relative(x2.data(), x1.data(), n) < 1e-10, "phase 2 against phase 1");
  for (int col = 0; col < 10; ++col)
    report.check(residual(a, x20.data() + static_cast<long>(col) * n, b10.data() + static_cast<long>(col) * n) <
                     1e-12,
                 "phase 2 residual, 10 columns");
  MPI_Bcast(peer.data(), n, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  report.check(bench::worst_relative(peer.data(), x1.data(), n) < 1e-10, "the package's own solve");
  if (rank == 0) {
    report.check(bench::worst_relative(band1.data(), x1.data(), n) < 1e-10, "the band solve");
    report.check(bench::worst_relative(band10.data(), x20.data(), static_cast<long>(n) * 10) < 1e-10,
                 "the band solve, 10 columns");
  }

  const std::string config = bench::fmt("g=%d n=%d nnz=%d P=%d", g, n, nnz, nprocs);
  const double solve_flops = 4.0 * nnz;
  report.line({config, "phase 1", t1, "SP_Ordering+SP_Solve", t_peer, "solves/s", 1.0});
  report.line({config, "phase 3", t3, "phase 1", t1, "solves/s", 1.0});
  report.line({config + " k=1", "phase 2", t2, "dgbtrs_", tb1, "nnz-flops/s", solve_flops});
  report.line({config + " k=10", "phase 2", t20, "dgbtrs_", tb10, "nnz-flops/s", 10 * solve_flops});
  const int status = report.finish();
  KOV_free_sparse(&A);
  KOV_free(&r);
  KOV_free(&c);
  KOV_free(&v);
  SP_DestroySparseMatrix(a);
  KOV_exit();
  MPI_Finalize();
  return status;
}
