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
#include <parpack.h>

#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

namespace {

const char *kUsage =
    "usage: eigen_iter [N [nev [ncv [maxiter [reps]]]]]\n"
    "  the 5-point Laplacian of an N x N grid (default 1000), nev values (10) with ncv vectors (40),\n"
    "  at most maxiter restarts (30), best of reps runs (2)";

constexpr long long kSeed = 7618;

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

VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// A 1-D array of extent len in the default layout, element g from f(g).
template <class T, class F>
KOV_array_t line(long len, int type, F &&f) {
  KOV_array_t a = nullptr;
  int e = static_cast<int>(len);
  KOV_declare(&a, 1, &e, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC);
  VRENK_descriptor_p d = desc(a);
  const int P = d->procgrid_descriptor->grid_extents[0], c = d->procgrid_descriptor->grid_coor[0];
  const long nb = d->block_sizes[0];
  T *p = static_cast<T *>(d->local_data_address);
  for (long l = 0; p && l < d->subgrid_sizes[0]; ++l) p[l] = f(nb * (P * (l / nb) + c) + l % nb);
  return a;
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
  const int ni = static_cast<int>(n);

  // The library's operands.
  KOV_array_t ptr = line<int32_t>(n + 1, KOV_TYPE_INT4, [](long i) { return static_cast<int32_t>(5 * i); });
  KOV_array_t cols = line<int32_t>(5 * n, KOV_TYPE_INT4, [&](long k) {
    int32_t c;
    double v;
    slot(N, k / 5, static_cast<int>(k % 5), &c, &v);
    return c;
  });
  KOV_array_t vals = line<double>(5 * n, KOV_TYPE_REAL8, [&](long k) {
    int32_t c;
    double v;
    slot(N, k / 5, static_cast<int>(k % 5), &c, &v);
    return v;
  });
  KOV_array_t A = nullptr, V = nullptr, D = nullptr;
  report.check(KOV_declare_sparse(&A, KOV_SPARSE_CSR, ni, ni, ptr, cols, vals) == 0, "sparse declaration");
  KOV_free(&ptr);
  KOV_free(&cols);
  KOV_free(&vals);
  int ve[2] = {ni, nev}, de[1] = {nev};
  KOV_declare(&V, 2, ve, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&D, 1, de, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  double tol = 1e-8;
  int code = -1;
  const double t_kov = bench::best_of(reps, [&] {
    code = KOV_eigen_iter(A, nev, ncv, KOV_EIGEN_SYM, "LA", V, D, maxiter, &tol, 0, 1, 0, 1, 0);
  });
  report.check(code == 0 || code == KOV_ERR_MAXITER, "KOV_eigen_iter's code");
  std::vector<double> kov_values(nev);
  for (int i = 0; i < nev; ++i) KOV_get_array_element(D, &i, &kov_values[i]);
  if (report.corrupt()) kov_values[0] += 1;

  // The peer: rows in blocks of nb = ceil(n / P), the same start vector.
  const long nb = (n + P - 1) / P;
  const long lo = std::min(n, nb * rank), nloc = std::max(0L, std::min(n, lo + nb) - lo);
  std::vector<int32_t> pcol(5 * nloc);
  std::vector<double> pval(5 * nloc);
  for (long i = 0; i < nloc; ++i)
    for (int s = 0; s < 5; ++s) slot(N, lo + i, s, &pcol[5 * i + s], &pval[5 * i + s]);
  std::vector<int> counts(P), displs(P);
  for (int p = 0; p < P; ++p) {
    const long plo = std::min(n, nb * p);
    displs[p] = static_cast<int>(plo);
    counts[p] = static_cast<int>(std::max(0L, std::min(n, plo + nb) - plo));
  }
  std::vector<double> start(nloc);
  {
    KOV_array_t s = nullptr;
    KOV_pgrid_t g = nullptr;
    int shape[1] = {P}, e = ni, b = static_cast<int>(nb), st = 0, loc = 0;
    KOV_set_process_grid(&g, 1, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
    KOV_declare_detailed(&s, nullptr, 1, &e, KOV_TYPE_REAL8, &b, &st, &loc, g, KOV_USE_MALLOC);
    KOV_rand_lcg(s, kSeed);
    const double *p = static_cast<const double *>(desc(s)->local_data_address);
    for (long i = 0; i < nloc; ++i) start[i] = p[i];
    KOV_free(&s);
    KOV_free_process_grid(&g);
  }
  MPI_Comm rows = MPI_COMM_NULL;
  MPI_Comm_split(MPI_COMM_WORLD, nloc > 0 ? 0 : MPI_UNDEFINED, rank, &rows);
  std::vector<double> peer_values(nev);
  std::vector<double> whole(n);
  const double t_peer = bench::best_of(reps, [&] {
    if (rows == MPI_COMM_NULL) return;
    const int nl = static_cast<int>(nloc), lworkl = ncv * (ncv + 8);
    std::vector<double> v(nloc * (ncv + 1)), workd(3 * nloc), workl(lworkl), resid(start), d(2 * ncv);
    std::vector<int> select(ncv);
    int iparam[11] = {1, 0, maxiter, 1, 0, 0, 1, 0, 0, 0, 0}, ipntr[11] = {}, ido = 0, info = 1;
    const MPI_Fint fc = MPI_Comm_c2f(rows);
    for (;;) {
      pdsaupd_c(fc, &ido, "I", nl, "LA", nev, tol, resid.data(), ncv, v.data(), nl, iparam, ipntr, workd.data(),
                workl.data(), lworkl, &info);
      if (ido != -1 && ido != 1) break;
      const double *x = &workd[ipntr[0] - 1];
      double *y = &workd[ipntr[1] - 1];
      MPI_Allgatherv(x, nl, MPI_DOUBLE, whole.data(), counts.data(), displs.data(), MPI_DOUBLE, rows);
      for (long i = 0; i < nloc; ++i) {
        double s = 0;
        for (int k = 0; k < 5; ++k) s += pval[5 * i + k] * whole[pcol[5 * i + k]];
        y[i] = s;
      }
    }
    int ierr = 0;
    pdseupd_c(fc, 1, "A", select.data(), d.data(), v.data(), nl, 0.0, "I", nl, "LA", nev, tol, resid.data(), ncv,
              v.data(), nl, iparam, ipntr, workd.data(), workl.data(), lworkl, &ierr);
    for (int i = 0; i < nev; ++i) peer_values[i] = d[i];
  });
  MPI_Bcast(peer_values.data(), nev, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  report.check(bench::worst_relative(kov_values.data(), peer_values.data(), nev) < 1e-10,
               "KOV_eigen_iter's values against the direct loop's");
  report.line({bench::fmt("N %ld (n %ld), nev %d, ncv %d, maxiter %d, tol 1e-8, P %d", N, n, nev, ncv, maxiter, P),
               "KOV_eigen_iter", t_kov, "pdsaupd loop", t_peer, "calls/s", 1.0});
  if (rows != MPI_COMM_NULL) MPI_Comm_free(&rows);
  KOV_free_sparse(&A);
  KOV_free(&V);
  KOV_free(&D);
  const int status = report.finish();
  KOV_exit();
  return status;
}
