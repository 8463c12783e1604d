// The helpers the sparse direct solve and the optimisers share: the
// double working form of matrices and vectors in every layout (the entries
// and their split compared with the source's), compressed columns and a
// distributed compressed-row matrix from triples against a sort of the
// triples, and the gather to one process against the owners worked out
// from the layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "sparse_support.h"
#include "vrenk_solver_helpers.h"
#include "vrenk_spsolve.h"

namespace {

using namespace sp;

class SolverHelpers : public movers::Session {};

// Triples of a 7 x 7 matrix, unsorted, with one entry given twice.
const int kOrder = 7;
const std::vector<int32_t> kRows = {3, 0, 6, 2, 2, 5, 1, 4, 0, 6, 3, 2, 1};
const std::vector<int32_t> kCols = {1, 0, 6, 4, 4, 2, 5, 3, 2, 0, 1, 0, 1};
std::vector<double> values_of() {
  std::vector<double> v;
  for (std::size_t k = 0; k < kRows.size(); ++k) v.push_back(1.0 + k + 0.25 * kRows[k]);
  return v;
}

using Entry = std::tuple<int, int, double>;

// Every entry of a coordinate matrix, gathered onto every process.
std::vector<Entry> entries_of(KOV_array_t A) {
  Sparse_desc_p a = sparse(A);
  std::vector<int32_t> r(a->nnz), c(a->nnz);
  std::vector<double> v(a->nnz);
  std::vector<float> f(a->nnz);
  sparse_index_record whole{};
  whole.index1 = r.data();
  whole.index2 = c.data();
  whole.values = a->dtype == KOV_TYPE_REAL4 ? static_cast<void *>(f.data()) : v.data();
  KOV_i_gather_matrix_coo(1, 0, a, &whole);
  std::vector<Entry> e;
  for (int k = 0; k < a->nnz; ++k)
    e.emplace_back(r[k], c[k], a->dtype == KOV_TYPE_REAL4 ? double(f[k]) : v[k]);
  return e;
}

std::vector<Entry> sorted(std::vector<Entry> e) {
  std::sort(e.begin(), e.end());
  return e;
}

template <class T>
KOV_array_t coo(Layout at) {
  const std::vector<double> d = values_of();
  std::vector<T> v(d.begin(), d.end());
  Arrays x;
  x.index1 = line(kRows, at);
  x.index2 = line(kCols, at);
  x.values = line(v, at);
  KOV_array_t A = nullptr;
  EXPECT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_COO, kOrder, kOrder, x.index1, x.index2, x.values), 0);
  return A;
}

KOV_array_t as_form(KOV_array_t A, int stype) {
  if (stype == KOV_SPARSE_COO) return A;
  KOV_array_t B = nullptr;
  EXPECT_EQ(KOV_convert_sparse(A, &B, stype, 0, 0, nullptr, nullptr), 0);
  KOV_free_sparse(&A);
  return B;
}

TEST_F(SolverHelpers, DoubleCoordinateMatrixIsItsOwnWorkingForm) {
  KOV_array_t A = coo<double>({});
  void *B = nullptr;
  EXPECT_EQ(convert_qp_array(A, &B, KOV_TYPE_REAL8), 0);
  EXPECT_EQ(B, A);
  KOV_free_sparse(&A);
}

TEST_F(SolverHelpers, DoubleCompressedRowsBecomeANewCoordinateMatrix) {
  KOV_array_t A = as_form(coo<double>({}), KOV_SPARSE_CSR);
  void *B = nullptr;
  EXPECT_EQ(convert_qp_array(A, &B, KOV_TYPE_REAL8), 0);
  ASSERT_NE(B, A);
  EXPECT_EQ(sparse(B)->stype, KOV_SPARSE_COO);
  EXPECT_EQ(sparse(B)->dtype, KOV_TYPE_REAL8);
  std::vector<Entry> want;
  const std::vector<double> v = values_of();
  for (std::size_t k = 0; k < v.size(); ++k) want.emplace_back(kRows[k], kCols[k], v[k]);
  EXPECT_EQ(sorted(entries_of(B)), sorted(want));
  KOV_free_sparse(&B);
  KOV_free_sparse(&A);
}

// A float matrix of any form and any layout of its entries gives a new
// double coordinate matrix with the same entries; from a coordinate
// source, each process holds exactly the entries it held before, in the
// same order.
TEST_F(SolverHelpers, FloatMatricesOfEveryFormAndLayoutBecomeDoubleCoordinates) {
  struct Case {
    const char *what;
    int stype;
    Layout at;
  };
  const int nnz = static_cast<int>(kRows.size());
  const Case cases[] = {
      {"coo default blocks", KOV_SPARSE_COO, {}},
      {"coo block-cyclic", KOV_SPARSE_COO, {Layout::cyclic, 2, 1}},
      {"coo all on one process", KOV_SPARSE_COO, {Layout::cyclic, nnz, 0}},
      {"coo held whole", KOV_SPARSE_COO, {Layout::whole}},
      {"csr", KOV_SPARSE_CSR, {}},
      {"csc", KOV_SPARSE_CSC, {}},
      {"vbr", KOV_SPARSE_VBR, {}},
  };
  for (int run = 0; run < 2; ++run)
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what);
      KOV_array_t A = as_form(coo<float>(c.at), c.stype);
      void *B = nullptr;
      ASSERT_EQ(convert_qp_array(A, &B, KOV_TYPE_REAL8), 0);
      ASSERT_NE(B, A);
      Sparse_desc_p b = sparse(B);
      EXPECT_EQ(b->stype, KOV_SPARSE_COO);
      EXPECT_EQ(b->dtype, KOV_TYPE_REAL8);
      EXPECT_EQ(b->m, kOrder);
      EXPECT_EQ(b->n, kOrder);
      if (c.stype == KOV_SPARSE_COO) {
        EXPECT_EQ(entries_of(B), entries_of(A));
        const auto *sa = static_cast<spdescCOO *>(sparse(A)->data);
        const auto *sb = static_cast<spdescCOO *>(b->data);
        EXPECT_EQ(ints(sb->nnz_per_proc, world_size()), ints(sa->nnz_per_proc, world_size()));
        EXPECT_EQ(sb->local->nnz, sa->local->nnz);
      } else {
        KOV_array_t C = nullptr;
        ASSERT_EQ(KOV_convert_sparse(A, &C, KOV_SPARSE_COO, 0, 0, nullptr, nullptr), 0);
        EXPECT_EQ(sorted(entries_of(B)), sorted(entries_of(C)));
        KOV_free_sparse(&C);
      }
      KOV_free_sparse(&B);
      KOV_free_sparse(&A);
    }
}

// A dense float vector in a block-cyclic layout, and one held whole, with a
// null target: a new double vector laid out like it with the same values.
TEST_F(SolverHelpers, DenseFloatVectorGetsADoubleVectorLaidOutLikeIt) {
  std::vector<float> v;
  for (int i = 0; i < 11; ++i) v.push_back(0.5f * i - 2.0f);
  for (Layout at : {Layout{}, Layout{Layout::cyclic, 2, 1}, Layout{Layout::whole}}) {
    KOV_array_t x = line(v, at);
    void *y = nullptr;
    ASSERT_EQ(convert_qp_array(x, &y, KOV_TYPE_REAL8), 0);
    ASSERT_NE(y, nullptr);
    VRENK_descriptor_p d = desc(static_cast<KOV_array_t>(y));
    EXPECT_EQ(d->type, KOV_TYPE_REAL8);
    EXPECT_EQ(d->block_sizes[0], desc(x)->block_sizes[0]);
    EXPECT_EQ(d->block_start[0], desc(x)->block_start[0]);
    EXPECT_EQ(d->subgrid_sizes[0], desc(x)->subgrid_sizes[0]);
    long bad = 0;
    movers::for_each_local(d, [&](const long *g, unsigned char *p) {
      double got;
      std::memcpy(&got, p, sizeof got);
      if (got != double(v[g[0]])) ++bad;
    });
    EXPECT_EQ(movers::all_mismatches(bad), 0);
    KOV_array_t yy = y;
    KOV_free(&yy);
    KOV_free(&x);
  }
}

// Compressed columns of unsorted triples: the triples sorted by column,
// then row, with duplicates kept.
TEST_F(SolverHelpers, CompressedColumnsAscendWithinEachColumnAndKeepDuplicates) {
  const std::vector<double> v = values_of();
  const int nnz = static_cast<int>(v.size());
  double *vals = nullptr;
  int *rows = nullptr, *start = nullptr;
  ASSERT_EQ(kov_i_coo_to_csc(kOrder, kOrder, nnz, v.data(), kRows.data(), kCols.data(), &vals, &rows,
                             &start),
            0);
  std::vector<std::tuple<int, int, double>> want;
  for (int k = 0; k < nnz; ++k) want.emplace_back(kCols[k], kRows[k], v[k]);
  std::sort(want.begin(), want.end());
  std::vector<std::tuple<int, int, double>> got;
  EXPECT_EQ(start[0], 0);
  EXPECT_EQ(start[kOrder], nnz);
  for (int j = 0; j < kOrder; ++j)
    for (int k = start[j]; k < start[j + 1]; ++k) {
      got.emplace_back(j, rows[k], vals[k]);
      if (k > start[j]) {
        EXPECT_LE(rows[k - 1], rows[k]);
      }
    }
  // Duplicated entries may come in either order between themselves.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
  std::free(vals);
  std::free(rows);
  std::free(start);
}

// The compressed-row matrix comes from process 0's triples alone: the
// other processes pass other counts and no arrays.
TEST_F(SolverHelpers, CompressedRowsFromProcessZeroWhateverTheOthersPass) {
  const std::vector<double> v = values_of();
  const bool zero = world_rank() == 0;
  const int nnz = zero ? static_cast<int>(v.size()) : 1000 + world_rank();
  for (int run = 0; run < 2; ++run) {
    KOV_array_t A = nullptr;
    ASSERT_EQ(kov_i_coo_to_csr(kOrder, kOrder, nnz, zero ? v.data() : nullptr,
                               zero ? kRows.data() : nullptr, zero ? kCols.data() : nullptr, &A),
              0);
    Sparse_desc_p a = sparse(A);
    ASSERT_EQ(a->stype, KOV_SPARSE_CSR);
    ASSERT_EQ(a->nnz, static_cast<int>(v.size()));
    std::vector<int32_t> ptr(kOrder + 1), cols(a->nnz);
    std::vector<double> got(a->nnz);
    sparse_index_record whole{};
    whole.index1 = ptr.data();
    whole.index2 = cols.data();
    whole.values = got.data();
    KOV_i_gather_matrix_csr(1, 0, a, &whole);
    std::vector<std::tuple<int, int, double>> want, have;
    for (std::size_t k = 0; k < v.size(); ++k) want.emplace_back(kRows[k], kCols[k], v[k]);
    std::sort(want.begin(), want.end());
    for (int i = 0; i < kOrder; ++i)
      for (int k = ptr[i]; k < ptr[i + 1]; ++k) {
        have.emplace_back(i, cols[k], got[k]);
        if (k > ptr[i]) {
          EXPECT_LE(cols[k - 1], cols[k]);
        }
      }
    std::sort(have.begin(), have.end());
    EXPECT_EQ(have, want);
    KOV_free_sparse(&A);
  }
}

// The gather lists process 0's entries, then process 1's, and so on: with
// blocks of b from coordinate s, entry k lies on ((k / b) + s) mod P.
TEST_F(SolverHelpers, GatherToOneProcessListsEntriesInRankOrder) {
  const int P = world_size();
  const int nnz = static_cast<int>(kRows.size());
  for (Layout at : {Layout{}, Layout{Layout::cyclic, 2, 1}, Layout{Layout::cyclic, 3, 0}}) {
    KOV_array_t A = coo<double>(at);
    const int block = at.kind == Layout::cyclic ? at.block : (nnz + P - 1) / P;
    const int start = at.kind == Layout::cyclic && P > 1 ? at.start : 0;
    std::vector<int> order;
    for (int q = 0; q < P; ++q)
      for (int k = 0; k < nnz; ++k)
        if ((k / block + start) % P == q) order.push_back(k);
    for (int root : {0, P - 1}) {
      int m = 0, n = 0, count = 0;
      double *vals = nullptr;
      int *rows = nullptr, *cols = nullptr;
      EXPECT_EQ(gb_sparse_to_local(A, &m, &n, &count, &vals, &rows, &cols, 1, root), 0);
      EXPECT_EQ(m, kOrder);
      EXPECT_EQ(n, kOrder);
      EXPECT_EQ(count, nnz);
      if (world_rank() == root) {
        const std::vector<double> v = values_of();
        ASSERT_NE(vals, nullptr);
        for (int k = 0; k < nnz; ++k) {
          EXPECT_EQ(rows[k], kRows[order[k]]);
          EXPECT_EQ(cols[k], kCols[order[k]]);
          EXPECT_EQ(vals[k], v[order[k]]);
        }
      } else {
        EXPECT_EQ(vals, nullptr);
      }
      std::free(vals);
      std::free(rows);
      std::free(cols);
    }
    KOV_free_sparse(&A);
  }
}

TEST_F(SolverHelpers, KindsOfHandles) {
  KOV_array_t A = coo<double>({});
  KOV_array_t x = line(std::vector<double>{1, 2, 3});
  KOV_pgrid_t g = movers::make_grid({world_size()});
  EXPECT_EQ(array_is_sparse(A), 1);
  EXPECT_EQ(array_is_sparse(x), 0);
  EXPECT_EQ(array_is_sparse(g), -1);
  int stype = 0;
  EXPECT_EQ(get_sp_storage_fmt(A, &stype), 0);
  EXPECT_EQ(stype, KOV_SPARSE_COO);
  int me = -1, np = 0;
  EXPECT_EQ(get_me_np(&me, &np), MPI_SUCCESS);
  EXPECT_EQ(me, world_rank());
  EXPECT_EQ(np, world_size());
  KOV_free(&x);
  KOV_free_sparse(&A);
}

}  // namespace
