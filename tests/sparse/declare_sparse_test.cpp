// The declaration of sparse matrices: the records of each form against
// the row and entry split worked out directly, the twin's 1-based arrays,
// the alignment helpers, release, and the refusals in one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "sparse_support.h"
#include "test_support.h"
#include "vrenk_safety.h"

// The twin takes its scalars by address and reports through ierr instead of a return value. Both
// twins are declared by hand, and C linkage carries no argument types, so a signature that drifts
// from the library's would still link.
extern "C" void kov_declare_sparse_(KOV_array_t *A, int *stype, int *m, int *n, KOV_array_t *index1,
                                    KOV_array_t *index2, KOV_array_t *values, int *ierr);
extern "C" void kov_free_sparse_(KOV_array_t *A, int *ierr);

namespace {

using namespace sp;

class DeclareSparse : public movers::Session {};

// A 5 x 5 matrix by rows: row 0 already strictly increasing, row 1
// unsorted, row 2 empty, row 3 a repeated column, row 4 descending.
const std::vector<int32_t> kPtr = {0, 2, 5, 5, 7, 9};
// Row 1 holds entries 2 to 4, columns 3, 0, 2. Sorting gives 0, 2, 3, and the values 3, 4, 5 have
// to travel along as 4, 5, 3.
const std::vector<int32_t> kCols = {0, 4, 3, 0, 2, 1, 1, 4, 2};
// Both entries of the repeated column in row 3 have the value 6, so the expected result does not
// depend on which of the two a sort puts first.
const std::vector<double> kVals = {1.5, -0.0, 3, 4, 5, 6, 6, 8, 9};
// The same rows sorted (the repeated column's two equal values).
const std::vector<int32_t> kSortedCols = {0, 4, 0, 2, 3, 1, 1, 2, 4};
const std::vector<double> kSortedVals = {1.5, -0.0, 4, 5, 3, 6, 6, 9, 8};

TEST_F(DeclareSparse, CompressedRowsAreSplitInBlocksOfRows) {
  const int P = world_size(), r = world_rank();
  Arrays in;
  in.index1 = line(kPtr);
  in.index2 = line(kCols);
  in.values = line(kVals);
  KOV_array_t A = nullptr;
  ASSERT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_CSR, 5, 5, in.index1, in.index2, in.values), 0);
  Sparse_desc_p s = sparse(A);
  EXPECT_EQ(s->magic_number, VRENK_MAGIC_SPARSE);
  EXPECT_EQ(s->stype, KOV_SPARSE_CSR);
  EXPECT_EQ(s->dtype, KOV_TYPE_REAL8);
  EXPECT_EQ(s->size, 8);
  EXPECT_EQ(s->nnz, 9);
  // The block size is 5 / P rounded up. With four processes it is (5 + 3) / 4 = 2, which gives 2,
  // 2, 1 and 0 rows, so the last process covers the case of an empty part.
  EXPECT_EQ(s->nb, (5 + P - 1) / P);
  auto *csr = static_cast<spdescCSR *>(s->data);
  const std::vector<int32_t> split = rows_split(5, P);
  if (P == 4) {
    EXPECT_EQ(split, (std::vector<int32_t>{2, 2, 1, 0}));
  }
  EXPECT_EQ(ints(csr->rows_per_proc, P), split);
  // Both arrays follow from the split: offsets are its running sums, and the entry counts are
  // differences of kPtr at those offsets. For P = 4 the offsets are 0, 2, 4, 5, 5 and the counts
  // 5, 2, 2, 0.
  std::vector<int32_t> offsets{0}, per_proc;
  for (int q = 0; q < P; ++q) {
    offsets.push_back(offsets.back() + split[q]);
    per_proc.push_back(kPtr[offsets[q + 1]] - kPtr[offsets[q]]);
  }
  EXPECT_EQ(ints(csr->row_offsets, P + 1), offsets);
  EXPECT_EQ(ints(csr->nnz_per_proc, P), per_proc);
  const int first = offsets[r], k = split[r];
  EXPECT_EQ(csr->first_row, first);
  // last_row is inclusive, so a process without rows has last_row one below first_row.
  EXPECT_EQ(csr->last_row, first + k - 1);
  const Sparse_index_t *l = csr->local;
  EXPECT_EQ(l->m, k);
  EXPECT_EQ(l->n, 5);
  EXPECT_EQ(l->nnz, per_proc[r]);
  std::vector<int32_t> ptr;
  // Local row pointers restart at 0 on each process. Process 1 of 4 starts at row 2, and its slice
  // 5, 5, 7 of kPtr becomes 0, 0, 2, the first of its two rows being empty.
  for (int i = 0; i <= k; ++i) ptr.push_back(kPtr[first + i] - kPtr[first]);
  EXPECT_EQ(ints(l->index1, k + 1), ptr);
  for (int i = 0; i < k; ++i) EXPECT_EQ(csr->row_lengths[i], ptr[i + 1] - ptr[i]);
  // Index of this process's first entry in the global arrays. On a process without rows it is 9,
  // one past the last entry, which is fine because the lengths compared from there are 0.
  const int e0 = kPtr[first];
  EXPECT_EQ(ints(l->index2, l->nnz), ints(kSortedCols.data() + e0, l->nnz));
  // Bits, so that the untouched row's -0.0 is told from 0.0.
  EXPECT_EQ(0, std::memcmp(l->values, kSortedVals.data() + e0, 8 * static_cast<size_t>(l->nnz)));
  if (P == 1) {
    EXPECT_EQ(s->nb, 5);
  }
  if (P == 4 && r == 3) {
    EXPECT_EQ(csr->last_row, csr->first_row - 1);
    EXPECT_EQ(ints(l->index1, 1), std::vector<int32_t>{0});
  }
  // The runtime's attribute queries read the local record.
  int size = -1;
  // size starts at -1, which no entry count can equal, so a query that succeeds without storing a
  // result would still fail the next check.
  EXPECT_EQ(KOV_get_attribute(A, KOV_NZRS_SGRID_SIZE, 0, &size), 0);
  EXPECT_EQ(size, l->nnz);
  EXPECT_EQ(KOV_free_sparse(&A), 0);
  EXPECT_EQ(A, nullptr);
}

// Coordinate entries stay on the process whose block of the values they
// fall in, whatever layout the index arrays have.
TEST_F(DeclareSparse, CoordinateEntriesFollowTheValues) {
  const int P = world_size(), r = world_rank();
  const std::vector<int32_t> rows = {3, 0, 2, 2, 1, 0, 3}, cols = {1, 1, 0, 2, 2, 0, 1};
  const std::vector<float> v = {1, 2, 3, 4, 5, 6, 7};
  const int nnz = 7;
  struct Case {
    Layout values, indices;
  };
  // The expected split is the same in all four cases: blocks of nb entries in input order.
  // Changing the layout of the values, of the indices or of both must not move an entry to another
  // process.
  for (const Case &c : {Case{{}, {}}, Case{{Layout::whole}, {}}, Case{{}, {Layout::cyclic, 1, 1}},
                        Case{{Layout::whole}, {Layout::cyclic, 2, 0}}}) {
    SCOPED_TRACE(testing::Message() << "values " << c.values.kind << " indices " << c.indices.kind);
    Arrays in;
    in.index1 = line(rows, c.indices);
    in.index2 = line(cols, c.indices);
    in.values = line(v, c.values);
    KOV_array_t A = nullptr;
    ASSERT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_COO, 4, 3, in.index1, in.index2, in.values), 0);
    Sparse_desc_p s = sparse(A);
    const int nb = (nnz + P - 1) / P;
    EXPECT_EQ(s->nb, nb);
    EXPECT_EQ(s->nnz, nnz);
    auto *coo = static_cast<spdescCOO *>(s->data);
    std::vector<int32_t> counts;
    // For 7 entries on 4 processes nb is 2 and the counts are 2, 2, 2, 1. The outer max keeps a
    // process beyond the last entry at 0 where nnz - q * nb is negative, as for q = 4 on 5
    // processes: 7 - 8 = -1.
    for (int q = 0; q < P; ++q) counts.push_back(std::max(0, std::min(nb, nnz - q * nb)));
    if (P == 1) {
      EXPECT_EQ(counts, std::vector<int32_t>{nnz});
    }
    EXPECT_EQ(ints(coo->nnz_per_proc, P), counts);
    const Sparse_index_t *l = coo->local;
    // Coordinate entries are divided by number and not by row or column, so the local record has
    // no extents of its own and carries -1 for both.
    EXPECT_EQ(l->m, -1);
    EXPECT_EQ(l->n, -1);
    // Stops here on a mismatch, since l->nnz is the length of every comparison below, including
    // the reads from the input vectors.
    ASSERT_EQ(l->nnz, counts[r]);
    const int e0 = r * nb;
    EXPECT_EQ(ints(l->index1, l->nnz), ints(rows.data() + e0, l->nnz));
    EXPECT_EQ(ints(l->index2, l->nnz), ints(cols.data() + e0, l->nnz));
    EXPECT_EQ(vals<float>(l->values, l->nnz), std::vector<float>(v.begin() + e0, v.begin() + e0 + l->nnz));
    EXPECT_EQ(KOV_free_sparse(&A), 0);
  }
}

TEST_F(DeclareSparse, CompressedColumnsKeepTheirInputOrder) {
  // Column 1 is empty (pointers 3, 3), and column 0 has its rows in the order 3, 0, 2, so a sort
  // of the columns would show.
  const std::vector<int32_t> ptr = {0, 3, 3, 5}, rows = {3, 0, 2, 1, 0};
  const std::vector<KOV_cmpx16> v = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
  Arrays in;
  in.index1 = line(ptr);
  in.index2 = line(rows, {Layout::cyclic, 1, 0});
  in.values = line(v);
  KOV_array_t A = nullptr;
  ASSERT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_CSC, 4, 3, in.index1, in.index2, in.values), 0);
  Sparse_desc_p s = sparse(A);
  // There is no block split in this form: data points straight at one index record, and every
  // process checks that it holds all 5 entries. nb is -1 accordingly.
  EXPECT_EQ(s->nb, -1);
  auto *whole = static_cast<Sparse_index_t *>(s->data);
  EXPECT_EQ(std::tie(whole->m, whole->n, whole->nnz), std::make_tuple(4, 3, 5));
  EXPECT_EQ(ints(whole->index1, 4), ptr);
  EXPECT_EQ(ints(whole->index2, 5), rows);
  EXPECT_EQ(0, std::memcmp(whole->values, v.data(), sizeof(KOV_cmpx16) * 5));
  EXPECT_EQ(KOV_free_sparse(&A), 0);
}

// An integer matrix is accepted, and its rows keep their input order.
TEST_F(DeclareSparse, IntegerRowsKeepTheirOrder) {
  Arrays in;
  in.index1 = line(kPtr);
  in.index2 = line(kCols);
  in.values = line(std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9});
  KOV_array_t A = nullptr;
  ASSERT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_CSR, 5, 5, in.index1, in.index2, in.values), 0);
  auto *csr = static_cast<spdescCSR *>(sparse(A)->data);
  const int e0 = kPtr[csr->first_row];
  // Row 1 must still read 3, 0, 2 here, where the REAL8 matrix with the same pattern has 0, 2, 3.
  EXPECT_EQ(ints(csr->local->index2, csr->local->nnz), ints(kCols.data() + e0, csr->local->nnz));
  EXPECT_EQ(KOV_free_sparse(&A), 0);
}

// Both records of a form alike, field by field.
void expect_same_records(Sparse_desc_p a, Sparse_desc_p b) {
  const int P = world_size();
  EXPECT_EQ(std::tie(a->stype, a->dtype, a->size, a->m, a->n, a->nnz, a->nb),
            std::tie(b->stype, b->dtype, b->size, b->m, b->n, b->nnz, b->nb));
  // n1 is the length of index1, the one array whose length depends on the form: the entry count
  // for COO, m + 1 for CSR, n + 1 for CSC. index2 and values have one element per entry in all
  // three.
  auto same_index = [](const Sparse_index_t *x, const Sparse_index_t *y, long n1) {
    EXPECT_EQ(std::tie(x->m, x->n, x->nnz), std::tie(y->m, y->n, y->nnz));
    EXPECT_EQ(ints(x->index1, n1), ints(y->index1, n1));
    EXPECT_EQ(ints(x->index2, x->nnz), ints(y->index2, y->nnz));
    EXPECT_EQ(vals<double>(x->values, x->nnz), vals<double>(y->values, y->nnz));
  };
  switch (a->stype) {
    case KOV_SPARSE_COO: {
      auto *x = static_cast<spdescCOO *>(a->data), *y = static_cast<spdescCOO *>(b->data);
      // The length is the entry count and cannot be derived from the local m, which is -1 in this
      // form and would give a length of 0.
      same_index(x->local, y->local, x->local->nnz);
      EXPECT_EQ(ints(x->nnz_per_proc, P), ints(y->nnz_per_proc, P));
      break;
    }
    case KOV_SPARSE_CSR: {
      auto *x = static_cast<spdescCSR *>(a->data), *y = static_cast<spdescCSR *>(b->data);
      same_index(x->local, y->local, x->local->m + 1);
      EXPECT_EQ(std::tie(x->first_row, x->last_row), std::tie(y->first_row, y->last_row));
      EXPECT_EQ(ints(x->row_offsets, P + 1), ints(y->row_offsets, P + 1));
      break;
    }
    // CSC keeps the index record directly in data, with no record of per-process counts around it
    // to compare.
    default: {
      auto *x = static_cast<Sparse_index_t *>(a->data), *y = static_cast<Sparse_index_t *>(b->data);
      same_index(x, y, x->n + 1);
    }
  }
}

TEST_F(DeclareSparse, TwinWithOneBasedArraysBuildsTheSameMatrix) {
  for (int stype : {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_CSC}) {
    SCOPED_TRACE(stype);
    std::vector<int32_t> i1 = kPtr, i2 = kCols;
    // COO wants one row number per entry where kPtr has one pointer per row, so the pointers are
    // expanded to 0, 0, 1, 1, 1, 3, 3, 4, 4. CSC can take the CSR arrays as they are, read as
    // columns, because the matrix is square.
    if (stype == KOV_SPARSE_COO) {
      i1.clear();
      for (int i = 0; i < 5; ++i)
        for (int k = kPtr[i]; k < kPtr[i + 1]; ++k) i1.push_back(i);
    }
    Arrays zero, one;
    zero.index1 = line(i1);
    zero.index2 = line(i2);
    zero.values = line(kVals);
    // For the compressed forms this shifts the pointers too, not just the indices: they then run
    // from 1 to 10, which is nnz + 1.
    for (auto &x : i1) ++x;
    for (auto &x : i2) ++x;
    one.index1 = line(i1);
    one.index2 = line(i2);
    one.values = line(kVals);
    // The twin has to get from 1-based to 0-based numbers without changing the caller's arrays, so
    // their bytes are saved and compared after the call.
    const auto before1 = local_bytes(one.index1), before2 = local_bytes(one.index2);
    KOV_array_t A = nullptr, B = nullptr;
    ASSERT_EQ(KOV_declare_sparse(&A, stype, 5, 5, zero.index1, zero.index2, zero.values), 0);
    // ierr starts at -1 so that a twin that never writes it fails. stype is copied to st because
    // the twin takes a non-const address.
    int m = 5, n = 5, ierr = -1, st = stype;
    kov_declare_sparse_(&B, &st, &m, &n, &one.index1, &one.index2, &one.values, &ierr);
    ASSERT_EQ(ierr, 0);
    // The 0-based matrix serves as the reference here; its records are checked against directly
    // computed ones in the tests above.
    expect_same_records(sparse(A), sparse(B));
    EXPECT_EQ(local_bytes(one.index1), before1);
    EXPECT_EQ(local_bytes(one.index2), before2);
    EXPECT_EQ(KOV_free_sparse(&A), 0);
    kov_free_sparse_(&B, &ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(B, nullptr);
  }
}

TEST_F(DeclareSparse, AlignmentHelpersHandBackYOrAnAlignedCopy) {
  const int P = world_size();
  Arrays in;
  in.index1 = line(kPtr);
  in.index2 = line(kCols);
  in.values = line(kVals);
  KOV_array_t A = nullptr;
  ASSERT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_CSR, 5, 5, in.index1, in.index2, in.values), 0);
  Sparse_desc_p s = sparse(A);
  const std::vector<double> yv = {10, 11, 12, 13, 14};
  // Blocks of nb on the matrix's own grid: y itself.
  KOV_array_t y = nullptr;
  int five = 5, nb = s->nb, start = 0, local = 0;
  // y is declared on the matrix's own grid s->pg, with block size nb starting at coordinate 0, the
  // layout of the matrix's rows.
  ASSERT_EQ(KOV_declare_detailed(&y, nullptr, 1, &five, KOV_TYPE_REAL8, &nb, &start, &local, s->pg,
                                 KOV_USE_MALLOC), 0);
  movers::for_each_local(desc(y), [&](const long *g, unsigned char *p) { std::memcpy(p, &yv[g[0]], 8); });
  KOV_array_t out = nullptr;
  EXPECT_EQ(KOV_i_check_y_matching_Acsr(s, desc(y)), 1);
  // An answer of 1 means that out is y itself, not a copy, so out must not be freed separately
  // from y.
  EXPECT_EQ(KOV_i_make_y_aligned_to_Acsr(s, desc(y), &out), 1);
  EXPECT_EQ(out, y);
  // Another layout: a new array like the matrix's rows, holding y's values;
  // blocks of nb from coordinate 1 are another layout even where the local
  // lengths agree, and every process answers alike.
  for (Layout at : {Layout{Layout::cyclic, 1, 1}, Layout{Layout::cyclic, s->nb, 1}}) {
    KOV_array_t z = line(yv, at);
    const int answer = KOV_i_make_y_aligned_to_Acsr(s, desc(z), &out);
    EXPECT_EQ(answer, KOV_i_check_y_matching_Acsr(s, desc(z)));
    // A match is expected in one case: a single process and blocks of nb, where starting at
    // coordinate 1 makes no difference. A block size of 1 against nb = 5 is refused even on one
    // process, although all elements are local.
    EXPECT_TRUE(everywhere(answer == (P == 1 && at.block == s->nb ? 1 : 0)));
    // An answer of 0 means a new array was made, which the caller has to free; after an answer of
    // 1 the same call would free z twice.
    if (answer == 0) {
      EXPECT_NE(out, z);
      EXPECT_EQ(desc(out)->block_sizes[0], s->nb);
      EXPECT_EQ(desc(out)->subgrid_sizes[0], static_cast<spdescCSR *>(s->data)->local->m);
      // y already has the matrix's layout and the same five values, so equal local bytes show that
      // each value arrived at its right place.
      EXPECT_EQ(local_bytes(out), local_bytes(y));
      KOV_free(&out);
    }
    KOV_free(&z);
  }
  // An index array in the values' layout is handed back; another is copied.
  EXPECT_EQ(KOV_i_make_array1d_aligned(desc(in.values), desc(in.index2), &out), 1);
  EXPECT_EQ(out, in.index2);
  KOV_array_t c = line(kCols, {Layout::cyclic, 1, 1});
  // Whether this layout matches the values' depends on the number of processes, so the answer is
  // not fixed here. When a copy is made, in.index2 is the reference, since it was just found to
  // have the values' layout.
  if (KOV_i_make_array1d_aligned(desc(in.values), desc(c), &out) == 0) {
    EXPECT_EQ(local_bytes(out), local_bytes(in.index2));
    KOV_free(&out);
  }
  KOV_free(&c);
  KOV_free(&y);
  EXPECT_EQ(KOV_free_sparse(&A), 0);
}

TEST_F(DeclareSparse, CoordinateEntriesAsDistributedArrays) {
  const std::vector<int32_t> rows = {3, 0, 2, 2, 1, 0, 3}, cols = {1, 1, 0, 2, 2, 0, 1};
  const std::vector<double> v = {1, 2, 3, 4, 5, 6, 7};
  Arrays in;
  // index1 starts in another layout than the values, so the array handed back cannot be compared
  // with it directly. ref holds the same rows in the default layout, the one the values have.
  in.index1 = line(rows, {Layout::cyclic, 1, 0});
  in.index2 = line(cols);
  in.values = line(v);
  KOV_array_t A = nullptr;
  ASSERT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_COO, 4, 3, in.index1, in.index2, in.values), 0);
  Arrays got;
  ASSERT_EQ(KOV_i_attach_desc_to_spcoo(sparse(A), &got.values, &got.index1, &got.index2), 0);
  EXPECT_EQ(local_bytes(got.values), local_bytes(in.values));
  EXPECT_EQ(local_bytes(got.index2), local_bytes(in.index2));
  Arrays ref;
  ref.index1 = line(rows);
  EXPECT_EQ(local_bytes(got.index1), local_bytes(ref.index1));
  EXPECT_EQ(KOV_free_sparse(&A), 0);
}

TEST_F(DeclareSparse, ReleaseLeavesNothingAndRefusesOtherHandles) {
  Arrays coo, csr;
  const std::vector<int32_t> rows = {0, 1, 1}, cols = {1, 0, 1}, ptr = {0, 1, 3};
  coo.index1 = line(rows);
  coo.index2 = line(cols);
  coo.values = line(std::vector<double>{1, 2, 3});
  csr.index1 = line(ptr);
  csr.index2 = line(cols);
  csr.values = line(std::vector<double>{1, 2, 3});
  const VRENK_procgrid_desc_p grid = desc(coo.values)->procgrid_descriptor;
  // The link count is read before the loop and compared after it, so a declaration that left a
  // link on this grid would show. The 10000 rounds make anything else left behind per call pile
  // up.
  const int links = grid->number_of_links;
  for (int i = 0; i < 10000; ++i) {
    KOV_array_t a = nullptr, b = nullptr, c = nullptr;
    ASSERT_EQ(KOV_declare_sparse(&a, KOV_SPARSE_COO, 2, 2, coo.index1, coo.index2, coo.values), 0);
    ASSERT_EQ(KOV_declare_sparse(&b, KOV_SPARSE_CSR, 2, 2, csr.index1, csr.index2, csr.values), 0);
    ASSERT_EQ(KOV_declare_sparse(&c, KOV_SPARSE_CSC, 2, 2, csr.index1, csr.index2, csr.values), 0);
    ASSERT_EQ(KOV_free_sparse(&a), 0);
    ASSERT_EQ(KOV_free_sparse(&b), 0);
    ASSERT_EQ(KOV_free_sparse(&c), 0);
  }
  EXPECT_EQ(grid->number_of_links, links);
  KOV_array_t none = nullptr;
  // A null pointer and a pointer to a null handle give the same code.
  EXPECT_EQ(KOV_free_sparse(nullptr), KOV_ERR_ARG_NULL);
  EXPECT_EQ(KOV_free_sparse(&none), KOV_ERR_ARG_NULL);
  // A dense array is not released.
  KOV_array_t dense = csr.values;
  // Refusal must leave the caller's handle as it was and the dense array intact, which the two
  // checks after this one confirm.
  EXPECT_EQ(KOV_free_sparse(&dense), KOV_ERR_ARG_ARRAY);
  EXPECT_EQ(dense, csr.values);
  EXPECT_EQ(validate_vrenk_array(desc(dense)), 0);
}

// One refused declaration: what changes from a valid CSR (or COO) call,
// the code and the argument positions reported.
struct Refusal {
  const char *what;
  int stype, m, n;
  std::vector<int32_t> index1, index2;
  // The table fills the members by position and in full, so a field inserted in the middle would
  // shift the rows of the table.
  int values_rank = 1;
  int index2_type = KOV_TYPE_INT4;
  int safety = 2;
  // 0 marks a declaration that must succeed; positions is then empty.
  int code;
  // Argument numbers count from 1 in the C call: A is 1, stype 2, m 3, n 4, index1 5, index2 6 and
  // values 7.
  const char *positions;
};

TEST_F(DeclareSparse, RefusalsGiveOneCodeEverywhereAndBuildNothing) {
  const std::vector<int32_t> ptr = {0, 1, 3}, cols = {1, 0, 1}, rows = {0, 1, 1};
  // Bad pointers and indices out of range are refused even at safety level 0. A repeated column,
  // as in row 1 of {1, 1, 1} with columns 1, 1, is accepted at level 5 and refused at 9.
  const Refusal cases[] = {
      {"VBR form", KOV_SPARSE_VBR, 2, 2, ptr, cols, 1, KOV_TYPE_INT4, 2, KOV_ERR_SPARSE_FORMAT, "2"},
      {"m 0", KOV_SPARSE_CSR, 0, 2, ptr, cols, 1, KOV_TYPE_INT4, 2, KOV_ERR_ARG_EXTENTS, "3"},
      {"n 0", KOV_SPARSE_CSR, 2, 0, ptr, cols, 1, KOV_TYPE_INT4, 2, KOV_ERR_ARG_EXTENTS, "4"},
      {"values of rank 2", KOV_SPARSE_CSR, 2, 2, ptr, cols, 2, KOV_TYPE_INT4, 2, KOV_ERR_MATCH_RANK, "7"},
      {"float index2", KOV_SPARSE_CSR, 2, 2, ptr, cols, 1, KOV_TYPE_REAL4, 2, KOV_ERR_MATCH_DTYPE, "6"},
      {"COO extents differ", KOV_SPARSE_COO, 2, 2, {0, 1}, cols, 1, KOV_TYPE_INT4, 2, KOV_ERR_MATCH_EXTENTS, "5, 6, 7"},
      {"CSR index1 of extent m", KOV_SPARSE_CSR, 2, 2, {0, 1}, cols, 1, KOV_TYPE_INT4, 2, KOV_ERR_MATCH_EXTENTS, "5"},
      {"decreasing pointer", KOV_SPARSE_CSR, 3, 2, {0, 2, 1, 3}, cols, 1, KOV_TYPE_INT4, 0, KOV_ERR_ARG_ARRAY, "5"},
      {"first pointer 1", KOV_SPARSE_CSR, 2, 2, {1, 1, 3}, cols, 1, KOV_TYPE_INT4, 2, KOV_ERR_ARG_ARRAY, "5"},
      {"last pointer below nnz", KOV_SPARSE_CSR, 2, 2, {0, 1, 2}, cols, 1, KOV_TYPE_INT4, 5, KOV_ERR_ARG_ARRAY, "5"},
      {"CSR column outside", KOV_SPARSE_CSR, 2, 2, ptr, {1, 0, 2}, 1, KOV_TYPE_INT4, 0, KOV_ERR_ARG_ARRAY, "6"},
      {"CSR negative column", KOV_SPARSE_CSR, 2, 2, ptr, {1, -1, 0}, 1, KOV_TYPE_INT4, 2, KOV_ERR_ARG_ARRAY, "6"},
      {"CSC row outside", KOV_SPARSE_CSC, 2, 2, ptr, {1, 0, 2}, 1, KOV_TYPE_INT4, 2, KOV_ERR_ARG_ARRAY, "6"},
      {"COO row outside", KOV_SPARSE_COO, 2, 2, {0, 2, 1}, cols, 1, KOV_TYPE_INT4, 0, KOV_ERR_ARG_ARRAY, "5"},
      {"COO column outside", KOV_SPARSE_COO, 2, 2, rows, {1, 0, 5}, 1, KOV_TYPE_INT4, 2, KOV_ERR_ARG_ARRAY, "6"},
      {"repeated column at 9", KOV_SPARSE_CSR, 2, 2, ptr, {1, 1, 1}, 1, KOV_TYPE_INT4, 9, KOV_ERR_ARG_ARRAY, "6"},
      {"repeated column at 5", KOV_SPARSE_CSR, 2, 2, ptr, {1, 1, 1}, 1, KOV_TYPE_INT4, 5, 0, ""},
  };
  for (const Refusal &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(KOV_set_safety(c.safety), 0);
    Arrays in;
    in.index1 = line(c.index1);
    // The same column numbers are stored as floats, so the element type is the one thing wrong
    // with this call.
    if (c.index2_type == KOV_TYPE_REAL4) {
      std::vector<float> f(c.index2.begin(), c.index2.end());
      in.index2 = line(f);
    } else {
      in.index2 = line(c.index2);
    }
    if (c.values_rank == 2) {
      // 3 x 1 keeps the three elements the other cases have, which leaves the rank as the one
      // mismatch.
      int ext[2] = {3, 1};
      ASSERT_EQ(KOV_declare(&in.values, 2, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
      KOV_zero_elements(in.values);
    } else {
      in.values = line(std::vector<double>{1, 2, 3});
    }
    // The address of marker is a non-null handle that no declaration would return. Finding it
    // unchanged shows that a refused call neither stored a matrix nor cleared the handle.
    int marker = 0;
    KOV_array_t A = &marker;
    kovtest::Capture err;
    const int rc = KOV_declare_sparse(&A, c.stype, c.m, c.n, in.index1, in.index2, in.values);
    // The text is taken before any check runs, so output of the checks cannot mix with the
    // library's message.
    const std::string text = err.text();
    EXPECT_TRUE(everywhere(rc == c.code)) << "code " << rc;
    if (c.code) {
      EXPECT_EQ(A, &marker);
      // The newline closes the list of positions; without it a wanted "5" would also be found in
      // "5, 6, 7".
      const std::string want = std::string("for arguments ") + c.positions + "\n";
      // Level 0 returns the same code but prints nothing.
      if (c.safety > 0) {
        EXPECT_NE(text.find(want), std::string::npos) << text;
      } else {
        EXPECT_EQ(text, "");
      }
    } else {
      EXPECT_EQ(KOV_free_sparse(&A), 0);
    }
  }
  // The last case leaves level 5 set, so the level is put back to 0 for whatever runs next.
  KOV_set_safety(0);
}

}  // namespace
