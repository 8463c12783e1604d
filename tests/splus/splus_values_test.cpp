// The value distribution: every value on its block owner where the
// permuted matrix holds it, the batching of the value messages, the zeroed
// diagonal blocks and a value outside the structure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "mpi_counters.h"
#include "splus_numeric_support.h"
#include "test_support.h"

namespace {

using namespace splustest;

// Every process's view of "process 0 sent q this many messages", from
// process 0's log of destinations.
std::vector<long> messages_from_root(const std::vector<int> &sent_to, int p) {
  std::vector<long> count(p, 0);
  for (int d : sent_to) ++count[d];
  MPI_Bcast(count.data(), p, MPI_LONG, 0, MPI_COMM_WORLD);
  return count;
}

// Positions whose value read back on process 0 (collectively) differs
// from what the permuted matrix m holds there.
int misread_positions(const Loaded &ld, const SP_SparseMatrix *m) {
  const int n = ld.n;
  const std::vector<double> d = dense_permuted(m, ld.col_perm, ld.row_perm);
  int wrong = 0;
  for (int r = 1; r <= n; ++r)
    for (int c = 1; c <= n; ++c) {
      const double v = _EntryValue(ld.sn(), r, c, 0);
      if (SP_me_no == 0 && v != d[static_cast<size_t>(c - 1) * n + r - 1]) ++wrong;
    }
  return wrong;
}

TEST(SplusValues, EveryPositionReadsBackAsThePermutedMatrixHoldsIt) {
  const int n = 200;
  for (unsigned seed : {3u, 4u}) {
    SP_SparseMatrix *a = make_valued(n, with_random_values(random_pattern(n, 3, seed), seed));
    Loaded ld(a, 1);
    EXPECT_EQ(misread_positions(ld, a), 0);
    // Another root gets the same values; the rest get 0.
    const int root = kovtest::world_size() - 1;
    for (int t = 0; t < a->nnz; t += 37) {
      int c = 0;
      while (a->col_start[c + 1] <= t) ++c;
      const int r = ld.row_perm[a->row_index[t]] + 1, cc = ld.col_perm[c] + 1;
      const double v = _EntryValue(ld.sn(), r, cc, root);
      EXPECT_EQ(v, SP_me_no == root ? a->values[t] : 0.0);
    }
    SP_DestroySparseMatrix(a);
  }
}

TEST(SplusValues, EveryStoredEntryOfALargeMatrixArrivesBitForBit) {
  const int n = 2000;
  SP_SparseMatrix *a = make_valued(n, with_random_values(random_pattern(n, 2, 11), 12));
  Loaded ld(a, 1);
  // Each owner checks its own entries: no message per entry.
  int wrong = 0, mine = 0;
  for (int c = 0; c < n; ++c)
    for (int t = a->col_start[c]; t < a->col_start[c + 1]; ++t) {
      const int r = ld.row_perm[a->row_index[t]] + 1, cc = ld.col_perm[c] + 1;
      if (SP_BlockOwner(SP_SnodeOf(ld.sn(), r), SP_SnodeOf(ld.sn(), cc)) != SP_me_no) continue;
      ++mine;
      const double *at = _FindElem(ld.sn(), r, cc, 0, 0);
      if (!at || std::memcmp(at, &a->values[t], sizeof(double)) != 0) ++wrong;
    }
  EXPECT_EQ(wrong, 0);
  int total = 0;
  MPI_Allreduce(&mine, &total, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_EQ(total, a->nnz);
  SP_DestroySparseMatrix(a);
}

// The batches to each process: its entries / 128 full ones and a closing
// one. The structure comes from the full matrix; the values given are
// trimmed so that the last process owns exactly 128 entries, or none.
TEST(SplusValues, EachProcessGetsFullBatchesAndOneClosingMessage) {
  const int n = 600, p = kovtest::world_size();
  SP_SparseMatrix *full = make_valued(n, with_random_values(random_pattern(n, 3, 21), 22));
  for (int keep : {128, 0, -1}) {
    Structure st;
    std::vector<int> id(n);
    for (int i = 0; i < n; ++i) id[i] = i;
    st.global(full, id.data(), id.data(), 0.3f);
    st.localise();
    const int last = p - 1;
    std::vector<Valued> given;
    int kept = 0;
    std::vector<int> owned(p, 0);
    for (const Valued &v : entries_of(full)) {
      const int owner = SP_BlockOwner(SP_SnodeOf(st.sn, v.row + 1), SP_SnodeOf(st.sn, v.col + 1));
      if (owner == last && last > 0 && keep >= 0 && kept >= keep) continue;
      if (owner == last) ++kept;
      ++owned[owner];
      given.push_back(v);
    }
    if (last > 0 && keep >= 0) { ASSERT_EQ(owned[last], keep); }
    SP_SparseMatrix *a = make_valued(n, given);
    kovtest::sent_to.clear();
    kovtest::log_sends = true;
    SP_InitData(st.sn, a, id.data(), id.data());
    kovtest::log_sends = false;
    const std::vector<long> got = messages_from_root(kovtest::sent_to, p);
    EXPECT_EQ(got[0], 0);
    for (int q = 1; q < p; ++q) EXPECT_EQ(got[q], owned[q] / SP_VALUE_BATCH + 1) << "process " << q;
    // Every given value is in place.
    int wrong = 0;
    for (const Valued &v : given)
      if (SP_BlockOwner(SP_SnodeOf(st.sn, v.row + 1), SP_SnodeOf(st.sn, v.col + 1)) == SP_me_no) {
        const double *at = _FindElem(st.sn, v.row + 1, v.col + 1, 0, 0);
        if (!at || *at != v.value) ++wrong;
      }
    EXPECT_EQ(wrong, 0);
    SP_DestroySparseMatrix(a);
  }
  SP_DestroySparseMatrix(full);
}

TEST(SplusValues, AStructurallyZeroDiagonalBlockExistsZeroed) {
  // Dense 28 x 28 blocks on the diagonal joined by a first column; the
  // values leave the second diagonal block out entirely.
  const int n = 84;
  Entries e;
  for (int b = 0; b < 3; ++b)
    for (int c = 0; c < 28; ++c)
      for (int r = 0; r < 28; ++r) e.emplace_back(28 * b + r, 28 * b + c);
  for (int r = 28; r < n; ++r) e.emplace_back(r, 0);
  SP_SparseMatrix *pattern = make_valued(n, with_random_values(e, 5));
  std::vector<Valued> given;
  for (const Valued &v : entries_of(pattern))
    if (!(v.row >= 28 && v.row < 56 && v.col >= 28 && v.col < 56)) given.push_back(v);
  SP_SparseMatrix *values = make_valued(n, given);
  Loaded ld(pattern, 0, values);
  SP_SNmatrix *sn = ld.sn();
  ASSERT_EQ(sn->nsuper, 3);
  for (int j = 0; j < sn->n_lbcols; ++j) {
    const int J = j * SP_cp + SP_me_cno + 1, first = sn->l_colptr[j];
    if (first == sn->l_colptr[j + 1] || sn->l_brow[first] != J) continue;
    const double *blk = sn->l_blocks[first];
    ASSERT_NE(blk, nullptr) << J;
    if (J == 2) {
      for (int t = 0; t < 28 * 28; ++t) EXPECT_EQ(blk[t], 0.0);
    }
  }
  SP_DestroySparseMatrix(values);
  SP_DestroySparseMatrix(pattern);
}

TEST(SplusValues, AValueOutsideTheStructureIsRefusedAndStoredNowhere) {
  // A tridiagonal structure in natural order; the values add one entry in
  // the first row of the last column, outside every block. The walk goes
  // by column, so it is the last entry its owner receives outside the last
  // diagonal block (no allocation after it overwrites the status).
  const int n = 120;
  Entries e;
  for (int i = 0; i < n; ++i) {
    e.emplace_back(i, i);
    if (i > 0) e.emplace_back(i - 1, i);
    if (i + 1 < n) e.emplace_back(i + 1, i);
  }
  SP_SparseMatrix *pattern = make_valued(n, with_random_values(e, 8));
  std::vector<Valued> given = entries_of(pattern);
  given.push_back({0, n - 1, 1234.5});
  SP_SparseMatrix *values = make_valued(n, given);
  sp_errno = 0;
  Loaded ld(pattern, 0, values);
  SP_SNmatrix *sn = ld.sn();
  const int I = SP_SnodeOf(sn, 1), J = SP_SnodeOf(sn, n);
  ASSERT_LT(I, J);
  ASSERT_EQ(SP_SnodeOf(sn, n - 1), J);
  const int owner = SP_BlockOwner(I, J);
  if (SP_me_no == owner) { EXPECT_EQ(sp_errno, -2); }
  EXPECT_EQ(_FindElem(sn, 1, n, 0, 0), nullptr);
  // Nothing else changed: every position reads as the good matrix.
  EXPECT_EQ(misread_positions(ld, pattern), 0);
  SP_DestroySparseMatrix(values);
  SP_DestroySparseMatrix(pattern);
}

TEST(SplusValues, TheStatusIsTheLastEventInTheOrderTheValuesArrive) {
  // A band structure (offsets 1 and 3) in natural order, nearly one
  // supernode per column (no relaxation). The values given to process 0
  // carry a row index past the order in the first column: refused where
  // the walk meets it, first. Process 0 then still allocates its blocks
  // (K, K + 3) and (K + 3, K) of later columns, so an allocation is the
  // last event there, however process 0 groups its values for storing.
  const int n = 120;
  Entries e;
  for (int i = 0; i < n; ++i)
    for (int d : {-3, -1, 0, 1, 3})
      if (i + d >= 0 && i + d < n) e.emplace_back(i + d, i);
  SP_SparseMatrix *pattern = make_valued(n, with_random_values(e, 9));
  std::vector<Valued> given = entries_of(pattern);
  given.push_back({n, 0, 99.0});
  SP_SparseMatrix *values = make_valued(n, given);
  sp_errno = 0;
  Loaded ld(pattern, 0, values, 0.0f);
  SP_SNmatrix *sn = ld.sn();
  int later = 0;
  for (int k = 10; k + 3 <= n; ++k) {
    const int I = SP_SnodeOf(sn, k), J = SP_SnodeOf(sn, k + 3);
    if (I != J) later += (SP_BlockOwner(I, J) == 0) + (SP_BlockOwner(J, I) == 0);
  }
  ASSERT_GT(later, 0);
  if (SP_me_no == 0) { EXPECT_EQ(sp_errno, -3); }
  EXPECT_EQ(misread_positions(ld, pattern), 0);
  SP_DestroySparseMatrix(values);
  SP_DestroySparseMatrix(pattern);
}

TEST(SplusValues, TheInternalListingPrintsEveryRowOnTheRoot) {
  // A 4 x 4 matrix in natural order; zeros where nothing is stored.
  std::vector<Valued> v = {{0, 0, 1.5}, {1, 0, -2.0}, {1, 1, 3.25}, {2, 2, 4.0}, {0, 3, 0.125}, {3, 3, -1.0}};
  SP_SparseMatrix *a = make_valued(4, v);
  Loaded ld(a, 0);
  if (SP_me_no == 0) testing::internal::CaptureStdout();
  SP_PrintInternalMatrix(ld.sn(), 0);
  if (SP_me_no == 0) {
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "Row 1: 1.500 0.000 0.000 0.125\n"
              "Row 2: -2.000 3.250 0.000 0.000\n"
              "Row 3: 0.000 0.000 4.000 0.000\n"
              "Row 4: 0.000 0.000 0.000 -1.000\n");
  }
  SP_DestroySparseMatrix(a);
}

}  // namespace
