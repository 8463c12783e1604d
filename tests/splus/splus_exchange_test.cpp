// The row interchanges outside a panel and the factorisation's messages,
// step by step on a loaded dense matrix of four 28-wide supernodes: the
// rows after the interchanges against the swaps done in order on the
// dense matrix, the number of package sends, the dropped blocks and the
// diagonal inverse.
#include <gtest/gtest.h>

#include <algorithm>

#include "mpi_counters.h"
#include "splus_message_support.h"
#include "splus_numeric_support.h"
#include "test_support.h"

namespace {

using namespace splustest;

constexpr int kN = 112;

SP_SparseMatrix *dense_matrix(unsigned seed, double lower_first = 0.0) {
  std::vector<Valued> v;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int c = 0; c < kN; ++c)
    for (int r = 0; r < kN; ++r)
      v.push_back({r, c, lower_first != 0.0 && c < 28 && r >= 28 ? lower_first : value(gen)});
  return make_valued(kN, v);
}

struct Swap {
  int column;  // 0-based in the panel
  int brow, offset;
};

struct InterchangeCase {
  const char *name;
  std::vector<Swap> swaps;
  // Sends expected on a grid of one row and of several.
  long sends_one_row, sends_per_grid_column;
};

TEST(SplusInterchange, RowsAreSwappedInColumnOrderWithTheFewestMessages) {
  const InterchangeCase cases[] = {
      {"every pivot on the diagonal", {}, 0, 0},
      // Columns 0 and 1 choose one location in block row 2: its row goes
      // up once and the second diagonal row goes down once.
      {"two columns, one location", {{0, 2, 5}, {1, 2, 5}}, 0, 2},
      // Inside the diagonal block, and in a block row of the same grid row.
      {"same grid row", {{0, 1, 7}, {3, 1 + 0, 20}}, 0, 0},
      {"mixed",
       {{0, 3, 4}, {2, 2, 0}, {5, 3, 4}, {6, 4, 27}, {10, 1, 20}, {11, 2, 0}, {20, 1, 27}, {27, 4, 27}},
       -1,
       -1},
  };
  SP_SparseMatrix *a = dense_matrix(9);
  for (InterchangeCase ic : cases) {
    Loaded ld(a, 0);
    SP_SNmatrix *sn = ld.sn();
    ASSERT_EQ(sn->nsuper, 4);
    if (std::string(ic.name) == "same grid row") ic.swaps[1].brow = 1 + SP_rp;
    std::vector<double> expect = dense_permuted(a, ld.col_perm, ld.row_perm);
    SP_InitNumeric(sn);
    for (int i = 0; i < 28; ++i) SP_PivotVector[1 + i] = SP_Pivot{1, i};
    for (const Swap &s : ic.swaps) SP_PivotVector[1 + s.column] = SP_Pivot{s.brow, s.offset};
    if (SP_me_cno == 0) SP_pivot_send_MPI(sn, 1);
    const long sent = sends_during([&] { SP_Interchange(sn, 1); });
    SP_Pivot *none = nullptr;
    SP_FinalNumeric(&none, 0);
    if (ic.sends_one_row >= 0) {
      EXPECT_EQ(sent, SP_rp == 1 ? ic.sends_one_row : ic.sends_per_grid_column * SP_cp) << ic.name;
    }
    // The swaps in order, on the columns after the panel.
    std::vector<int> piv(28);
    for (int i = 0; i < 28; ++i) piv[i] = i;
    for (const Swap &s : ic.swaps) piv[s.column] = 28 * (s.brow - 1) + s.offset;
    for (int i = 0; i < 28; ++i)
      for (int c = 28; c < kN; ++c)
        std::swap(expect[static_cast<size_t>(c) * kN + i], expect[static_cast<size_t>(c) * kN + piv[i]]);
    int wrong = 0;
    for (int r = 1; r <= kN; ++r)
      for (int c = 1; c <= kN; ++c) {
        const double v = _EntryValue(sn, r, c, 0);
        if (SP_me_no == 0 && v != expect[static_cast<size_t>(c - 1) * kN + r - 1]) ++wrong;
      }
    EXPECT_EQ(wrong, 0) << ic.name;
  }
  SP_DestroySparseMatrix(a);
}

TEST(SplusMessages, APanelWhoseBlocksAllDropSendsOneEmptyPatternEach) {
  // The first block column below its diagonal block holds only 1e-14.
  SP_SparseMatrix *a = dense_matrix(4, 1e-14);
  Loaded ld(a, 0);
  SP_SNmatrix *sn = ld.sn();
  SP_InitNumeric(sn);
  int received = -1;
  const long sent = sends_during([&] {
    if (SP_me_cno == 0)
      SP_col_send_MPI(sn, 1);
    else
      received = SP_get_col_MPI(sn, 1);
  });
  SP_Pivot *none = nullptr;
  SP_FinalNumeric(&none, 0);
  EXPECT_EQ(sent, static_cast<long>(SP_rp) * (SP_cp - 1));
  if (SP_me_cno != 0) { EXPECT_EQ(received, 0); }
  if (SP_me_cno == 0)
    for (int b = sn->l_colptr[0]; b < sn->l_colptr[1]; ++b)
      if (sn->l_brow[b] != 1) { EXPECT_EQ(sn->l_blocks[b], nullptr) << "block row " << sn->l_brow[b]; }
  // The dropped blocks read as zeros.
  for (int r = 29; r <= kN; r += 7) {
    const double v = _EntryValue(sn, r, 3, 0);
    if (SP_me_no == 0) { EXPECT_EQ(v, 0.0); }
  }
  SP_DestroySparseMatrix(a);
}

TEST(SplusMessages, TheDiagonalInverseReachesItsWholeProcessRowAndItsSender) {
  SP_SparseMatrix *a = dense_matrix(6);
  Loaded ld(a, 0);
  SP_SNmatrix *sn = ld.sn();
  const int w = SP_SnodeWidth(sn, 1);
  // The unit lower triangle of the first diagonal block and its inverse,
  // by forward substitution.
  const std::vector<double> d = dense_permuted(a, ld.col_perm, ld.row_perm);
  std::vector<double> inv(static_cast<size_t>(w) * w, 0.0);
  if (SP_me_no == 0) {
    for (int j = 0; j < w; ++j) {
      inv[static_cast<size_t>(j) * w + j] = 1.0;
      for (int r = j + 1; r < w; ++r) {
        double s = 0.0;
        for (int t = j; t < r; ++t) s += d[static_cast<size_t>(t) * kN + r] * inv[static_cast<size_t>(j) * w + t];
        inv[static_cast<size_t>(j) * w + r] = -s;
      }
    }
  }
  MPI_Bcast(inv.data(), w * w, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  SP_InitNumeric(sn);
  kovtest::sent_to.clear();
  kovtest::log_sends = true;
  if (SP_me_no == SP_BlockOwner(1, 1)) SP_send_linv_MPI(sn, 1);
  kovtest::log_sends = false;
  std::vector<int> dests = kovtest::sent_to;
  if (SP_me_rno == 0) {
    std::vector<double> got(static_cast<size_t>(w) * w);
    MPI_Recv(got.data(), w * w, MPI_DOUBLE, SP_BlockOwner(1, 1), SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
    double worst = 0.0;
    for (int j = 0; j < w; ++j)
      for (int r = j + 1; r < w; ++r)
        worst = std::max(worst, std::fabs(got[static_cast<size_t>(j) * w + r] - inv[static_cast<size_t>(j) * w + r]));
    EXPECT_LT(worst, 1e-10);
  }
  SP_Pivot *none = nullptr;
  SP_FinalNumeric(&none, 0);
  if (SP_me_no == SP_BlockOwner(1, 1)) {
    std::vector<int> row;
    for (int c = 0; c < SP_cp; ++c) row.push_back(c * SP_rp);
    std::sort(dests.begin(), dests.end());
    EXPECT_EQ(dests, row);
  }
  SP_DestroySparseMatrix(a);
}


// The block products against a plain triple loop: the L panel block holds
// rows {0, 2, 3, 5} of a 6-row block row, the U block columns {1, 3, 4} of
// a 5-column block column, inner width 4 (the direct loops) and 9 (the
// dgemm). A source row or column the target does not store is skipped with
// status -8 and nothing is written outside the target.
class SplusBlockProducts : public ::testing::TestWithParam<int> {};

TEST_P(SplusBlockProducts, MatchATripleLoopAndSkipWhatTheTargetDoesNotStore) {
  const int rowsI = 6, colsJ = 5, inner = GetParam();
  const SP_pattern_t lpat = 0b101101, upat_part = 0b11010, upat_full = 0b11111;
  std::mt19937 gen(2);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> lblk(4 * inner), ublk(inner * 5);
  for (double &x : lblk) x = value(gen);
  for (double &x : ublk) x = value(gen);
  // Full-index views of the sources: L[f][k], U[k][e].
  auto L = [&](int f, int k) {
    if (!((lpat >> f) & 1)) return 0.0;
    return lblk[static_cast<size_t>(k) * 4 + SP_BitRank(lpat, f)];
  };
  struct Case {
    const char *name;
    bool l_target;
    SP_pattern_t upat, tpat;
    int status;  // expected sp_errno afterwards (0: untouched)
  };
  const Case cases[] = {{"L target, all stored, direct", true, upat_full, lpat, 0},
                        {"L target, through the work block", true, upat_part, 0b111101, 0},
                        {"L target missing row 3", true, upat_part, 0b100101, -8},
                        {"U target, all stored", false, upat_part, upat_part, 0},
                        {"U target missing column 3", false, upat_part, 0b10010, -8}};
  SP_BlkSize = 28;
  SP_BlkSize_SQ = 784;
  SP_InitSblas();
  for (const Case &c : cases) {
    const int ucols = SP_OrderOfInt(c.upat);
    auto U = [&](int k, int e) {
      if (!((c.upat >> e) & 1)) return 0.0;
      return ublk[static_cast<size_t>(SP_BitRank(c.upat, e)) * inner + k];
    };
    const int tstored = SP_OrderOfInt(c.tpat);
    const int size = c.l_target ? tstored * colsJ : rowsI * tstored;
    std::vector<double> target(static_cast<size_t>(size) + 8);
    for (double &x : target) x = value(gen);
    std::vector<double> expect = target;
    for (int f = 0; f < rowsI; ++f)
      for (int e = 0; e < colsJ; ++e) {
        if (!((lpat >> f) & 1) || !((c.upat >> e) & 1)) continue;
        const bool stored = c.l_target ? (c.tpat >> f) & 1 : (c.tpat >> e) & 1;
        if (!stored) continue;
        double sum = 0.0;
        for (int k = 0; k < inner; ++k) sum += L(f, k) * U(k, e);
        const size_t at = c.l_target ? static_cast<size_t>(tstored) * e + SP_BitRank(c.tpat, f)
                                     : static_cast<size_t>(rowsI) * SP_BitRank(c.tpat, e) + f;
        expect[at] -= sum;
      }
    sp_errno = 0;
    if (c.l_target)
      SP_Sdgemmr(rowsI, colsJ, inner, lblk.data(), lpat, 4, ublk.data(), c.upat, ucols, target.data(), c.tpat,
                 tstored);
    else
      SP_Sdgemmc(rowsI, colsJ, inner, lblk.data(), lpat, 4, ublk.data(), c.upat, ucols, target.data(), c.tpat,
                 tstored);
    EXPECT_EQ(sp_errno, c.status) << c.name;
    double worst = 0.0;
    for (size_t t = 0; t < target.size(); ++t) worst = std::max(worst, std::fabs(target[t] - expect[t]));
    EXPECT_LT(worst, 1e-14) << c.name;
  }
  // An empty source pattern changes nothing: -7 for an L target, -6 for U.
  std::vector<double> target(30, 1.0);
  SP_Sdgemmr(rowsI, colsJ, inner, lblk.data(), 0, 0, ublk.data(), upat_part, 3, target.data(), lpat, 4);
  EXPECT_EQ(sp_errno, -7);
  SP_Sdgemmc(rowsI, colsJ, inner, lblk.data(), lpat, 4, ublk.data(), 0, 0, target.data(), upat_part, 3);
  EXPECT_EQ(sp_errno, -6);
  for (double x : target) EXPECT_EQ(x, 1.0);
  SP_FinalSblas();
}

INSTANTIATE_TEST_SUITE_P(InnerWidths, SplusBlockProducts, ::testing::Values(4, 9));

}  // namespace
