// The sparse matrix-vector product on the 5-point Laplacian of an N x N
// grid (N^2 rows, about 5 N^2 entries, double), in compressed rows:
//
//   KOV_matvec_sparse against a hand-written row loop (no threads) over the
//     matrix's own local arrays plus one MPI_Allgatherv of x into a buffer
//     made once;
//   the local row kernel's bytes per second (12 per entry, 4 per row, 8
//     per element of x and of the local y) against a STREAM triad
//     a = b + s c measured in the same run on each process;
//   the coordinate form against the row form (the cost of reducing the
//     result to one process and copying it out);
//   the transposed product against the plain one;
//   on one node, x and y in the node's shared segments (no message)
//     against the message path.
//
// Every y is checked against the closed form of the Laplacian before any
// time is printed.
#include <mpi.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "bench_report.h"
#include "bench_timing.h"
#include "sparse_desc.h"
#include "vrenk_spmv.h"
#include "vrenk_sysinfo.h"
#include "vrenk_types.h"

namespace {

const char *kUsage =
    "usage: spmv [N [reps]]\n"
    "  the 5-point Laplacian of an N x N grid (default 1500), best of reps runs (default 5)";

double x_of(long i) { return 1.0 + 0.001 * static_cast<double>(i % 1000); }

// Row i of the Laplacian: 4 on the diagonal, -1 for each grid neighbour,
// columns ascending.
template <class F>
void row(long N, long i, F &&f) {
  const long r = i / N, c = i % N;
  if (r > 0) f(i - N, -1.0);
  if (c > 0) f(i - 1, -1.0);
  f(i, 4.0);
  if (c + 1 < N) f(i + 1, -1.0);
  if (r + 1 < N) f(i + N, -1.0);
}

double y_of(long N, long i) {
  double s = 0;
  row(N, i, [&](long j, double v) { s += v * x_of(j); });
  return s;
}

double *local(KOV_array_t a) { return static_cast<double *>(static_cast<VRENK_descriptor_p>(a)->local_data_address); }
long local_n(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a)->subgrid_sizes[0]; }
long first_of(KOV_array_t a, int rank) {
  const auto *d = static_cast<VRENK_descriptor_p>(a);
  return static_cast<long>(d->block_sizes[0]) * rank;
}

// A 1-D double array of n elements in the default blocks, with storage of
// the given kind, each element set by f(global index).
template <class F>
KOV_array_t vector(int n, int kind, int rank, F &&f) {
  KOV_array_t a = nullptr;
  KOV_declare(&a, 1, &n, KOV_TYPE_REAL8, nullptr, static_cast<KOV_alloc_type>(kind));
  const long first = first_of(a, rank);
  for (long k = 0; k < local_n(a); ++k) local(a)[k] = f(first + k);
  return a;
}

// Whether y's local part holds the Laplacian's product.
bool right(KOV_array_t y, long N, int rank) {
  const long first = first_of(y, rank);
  for (long k = 0; k < local_n(y); ++k)
    if (std::abs(local(y)[k] - y_of(N, first + k)) > 1e-12 * 8) return false;
  return true;
}

[[gnu::noinline]] void triad(double *a, const double *b, const double *c, double s, long n) {
  for (long i = 0; i < n; ++i) a[i] = b[i] + s * c[i];
}

// The peer's row loop.
[[gnu::noinline]] void csr_loop(int m, const int32_t *ptr, const int32_t *col, const double *val,
                                const double *x, double *y) {
  for (int i = 0; i < m; ++i) {
    double s = 0;
    for (int j = ptr[i]; j < ptr[i + 1]; ++j) s += val[j] * x[col[j]];
    y[i] = s;
  }
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, kUsage);
  const long N = args.get(1, 1500, 2, 20000);
  const int reps = static_cast<int>(args.get(2, 5, 1, 1000));
  int rank = 0, P = 1;
  if (const int status = bench::start(args, rank, P)) return status;
  bench::Report rep("spmv");
  const int n = static_cast<int>(N * N);

  // The entries in row order as three distributed arrays: each process
  // writes the entries of its own block of them.
  std::vector<int32_t> ptr_all(n + 1, 0);
  for (long i = 0; i < n; ++i) {
    int count = 0;
    row(N, i, [&](long, double) { ++count; });
    ptr_all[i + 1] = ptr_all[i] + count;
  }
  int nnz = ptr_all[n], np1 = n + 1;
  KOV_array_t ptr = nullptr, rows = nullptr, cols = nullptr, vals = nullptr;
  KOV_declare(&ptr, 1, &np1, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC);
  KOV_declare(&rows, 1, &nnz, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC);
  KOV_declare(&cols, 1, &nnz, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC);
  KOV_declare(&vals, 1, &nnz, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
  {
    auto *p = static_cast<int32_t *>(static_cast<VRENK_descriptor_p>(ptr)->local_data_address);
    const long first = first_of(ptr, rank);
    for (long k = 0; k < local_n(ptr); ++k) p[k] = ptr_all[first + k];
    const long e0 = first_of(vals, rank), e1 = e0 + local_n(vals);
    auto *r = static_cast<int32_t *>(static_cast<VRENK_descriptor_p>(rows)->local_data_address);
    auto *c = static_cast<int32_t *>(static_cast<VRENK_descriptor_p>(cols)->local_data_address);
    double *v = local(vals);
    // The rows whose entries fall in [e0, e1).
    long i = 0;
    while (i < n && ptr_all[i + 1] <= e0) ++i;
    for (; i < n && ptr_all[i] < e1; ++i) {
      long k = ptr_all[i];
      row(N, i, [&](long j, double a) {
        if (k >= e0 && k < e1) r[k - e0] = static_cast<int32_t>(i), c[k - e0] = static_cast<int32_t>(j), v[k - e0] = a;
        ++k;
      });
    }
  }
  KOV_array_t Acsr = nullptr, Acoo = nullptr;
  rep.check(KOV_declare_sparse(&Acsr, KOV_SPARSE_CSR, n, n, ptr, cols, vals) == 0, "CSR declared");
  rep.check(KOV_declare_sparse(&Acoo, KOV_SPARSE_COO, n, n, rows, cols, vals) == 0, "COO declared");
  std::vector<int32_t>().swap(ptr_all);
  for (KOV_array_t *a : {&ptr, &rows, &cols, &vals}) KOV_free(a);

  KOV_array_t x = vector(n, KOV_USE_MALLOC, rank, x_of);
  KOV_array_t y = vector(n, KOV_USE_MALLOC, rank, [](long) { return 0.0; });
  auto zero_y = [&](KOV_array_t v) { std::memset(local(v), 0, sizeof(double) * local_n(v)); };

  // The library's row product.
  zero_y(y);
  const double t_kov = bench::best_of(reps, [&] { KOV_matvec_sparse(y, Acsr, x); });
  if (rep.corrupt() && local_n(y) > 0) local(y)[0] += 1;
  rep.check(right(y, N, rank), "KOV_matvec_sparse CSR y = A x");

  // The peer: the same local arrays, one MPI_Allgatherv of x into a whole
  // buffer made once, the row loop.
  const auto *csr = static_cast<const spdescCSR *>(static_cast<Sparse_desc_p>(Acsr)->data);
  const Sparse_index_t *l = csr->local;
  std::vector<int> counts(P), displs(P);
  for (int q = 0; q < P; ++q) {
    displs[q] = csr->row_offsets[q];
    counts[q] = csr->row_offsets[q + 1] - csr->row_offsets[q];
  }
  std::vector<double> xw(n), yp(l->m > 0 ? l->m : 1);
  const double t_peer = bench::best_of(reps, [&] {
    MPI_Allgatherv(local(x), static_cast<int>(local_n(x)), MPI_DOUBLE, xw.data(), counts.data(),
                   displs.data(), MPI_DOUBLE, MPI_COMM_WORLD);
    csr_loop(l->m, l->index1, l->index2, static_cast<const double *>(l->values), xw.data(), yp.data());
  });
  {
    bool ok = true;
    for (int k = 0; k < l->m; ++k) ok &= std::abs(yp[k] - y_of(N, csr->first_row + k)) <= 1e-11;
    rep.check(ok, "peer row loop y = A x");
  }
  const double bytes = 12.0 * nnz + 4.0 * n + 8.0 * n + 8.0 * n;
  rep.line({bench::fmt("%d processes, %ld x %ld Laplacian, %d rows, %d entries, CSR", P, N, N, n, nnz),
            "KOV_matvec_sparse", t_kov, "row loop + MPI_Allgatherv", t_peer,
            "GB/s (12 per entry + 4 per row + 8 per element of x and y)", bytes * 1e-9});

  // The local kernel against a STREAM triad, each process on its own data.
  const double local_bytes = 12.0 * l->nnz + 4.0 * l->m + 8.0 * n + 8.0 * l->m;
  std::vector<double> ly(l->m > 0 ? l->m : 1);
  const double t_kernel = bench::best_of(reps, [&] {
    spmv_csr_local(KOV_TYPE_REAL8, l->m, l->index1, l->index2, l->values, xw.data(), ly.data());
  });
  {
    bool ok = true;
    for (int k = 0; k < l->m; ++k) ok &= ly[k] == yp[k];
    rep.check(ok, "local kernel y = the row loop's");
  }
  const double t_loop = bench::best_of(reps, [&] {
    csr_loop(l->m, l->index1, l->index2, static_cast<const double *>(l->values), xw.data(), yp.data());
  });
  rep.line({bench::fmt("%d processes, local kernel vs the peer's row loop per process", P), "spmv_csr_local",
            t_kernel, "row loop", t_loop, "GB/s per process", local_bytes * 1e-9});
  const long tn = static_cast<long>(local_bytes / 24) + 1;
  std::vector<double> ta(tn), tb(tn, 1.0), tc(tn, 2.0);
  const double t_triad = bench::best_of(reps, [&] { triad(ta.data(), tb.data(), tc.data(), 3.0, tn); });
  rep.check(ta[tn - 1] == 7.0, "triad a = b + 3 c");
  // The triad's time for the kernel's bytes at the triad's bandwidth.
  const double t_triad_same = t_triad * local_bytes / (24.0 * tn);
  rep.line({bench::fmt("%d processes, local kernel vs STREAM triad (%ld elements) per process", P, tn),
            "spmv_csr_local", t_kernel, "STREAM triad", t_triad_same, "GB/s per process", local_bytes * 1e-9});

  // The coordinate form: partial products reduced to one process.
  zero_y(y);
  const double t_coo = bench::best_of(reps, [&] { KOV_matvec_sparse(y, Acoo, x); });
  rep.check(right(y, N, rank), "KOV_matvec_sparse COO y = A x");
  rep.line({bench::fmt("%d processes, %ld x %ld Laplacian, COO against CSR", P, N, N), "KOV_matvec_sparse COO",
            t_coo, "KOV_matvec_sparse CSR", t_kov, "GB/s", bytes * 1e-9});

  // The transposed product (the Laplacian is symmetric: the same y).
  zero_y(y);
  const double t_tran = bench::best_of(reps, [&] {
    KOV_i_matvec_sparse('t', static_cast<Sparse_desc_p>(Acsr), static_cast<VRENK_descriptor_p>(x),
                        static_cast<VRENK_descriptor_p>(y));
  });
  rep.check(right(y, N, rank), "transposed CSR y = A^T x");
  rep.line({bench::fmt("%d processes, %ld x %ld Laplacian, A^T x against A x", P, N, N), "A^T x CSR", t_tran,
            "KOV_matvec_sparse CSR", t_kov, "GB/s", bytes * 1e-9});

  // On one node: x and y in the node's shared segments.
  if (KOV_sys_on_single_smp() == 1) {
    KOV_array_t xs = vector(n, KOV_USE_MMAP, rank, x_of);
    KOV_array_t ys = vector(n, KOV_USE_MMAP, rank, [](long) { return 0.0; });
    MPI_Barrier(MPI_COMM_WORLD);
    rep.check(KOV_i_smp_spmv_applies(static_cast<Sparse_desc_p>(Acsr), static_cast<VRENK_descriptor_p>(xs),
                                     static_cast<VRENK_descriptor_p>(ys)) == 1,
              "the single-node path applies");
    const double t_smp = bench::best_of(reps, [&] { KOV_matvec_sparse(ys, Acsr, xs); });
    if (rep.corrupt() && local_n(ys) > 0) local(ys)[local_n(ys) - 1] += 1;
    rep.check(right(ys, N, rank), "single-node y = A x");
    rep.line({bench::fmt("%d processes on one node, %ld x %ld Laplacian, CSR", P, N, N),
              "KOV_matvec_sparse, x and y in node segments", t_smp, "KOV_matvec_sparse by messages", t_kov,
              "GB/s", bytes * 1e-9});
    KOV_free(&xs);
    KOV_free(&ys);
  }

  KOV_free(&x);
  KOV_free(&y);
  KOV_free_sparse(&Acsr);
  KOV_free_sparse(&Acoo);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
