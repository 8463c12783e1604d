// Whole copies of distributed sparse matrices: every form gathered in
// mode 1 equals, bit for bit, the whole record the test wrote; mode 2
// fills the root's record alone; the diagonal against the dense image;
// variable-block-row matrices from a whole record; and the vector plan's
// round trip in all six element types.
#include <gtest/gtest.h>

#include <cstring>
#include <tuple>
#include <vector>

#include "sparse_support.h"
#include "vrenk_gather_scatter.h"
#include "vrenk_proc_grid.h"
#include "vrenk_sparse_kernels.h"

namespace {

using namespace sp;

// Builds a matrix or vector as whole arrays from a formula, so that each process knows the
// expected answer, deals it out over the processes, then gathers it again and compares. declare
// and line do the dealing out; the gathers write into buffers filled with a marker beforehand,
// which shows missing writes as well as writes on a process that should get none. The gathers
// involve all processes, so the same calls run everywhere in the same order, and a matrix is freed
// before the arrays it was declared from.
class SparseGathers : public movers::Session {};

// A matrix with sorted, distinct columns in each row: its CSR arrays and
// the same entries in row order as coordinates. Row i holds columns
// (i + k * 3) % n for k < (i % 3) + 1, sorted, values i * 10 + column +
// 0.25; with diagonal, the diagonal entry of a row is present when i is
// not 2 mod 5.
struct Matrix {
  int m, n;
  std::vector<int32_t> ptr{0}, cols, rows;
  std::vector<double> vals;
  Matrix(int m_, int n_) : m(m_), n(n_) {
    for (int i = 0; i < m; ++i) {
      std::vector<int> c;
      for (int k = 0; k <= i % 3; ++k) c.push_back((i + k * 3) % n);
      if (i < n && i % 5 != 2) c.push_back(i);
      std::sort(c.begin(), c.end());
      // The modulus can bring a column back: row 2 of the 7 x 6 matrix collects 2, 5 and 2 again
      // and keeps 2, 5. unique drops only equal neighbours, hence the sort first.
      c.erase(std::unique(c.begin(), c.end()), c.end());
      for (int j : c) {
        rows.push_back(i);
        cols.push_back(j);
        // With fewer than ten columns the value names its place: 51.25 is row 5, column 1. The
        // quarter is exact in binary and keeps entry (0, 0) from being zero.
        vals.push_back(i * 10 + j + 0.25);
      }
      ptr.push_back(static_cast<int32_t>(cols.size()));
    }
  }
  int nnz() const { return static_cast<int>(cols.size()); }
};

// index1 depends on the form: one row per entry in COO, the m + 1 row pointers in CSR. The caller
// frees the matrix; in frees its three arrays itself.
KOV_array_t declare(int stype, const Matrix &a, Arrays &in) {
  in.index1 = line(stype == KOV_SPARSE_COO ? a.rows : a.ptr);
  in.index2 = line(a.cols);
  in.values = line(a.vals);
  KOV_array_t A = nullptr;
  EXPECT_EQ(KOV_declare_sparse(&A, stype, a.m, a.n, in.index1, in.index2, in.values), 0);
  return A;
}

TEST_F(SparseGathers, WholeRecordsInBothModes) {
  const int P = world_size(), r = world_rank();
  // The 2 x 3 matrix has just two entries, as row 1 meets column 1 twice (1 and 4 % 3), so with
  // more than two processes some hold none.
  for (auto [m, n] : {std::tuple{7, 6}, std::tuple{2, 3}}) {
    const Matrix a(m, n);
    const int nnz = a.nnz();
    for (int stype : {KOV_SPARSE_COO, KOV_SPARSE_CSR}) {
      SCOPED_TRACE(testing::Message() << "m " << m << " form " << stype);
      Arrays in;
      KOV_array_t A = declare(stype, a, in);
      const std::vector<int32_t> &i1 = stype == KOV_SPARSE_COO ? a.rows : a.ptr;
      const long n1 = static_cast<long>(i1.size());
      for (int mode : {1, 2}) {
        // The last process, since a gather that ignored its root argument and used process 0 would
        // pass with root 0.
        const int root = P - 1;
        // -7 occurs in no index and no value of the matrix, so it marks what the gather left
        // alone.
        std::vector<int32_t> w1(n1, -7), w2(nnz, -7);
        std::vector<double> wv(nnz, -7);
        sparse_index_record whole{0, 0, 0, w1.data(), w2.data(), wv.data()};
        if (stype == KOV_SPARSE_COO)
          ASSERT_EQ(KOV_i_gather_matrix_coo(mode, root, sparse(A), &whole), 0);
        else
          ASSERT_EQ(KOV_i_gather_matrix_csr(mode, root, sparse(A), &whole), 0);
        // The counts are expected on each process in mode 2 as well, so this stands outside the
        // branch.
        EXPECT_EQ(std::tie(whole.m, whole.n, whole.nnz), std::tie(a.m, a.n, nnz));
        if (mode == 1 || r == root || P == 1) {
          EXPECT_EQ(w1, i1);
          EXPECT_EQ(w2, a.cols);
          EXPECT_EQ(0, std::memcmp(wv.data(), a.vals.data(), 8 * static_cast<size_t>(nnz)));
        } else {
          EXPECT_EQ(w1, std::vector<int32_t>(n1, -7));
          EXPECT_EQ(w2, std::vector<int32_t>(nnz, -7));
          EXPECT_EQ(wv, std::vector<double>(nnz, -7));
        }
      }
      EXPECT_EQ(KOV_free_sparse(&A), 0);
    }
  }
}

TEST_F(SparseGathers, VariableBlockRowsFromAWholeRecord) {
  const int P = world_size(), r = world_rank();
  // Rows in pairs of one pattern, so that blocks have two rows.
  Matrix base(9, 8);
  std::vector<std::vector<int>> pattern;
  std::vector<int32_t> ptr{0}, cols;
  std::vector<double> v;
  for (int i = 0; i < 9; ++i) {
    // Rows 0 and 1 copy base row 0, rows 2 and 3 base row 2, and so on; row 8 stays alone. The
    // values still depend on i, so rows swapped inside a block would show.
    const int src = i / 2 * 2;
    for (int k = base.ptr[src]; k < base.ptr[src + 1]; ++k) {
      cols.push_back(base.cols[k]);
      v.push_back(i + base.cols[k] * 0.5);
    }
    ptr.push_back(static_cast<int32_t>(cols.size()));
  }
  sparse_index_record csr{9, 8, static_cast<int>(cols.size()), ptr.data(), cols.data(), v.data()};
  // Room for the finest partition: 9 block rows and 8 block columns, each with a closing pointer,
  // and one block per entry. Blocks do not overlap, so even with zeros filled in they store at
  // most 9 * 8 = 72 values.
  std::vector<int32_t> rp(10), cp(9), bp(10), bx(csr.nnz), ix(csr.nnz + 1);
  std::vector<double> val(72);
  sparse_vbr_record w{0, 0, 0, 0, rp.data(), cp.data(), bp.data(), bx.data(), ix.data(), val.data()};
  ASSERT_EQ(KOV_i_csr_to_vbr(1, KOV_TYPE_REAL8, &csr, &w), 0);
  ASSERT_GT(w.mb, 2);
  KOV_array_t held = line(v);
  KOV_array_t A = nullptr;
  // held lends only its process grid here; the matrix itself comes from w.
  ASSERT_EQ(KOV_i_declare_rep_vbr(&A, KOV_TYPE_REAL8, desc(held)->procgrid_descriptor, 9, 8, &w), 0);
  Sparse_desc_p s = sparse(A);
  EXPECT_EQ(std::tie(s->stype, s->m, s->n, s->nnz, s->nb), std::make_tuple(KOV_SPARSE_VBR, 9, 8, w.nnz, -1));
  auto *d = static_cast<spdescVBR *>(s->data);
  EXPECT_EQ(d->row_offsets[P], 9);
  EXPECT_EQ(std::tie(d->mb, d->nb, d->nnzb), std::tie(w.mb, w.nb, w.nnzb));
  // Block rows are dealt out, not rows: five over four processes would give 2, 2, 1, 0.
  const std::vector<int32_t> split = rows_split(w.mb, P);
  EXPECT_EQ(ints(d->block_rows_per_proc, P), split);
  const sparse_vbr_record *l = d->local;
  const int b0 = d->first_block_row;
  EXPECT_EQ(l->mb, split[r]);
  // A local record counts from zero, so what lies before block row b0 is taken off: its rows, its
  // blocks and its stored values. The last needs two steps, as bp[b0] is the first local block and
  // ix of that its first value.
  const int shift_r = P > 1 ? rp[b0] : 0, shift_b = P > 1 ? bp[b0] : 0, shift_i = P > 1 ? ix[bp[b0]] : 0;
  // Runs through mb to take in the closing pointer; a process without block rows still holds one
  // pointer, 0.
  for (int i = 0; i <= l->mb; ++i) {
    EXPECT_EQ(l->rpntr[i], rp[b0 + i] - shift_r);
    EXPECT_EQ(l->bpntr[i], bp[b0 + i] - shift_b);
  }
  for (int k = 0; k <= l->nnzb; ++k) EXPECT_EQ(l->indx[k], ix[bp[b0] + k] - shift_i);
  for (int mode : {1, 2}) {
    std::vector<int32_t> g1(10, -7), g2(9, -7), g3(10, -7), g4(w.nnzb, -7), g5(w.nnzb + 1, -7);
    std::vector<double> g6(w.nnz, -7);
    sparse_vbr_record got{w.mb, 0, w.nnzb, 0, g1.data(), g2.data(), g3.data(), g4.data(), g5.data(), g6.data()};
    ASSERT_EQ(KOV_i_gather_matrix_vbr(mode, 0, s, &got), 0);
    // The column partition is expected on each process in both modes; the rest only where the
    // whole copy goes.
    EXPECT_EQ(ints(got.cpntr, w.nb + 1), ints(cp.data(), w.nb + 1));
    if (mode == 1 || r == 0) {
      EXPECT_EQ(ints(got.rpntr, w.mb + 1), ints(rp.data(), w.mb + 1));
      EXPECT_EQ(ints(got.bpntr, w.mb + 1), ints(bp.data(), w.mb + 1));
      EXPECT_EQ(g4, ints(bx.data(), w.nnzb));
      EXPECT_EQ(g5, ints(ix.data(), w.nnzb + 1));
      EXPECT_EQ(0, std::memcmp(g6.data(), val.data(), 8 * static_cast<size_t>(w.nnz)));
    } else {
      EXPECT_EQ(g1, std::vector<int32_t>(10, -7));
      EXPECT_EQ(g4, std::vector<int32_t>(w.nnzb, -7));
      EXPECT_EQ(g6, std::vector<double>(w.nnz, -7));
    }
  }
  EXPECT_EQ(KOV_free_sparse(&A), 0);
  KOV_free(&held);
}

TEST_F(SparseGathers, DiagonalOfTheDenseImage) {
  const Matrix a(7, 7);
  for (int stype : {KOV_SPARSE_COO, KOV_SPARSE_CSR}) {
    SCOPED_TRACE(stype);
    Arrays in;
    KOV_array_t A = declare(stype, a, in);
    std::vector<double> dense(49, 0.0);
    for (int k = 0; k < a.nnz(); ++k) dense[a.cols[k] * 7 + a.rows[k]] = a.vals[k];
    std::vector<double> diag(7, -1);
    std::vector<int32_t> pos(7, -1), w1(8), w2(a.nnz());
    std::vector<double> wv(a.nnz());
    sparse_index_record whole{0, 0, 0, w1.data(), w2.data(), wv.data()};
    EXPECT_EQ(KOV_i_gather_matrix_diags(sparse(A), &whole, pos.data(), diag.data()), 0);
    for (int i = 0; i < 7; ++i) {
      if (i % 5 == 2 && dense[i * 7 + i] == 0) {
        EXPECT_EQ(diag[i], -1) << i;
        EXPECT_EQ(pos[i], -1) << i;
      } else {
        EXPECT_EQ(diag[i], dense[i * 7 + i]) << i;
        ASSERT_GE(pos[i], 0);
        // A position indexes the gathered arrays, so the column and value found there must be the
        // diagonal's.
        EXPECT_EQ(w2[pos[i]], i);
        EXPECT_EQ(wv[pos[i]], diag[i]);
      }
    }
    // Temporaries when neither record nor positions are given.
    std::vector<double> again(7, -1);
    EXPECT_EQ(KOV_i_gather_matrix_diags(sparse(A), nullptr, nullptr, again.data()), 0);
    EXPECT_EQ(again, diag);
    EXPECT_EQ(KOV_free_sparse(&A), 0);
  }
  // A stored zero on row 3's diagonal: status 1, rows 3 on unfilled.
  Matrix z(7, 7);
  // Row 3 has no entry but its diagonal, 33.25. Setting it to zero keeps it stored, so the row
  // pointers stay as they are.
  for (int k = 0; k < z.nnz(); ++k)
    if (z.rows[k] == 3 && z.cols[k] == 3) z.vals[k] = 0.0;
  Arrays in;
  KOV_array_t A = declare(KOV_SPARSE_CSR, z, in);
  std::vector<double> diag(7, -1);
  std::vector<int32_t> pos(7, -1);
  EXPECT_EQ(KOV_i_gather_matrix_diags(sparse(A), nullptr, pos.data(), diag.data()), 1);
  EXPECT_EQ(diag[0], 0.25);
  for (int i = 3; i < 7; ++i) EXPECT_EQ(diag[i], -1) << i;
  EXPECT_EQ(KOV_free_sparse(&A), 0);
}

// One plan serves both directions and two arrays: it is set up from x and also scatters into y,
// which therefore has the same length, type and layout.
template <class T>
void plan_round_trip(int n, Layout at) {
  std::vector<unsigned char> whole_bits;
  std::vector<T> whole(n);
  for (int i = 0; i < n; ++i) {
    auto b = movers::value_of(code_of<T>(), i);
    std::memcpy(&whole[i], b.data(), sizeof(T));
  }
  KOV_array_t x = line(whole, at);
  gather_scatter_plan *plan = nullptr;
  ASSERT_EQ(KOV_i_gather_scatter_setup(desc(x), &plan), 0);
  std::vector<T> got(n);
  // The vector starts as zeros, which could pass for gathered values, so it is overwritten first.
  std::memset(static_cast<void *>(got.data()), 0xA5, sizeof(T) * n);
  ASSERT_EQ(KOV_i_gather_vec(desc(x), got.data(), plan), 0);
  EXPECT_EQ(0, std::memcmp(got.data(), whole.data(), sizeof(T) * n));
  KOV_array_t y = line(std::vector<T>(n), at);
  movers::fill_sentinel(y);
  ASSERT_EQ(KOV_i_scatter_vec(whole.data(), desc(y), plan), 0);
  EXPECT_EQ(local_bytes(y), local_bytes(x));
  KOV_i_gather_scatter_dealloc(plan);
  KOV_free(&x);
  KOV_free(&y);
}

TEST_F(SparseGathers, VectorPlanRoundTripsEveryElementType) {
  // Of the 23 elements, blocks of 1 go round the processes, blocks of 2 begin at process 1 and end
  // in a single element, and a block of 64 puts everything on process 0. With one process line
  // sets the start to 0.
  const Layout layouts[] = {{Layout::spread}, {Layout::cyclic, 1, 0}, {Layout::cyclic, 2, 1},
                            {Layout::cyclic, 64, 0}};
  for (const Layout &at : layouts) {
    SCOPED_TRACE(testing::Message() << "kind " << at.kind << " block " << at.block << " start " << at.start);
    plan_round_trip<int32_t>(23, at);
    plan_round_trip<int64_t>(23, at);
    plan_round_trip<float>(23, at);
    plan_round_trip<double>(23, at);
    plan_round_trip<KOV_cmpx8>(23, at);
    plan_round_trip<KOV_cmpx16>(23, at);
  }
}

}  // namespace
