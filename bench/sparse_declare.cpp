// The sparse matrix object on the 5-point Laplacian of a g x g grid
// (g^2 rows, about 5 g^2 entries), in one run:
//   1. KOV_declare_sparse in compressed rows (with its release) against
//      three MPI_Allgatherv of the same pointer, column and value arrays
//      and the copy of this process's row block;
//   2. the mode-1 whole-matrix gather of that matrix against one
//      MPI_Allgatherv of the same bytes;
//   3. quicksort_csr_r8 on 10^6 / (g = 1000) rows of 16 random keys
//      against std::sort of (key, value) pairs, both on fresh copies.
// The records, the gathered matrix and the sorted rows are checked against
// the arrays the benchmark wrote before any time is printed.
//
// usage: mpiexec -n 4 sparse_declare [g] [repetitions]
#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "sparse_desc.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_kernels.h"

using bench::best_of;

namespace {

// The Laplacian's whole arrays: rows in order, columns ascending.
struct Laplacian {
  int m = 0, nnz = 0;
  std::vector<int32_t> ptr, cols;
  std::vector<double> vals;
  explicit Laplacian(int g) : m(g * g) {
    ptr.reserve(m + 1);
    ptr.push_back(0);
    for (int i = 0; i < m; ++i) {
      const int x = i % g, y = i / g;
      auto put = [&](int c, double v) {
        cols.push_back(c);
        vals.push_back(v);
      };
      if (y > 0) put(i - g, -1);
      if (x > 0) put(i - 1, -1);
      put(i, 4 + i * 1e-7);
      if (x < g - 1) put(i + 1, -1);
      if (y < g - 1) put(i + g, -1);
      ptr.push_back(static_cast<int32_t>(cols.size()));
    }
    nnz = static_cast<int>(cols.size());
  }
};

// A default-layout 1-D array holding v: blocks of ceil(n / P) in rank order.
template <class T>
KOV_array_t spread(const std::vector<T> &v, int type, int me, int np) {
  int n = static_cast<int>(v.size());
  KOV_array_t a = nullptr;
  KOV_declare(&a, 1, &n, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC);
  const long nb = (n + np - 1) / np, lo = std::min<long>(n, me * nb), hi = std::min<long>(n, lo + nb);
  void *p = nullptr;
  KOV_get_attribute(a, KOV_SGRID_ADDR, 0, &p);
  if (hi > lo) std::memcpy(p, v.data() + lo, sizeof(T) * (hi - lo));
  return a;
}

// Per-rank counts and displacements of blocks of ceil(n / P).
struct Blocks {
  std::vector<int> counts, displs;
  Blocks(long n, int np) : counts(np), displs(np) {
    const long nb = (n + np - 1) / np;
    for (int q = 0; q < np; ++q) {
      const long lo = std::min(n, q * nb);
      displs[q] = static_cast<int>(lo);
      counts[q] = static_cast<int>(std::min(n, lo + nb) - lo);
    }
  }
};

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 sparse_declare [g] [repetitions]");
  const int g = static_cast<int>(args.get(1, 1000, 2, 4000));
  const int reps = static_cast<int>(args.get(2, 5, 1, 1000));
  int me = 0, np = 1;
  if (const int status = bench::start(args, me, np)) return status;
  bench::Report rep("sparse_declare");
  {
    const Laplacian a(g);
    KOV_array_t i1 = spread(a.ptr, KOV_TYPE_INT4, me, np);
    KOV_array_t i2 = spread(a.cols, KOV_TYPE_INT4, me, np);
    KOV_array_t v = spread(a.vals, KOV_TYPE_REAL8, me, np);

    // 1. The declaration against three all-gathers and the local copy.
    KOV_array_t A = nullptr;
    const double t_decl = best_of(reps, [&] {
      if (A) KOV_free_sparse(&A);
      KOV_declare_sparse(&A, KOV_SPARSE_CSR, a.m, a.m, i1, i2, v);
    });
    auto *s = static_cast<Sparse_desc_p>(A);
    auto *csr = static_cast<spdescCSR *>(s->data);
    Sparse_index_t *l = csr->local;
    if (rep.corrupt() && l->nnz > 0) static_cast<double *>(l->values)[l->nnz - 1] += 1;
    const int rows_nb = (a.m + np - 1) / np, first = std::min(a.m, me * rows_nb);
    const int k = std::min(a.m, first + rows_nb) - first, e0 = a.ptr[first];
    rep.check(s->nb == rows_nb && csr->first_row == first && l->m == k, "the row block");
    rep.check(l->nnz == a.ptr[first + k] - e0, "the block's entry count");
    bool same = true;
    for (int i = 0; i <= k; ++i) same &= l->index1[i] == a.ptr[first + i] - e0;
    same &= std::memcmp(l->index2, a.cols.data() + e0, 4L * l->nnz) == 0;
    same &= std::memcmp(l->values, a.vals.data() + e0, 8L * l->nnz) == 0;
    rep.check(same, "the block's pointers, columns and values");

    // The peer makes its whole copies and its block afresh in every call,
    // as a declaration must.
    const Blocks bp(a.m + 1, np), be(a.nnz, np);
    Sparse_index_t mine{k, a.m, 0, nullptr, nullptr, nullptr};
    const double t_peer = best_of(reps, [&] {
      auto *wp = static_cast<int32_t *>(std::malloc(4 * (a.m + 1L)));
      auto *wc = static_cast<int32_t *>(std::malloc(4L * a.nnz));
      auto *wv = static_cast<double *>(std::malloc(8L * a.nnz));
      MPI_Allgatherv(a.ptr.data() + bp.displs[me], bp.counts[me], MPI_INT, wp, bp.counts.data(),
                     bp.displs.data(), MPI_INT, MPI_COMM_WORLD);
      MPI_Allgatherv(a.cols.data() + be.displs[me], be.counts[me], MPI_INT, wc, be.counts.data(),
                     be.displs.data(), MPI_INT, MPI_COMM_WORLD);
      MPI_Allgatherv(a.vals.data() + be.displs[me], be.counts[me], MPI_DOUBLE, wv, be.counts.data(),
                     be.displs.data(), MPI_DOUBLE, MPI_COMM_WORLD);
      const int f = wp[first], n = wp[first + k] - f;
      std::free(mine.index1);
      std::free(mine.index2);
      std::free(mine.values);
      mine.index1 = static_cast<int32_t *>(std::malloc(4 * (k + 1L)));
      mine.index2 = static_cast<int32_t *>(std::malloc(4L * n + 4));
      mine.values = std::malloc(8L * n + 8);
      for (int i = 0; i <= k; ++i) mine.index1[i] = wp[first + i] - f;
      std::memcpy(mine.index2, wc + f, 4L * n);
      std::memcpy(mine.values, wv + f, 8L * n);
      mine.nnz = n;
      std::free(wp);
      std::free(wc);
      std::free(wv);
    });
    std::free(mine.index1);
    std::free(mine.index2);
    std::free(mine.values);
    rep.check(mine.nnz == l->nnz || rep.corrupt(), "the peer's block");
    const double bytes = 12.0 * a.nnz + 4.0 * (a.m + 1);
    rep.line({bench::fmt("%d x %d Laplacian, %d rows, %d entries, %d processes", g, g, a.m, a.nnz, np),
              "KOV_declare_sparse", t_decl, "3 MPI_Allgatherv + copy", t_peer, "bytes/s", bytes});

    // 2. The mode-1 gather against one all-gather of the same bytes.
    std::vector<int32_t> gp(a.m + 1), gc(a.nnz);
    std::vector<double> gv(a.nnz);
    Sparse_index_t whole{0, 0, 0, gp.data(), gc.data(), gv.data()};
    const double t_gather = best_of(reps, [&] { KOV_i_gather_matrix_csr(1, 0, s, &whole); });
    rep.check(gp == a.ptr && gc == a.cols, "the gathered pointers and columns");
    rep.check(std::memcmp(gv.data(), a.vals.data(), 8L * a.nnz) == 0, "the gathered values");
    std::vector<int> counts(np), displs(np);
    const int my_bytes = 4 * l->m + 12 * l->nnz;
    MPI_Allgather(&my_bytes, 1, MPI_INT, counts.data(), 1, MPI_INT, MPI_COMM_WORLD);
    for (int q = 1; q < np; ++q) displs[q] = displs[q - 1] + counts[q - 1];
    std::vector<unsigned char> out(static_cast<size_t>(displs[np - 1]) + counts[np - 1] + 1), in(my_bytes + 1);
    const double t_gpeer = best_of(reps, [&] {
      MPI_Allgatherv(in.data(), my_bytes, MPI_BYTE, out.data(), counts.data(), displs.data(), MPI_BYTE,
                     MPI_COMM_WORLD);
    });
    rep.line({bench::fmt("%d rows, %d entries, mode 1", a.m, a.nnz), "KOV_i_gather_matrix_csr", t_gather,
              "MPI_Allgatherv", t_gpeer, "bytes/s", bytes - 4});
    KOV_free_sparse(&A);
    KOV_free(&i1);
    KOV_free(&i2);
    KOV_free(&v);
  }

  // 3. The row sort against std::sort of pairs.
  {
    const long rows = static_cast<long>(g) * g, len = 16;
    std::mt19937 gen(5 + me);
    std::uniform_int_distribution<int32_t> key(0, 1 << 30);
    std::vector<int32_t> keys0(rows * len);
    std::vector<double> vals0(rows * len);
    for (long k = 0; k < rows * len; ++k) {
      keys0[k] = key(gen);
      vals0[k] = keys0[k] + 0.5;
    }
    std::vector<int32_t> keys;
    std::vector<double> vals;
    const double t_sort = best_of(reps, [&] {
      keys = keys0;
      vals = vals0;
      for (long r = 0; r < rows; ++r) quicksort_csr_r8(len, keys.data() + r * len, vals.data() + r * len);
    });
    if (rep.corrupt()) std::swap(keys[0], keys[1]);
    std::vector<std::pair<int32_t, double>> pairs;
    const double t_std = best_of(reps, [&] {
      pairs.resize(rows * len);
      for (long k = 0; k < rows * len; ++k) pairs[k] = {keys0[k], vals0[k]};
      for (long r = 0; r < rows; ++r) std::sort(pairs.begin() + r * len, pairs.begin() + (r + 1) * len);
    });
    bool sorted = true, beside = true;
    for (long k = 0; k < rows * len; ++k) {
      sorted &= keys[k] == pairs[k].first;
      beside &= vals[k] == keys[k] + 0.5;
    }
    rep.check(sorted, "the sorted keys are std::sort's");
    rep.check(beside, "every value beside its key");
    rep.line({bench::fmt("%ld rows of %ld random keys", rows, len), "quicksort_csr_r8", t_sort,
              "std::sort of pairs", t_std, "keys/s", static_cast<double>(rows * len)});
  }
  const int status = rep.finish();
  KOV_exit();
  return status;
}
