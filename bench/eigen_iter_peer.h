// What the iterative eigen benchmarks share: the library's run on a sparse
// matrix in compressed rows, the n-vectors' blocks of
// ceil(n / P) rows over the processes that hold rows, the library's start
// vector (the generator's, seed 7618) on those blocks, and the direct
// pdsaupd_c / pdseupd_c loop ("I", exact shifts, mode 1) the library is
// compared with, over an operator y = Op x on the local rows.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <vector>

#include <kov/kov-c.h>
#include <parpack.h>

#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

namespace bench::eigen_iter {

constexpr long long kSeed = 7618;

inline VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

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

// The library's side: the m x n matrix in compressed rows, per entries a
// row (entry(i, s, &col, &val) gives entry s of row i), declared from 1-D
// arrays in the default layout; KOV_eigen_iter of kind, "LA", on it with V
// and D of nev values, the best of reps runs; its code and D's values.
struct LibraryRun {
  double seconds = 0;
  int code = -1;
  std::vector<double> values;
};

template <class Entry>
LibraryRun library_run(long m, long n, int per, Entry &&entry, KOV_eigen_iter_type kind, int nev, int ncv,
                       int maxiter, double tol, int reps, bench::Report &report) {
  const auto part = [&](long k, bool want_col) {
    int32_t c;
    double v;
    entry(k / per, static_cast<int>(k % per), &c, &v);
    return want_col ? static_cast<double>(c) : v;
  };
  KOV_array_t ptr = line<int32_t>(m + 1, KOV_TYPE_INT4, [&](long i) { return static_cast<int32_t>(per * i); });
  KOV_array_t cols = line<int32_t>(per * m, KOV_TYPE_INT4, [&](long k) { return static_cast<int32_t>(part(k, true)); });
  KOV_array_t vals = line<double>(per * m, KOV_TYPE_REAL8, [&](long k) { return part(k, false); });
  KOV_array_t A = nullptr, V = nullptr, D = nullptr;
  const int mi = static_cast<int>(m), ni = static_cast<int>(n);
  report.check(KOV_declare_sparse(&A, KOV_SPARSE_CSR, mi, ni, ptr, cols, vals) == 0, "sparse declaration");
  KOV_free(&ptr);
  KOV_free(&cols);
  KOV_free(&vals);
  int ve[2] = {ni, nev}, de[1] = {nev};
  KOV_declare(&V, 2, ve, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  KOV_declare(&D, 1, de, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  LibraryRun r;
  r.seconds = bench::best_of(reps, [&] {
    r.code = KOV_eigen_iter(A, nev, ncv, kind, "LA", V, D, maxiter, &tol, 0, 1, 0, 1, 0);
  });
  r.values.resize(nev);
  for (int i = 0; i < nev; ++i) KOV_get_array_element(D, &i, &r.values[i]);
  KOV_free_sparse(&A);
  KOV_free(&V);
  KOV_free(&D);
  return r;
}

// Consecutive blocks of nb = ceil(len / P) elements: this process's first
// element and count, and every process's count and displacement.
struct Blocks {
  long nb = 1, lo = 0, nloc = 0;
  std::vector<int> counts, displs;
  Blocks(long len, int P, int rank) : nb((len + P - 1) / P), counts(P), displs(P) {
    for (int p = 0; p < P; ++p) {
      const long plo = std::min(len, nb * p);
      displs[p] = static_cast<int>(plo);
      counts[p] = static_cast<int>(std::max(0L, std::min(len, plo + nb) - plo));
    }
    lo = displs[rank];
    nloc = counts[rank];
  }
};

// The peer's local rows lo .. lo + count - 1 of the matrix, per entries a
// row from entry as above.
struct LocalRows {
  std::vector<int32_t> col;
  std::vector<double> val;
  template <class Entry>
  LocalRows(long lo, long count, int per, Entry &&entry) : col(per * count), val(per * count) {
    for (long i = 0; i < count; ++i)
      for (int s = 0; s < per; ++s) entry(lo + i, s, &col[per * i + s], &val[per * i + s]);
  }
};

// The processes that hold rows, in rank order; null elsewhere.
inline MPI_Comm rows_comm(bool holds) {
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm rows = MPI_COMM_NULL;
  MPI_Comm_split(MPI_COMM_WORLD, holds ? 0 : MPI_UNDEFINED, rank, &rows);
  return rows;
}

// This process's part of the library's start vector of order n on the
// blocks of b (P processes).
inline std::vector<double> start_vector(long n, const Blocks &b, int P) {
  std::vector<double> start(b.nloc);
  KOV_array_t s = nullptr;
  KOV_pgrid_t g = nullptr;
  int shape[1] = {P}, e = static_cast<int>(n), nb = static_cast<int>(b.nb), st = 0, loc = 0;
  KOV_set_process_grid(&g, 1, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
  KOV_declare_detailed(&s, nullptr, 1, &e, KOV_TYPE_REAL8, &nb, &st, &loc, g, KOV_USE_MALLOC);
  KOV_rand_lcg(s, kSeed);
  const double *p = static_cast<const double *>(desc(s)->local_data_address);
  for (long i = 0; i < b.nloc; ++i) start[i] = p[i];
  KOV_free(&s);
  KOV_free_process_grid(&g);
  return start;
}

// The direct Lanczos loop on comm (the processes with rows, nloc each):
// the nev values "LA" asks for, as pdseupd_c gives them; op(x, y) writes
// y = Op x on the local rows.
template <class Op>
std::vector<double> peer_lanczos(MPI_Comm comm, long nloc, int nev, int ncv, int maxiter, double tol,
                                 const std::vector<double> &start, Op &&op) {
  const int nl = static_cast<int>(nloc), lworkl = ncv * (ncv + 8);
  std::vector<double> v(nloc * (ncv + 1)), workd(3 * nloc), workl(lworkl), resid(start), d(2 * ncv);
  std::vector<int> select(ncv);
  int iparam[11] = {1, 0, maxiter, 1, 0, 0, 1, 0, 0, 0, 0}, ipntr[11] = {}, ido = 0, info = 1;
  const MPI_Fint fc = MPI_Comm_c2f(comm);
  for (;;) {
    pdsaupd_c(fc, &ido, "I", nl, "LA", nev, tol, resid.data(), ncv, v.data(), nl, iparam, ipntr, workd.data(),
              workl.data(), lworkl, &info);
    if (ido != -1 && ido != 1) break;
    op(&workd[ipntr[0] - 1], &workd[ipntr[1] - 1]);
  }
  int ierr = 0;
  pdseupd_c(fc, 1, "A", select.data(), d.data(), v.data(), nl, 0.0, "I", nl, "LA", nev, tol, resid.data(), ncv,
            v.data(), nl, iparam, ipntr, workd.data(), workl.data(), lworkl, &ierr);
  d.resize(nev);
  return d;
}

}  // namespace bench::eigen_iter
