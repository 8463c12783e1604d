// Relaxed supernodes, the global block index and its localisation over the
// process grid, and the release of everything the set-up made.
#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "splus_support.h"
#include "mpi_counters.h"
#include "test_support.h"

namespace {

using splustest::covered;
using splustest::Entries;
using splustest::Structure;

std::vector<int> identity(int n) {
  std::vector<int> p(n);
  for (int i = 0; i < n; ++i) p[i] = i;
  return p;
}

// Widths of the supernodes, from snode_start.
std::vector<int> widths(const SP_SNmatrix *sn) {
  // Supernodes are numbered from 1, so w[0] is the width of supernode 1.
  std::vector<int> w;
  for (int s = 1; s <= sn->nsuper; ++s) w.push_back(SP_SnodeWidth(sn, s));
  return w;
}

// In a full matrix each column's structure nests in the one before it, so the relaxation changes
// nothing and only the limit of 28 columns cuts: 28 + 28 + 28 + 16 = 100.
TEST(SplusSupernodes, AFullPatternSplitsOnlyAtTheWidthLimit) {
  const int n = 100;
  Entries e;
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) e.emplace_back(r, c);
  SP_SparseMatrix *a = splustest::make_matrix(n, e);
  const std::vector<int> id = identity(n);
  for (float relax : {0.0f, 0.3f}) {
    Structure st;
    st.global(a, id.data(), id.data(), relax);
    EXPECT_EQ(widths(st.sn), (std::vector<int>{28, 28, 28, 16}));
    // Slot 0 holds the number of supernodes. The slot after the last one holds n + 1, so that a
    // width is the difference of two neighbouring starts.
    EXPECT_EQ(st.sn->snode_start[0], 4);
    EXPECT_EQ(st.sn->snode_start[5], n + 1);
    // The first column of a supernode holds its number, and a later column holds the negative
    // distance back to the first. Supernode 2 starts at column 29, so column 30 holds -1 and
    // column 56 holds 29 - 56 = -27.
    EXPECT_EQ(st.sn->snode_of[29], 2);
    EXPECT_EQ(st.sn->snode_of[30], -1);
    EXPECT_EQ(st.sn->snode_of[56], -27);
    EXPECT_EQ(SP_SnodeOf(st.sn, 56), 2);
    // Every block of the lower and upper triangle of blocks, all dense.
    EXPECT_EQ(_totalLblk, 10);
    // The diagonal blocks count as L: four block columns give 4 + 3 + 2 + 1 = 10 there and 3 + 2 +
    // 1 = 6 in U.
    EXPECT_EQ(_totalUblk, 6);
    st.localise();
  }
  SP_DestroySparseMatrix(a);
}

TEST(SplusSupernodes, RelaxationZeroGivesFundamentalSupernodes) {
  const int n = 300;
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SP_SparseMatrix *a = splustest::make_matrix(n, splustest::random_pattern(n, 2, 40 + seed));
    int *cp = nullptr, *rp = nullptr;
    SP_Ordering(1, a, &cp, &rp);
    // The two values are the extremes: at 0 only nested structures may merge, at 1e6 being a child
    // is enough and only the width limit stops a merge.
    for (float relax : {0.0f, 1e6f}) {
      Structure st;
      st.global(a, cp, rp, relax);
      // The forest and the symbolic structures are read on process 0 only.
      if (SP_me_no == 0) {
        // Column l continues l - 1's supernode when l - 1 is its child and,
        // with no relaxation, its structures are exactly l - 1's less l - 1.
        int first = 1, merged = 0;
        for (int l = 2; l <= n; ++l) {
          const bool child = st.forest[l] && st.forest[l]->col == l - 1;
          std::set<int> L = covered(st.symfac->col[l - 1]), U = covered(st.symfac->row[l - 1]);
          L.erase(l - 1);
          U.erase(l - 1);
          const bool nested = L == covered(st.symfac->col[l]) && U == covered(st.symfac->row[l]);
          // Column l would be number l - first + 1 of the supernode, so with first = 1 column 28
          // may still join and column 29 may not.
          const bool joins = l - first < 28 && child && (relax > 1 || nested);
          // A joining column holds its negative distance to the first column; one that starts a
          // supernode holds the next number.
          EXPECT_EQ(st.sn->snode_of[l], joins ? first - l : SP_SnodeOf(st.sn, l - 1) + 1) << l;
          if (!joins) first = l;
          merged += joins;
        }
        // Without a single merge the loop above would have tested only the starting columns.
        EXPECT_GT(merged, 0);
      }
      st.localise();
    }
    std::free(cp);
    std::free(rp);
    SP_DestroySparseMatrix(a);
  }
}

TEST(SplusBlocks, ANearlyFullBlockIsStoredDense) {
  // Two dense 28 x 28 diagonal blocks; column 1 also holds `rows` rows of
  // the second block, which become the pattern of L block (2, 1).
  for (int rows : {24, 23}) {
    const int n = 56;
    Entries e;
    for (int b = 0; b < 2; ++b)
      for (int c = 0; c < 28; ++c)
        for (int r = 0; r < 28; ++r) e.emplace_back(28 * b + r, 28 * b + c);
    SP_pattern_t expect = 0;
    for (int k = 0; k < rows; ++k) {
      const int offset = (k * 3) % 28;  // 3 and 28 coprime: distinct offsets
      // Bit i stands for row i of the block, counted from 0. Offsets stay below 28, so the shift
      // fits an int.
      expect |= 1 << offset;
    }
    // The entries count rows and columns from 0, so column 0 here is column 1 of the supernode
    // arrays.
    for (int e2 = 0; e2 < 28; ++e2)
      if (expect & (1 << e2)) e.emplace_back(28 + e2, 0);
    SP_SparseMatrix *a = splustest::make_matrix(n, e);
    const std::vector<int> id = identity(n);
    Structure st;
    st.global(a, id.data(), id.data(), 0.3f);
    ASSERT_EQ(widths(st.sn), (std::vector<int>{28, 28}));
    // The pointers are indexed by supernode from 1, but the block positions they hold start at 0.
    // Block column 1 owns positions 0 and 1, the diagonal block first.
    ASSERT_EQ(st.sn->l_colptr[1], 0);
    ASSERT_EQ(st.sn->l_colptr[2], 2);
    EXPECT_EQ(st.sn->l_brow[0], 1);
    EXPECT_EQ(st.sn->l_nrows[0], 28);
    EXPECT_EQ(st.sn->l_brow[1], 2);
    if (rows == 24) {
      EXPECT_EQ(st.sn->l_pattern[1], 0x0FFFFFFF);
      EXPECT_EQ(st.sn->l_nrows[1], 28);
    } else {
      EXPECT_EQ(SP_OrderOfInt(expect), 23);
      EXPECT_EQ(st.sn->l_pattern[1], expect);
      EXPECT_EQ(st.sn->l_nrows[1], 23);
    }
    // This is the sum of stored rows over the block column, so it follows the choice above: 28 +
    // 28 = 56 or 28 + 23 = 51.
    EXPECT_EQ(st.sn->l_colrows[1], 28 + st.sn->l_nrows[1]);
    // The U block (1, 2) is full.
    EXPECT_EQ(st.sn->u_rowptr[2] - st.sn->u_rowptr[1], 1);
    // The input has no entry in rows 0 to 27 of columns 28 to 55, so this full block is fill.
    EXPECT_EQ(st.sn->u_bcol[0], 2);
    EXPECT_EQ(st.sn->u_pattern[0], 0x0FFFFFFF);
    st.localise();
    SP_DestroySparseMatrix(a);
  }
}

// One block as the test gathers it: (I, J, pattern, stored count).
using Block = std::array<int, 4>;

// Collective: every process must call it, and only root gets blocks back. A Block is four adjacent
// ints, so counts and displacements are in ints; counts of 8, 0 and 4 give displacements 0, 8, 8
// and three blocks.
std::vector<Block> gather_blocks(const std::vector<Block> &mine, int root) {
  const int p = kovtest::world_size();
  int count = static_cast<int>(mine.size()) * 4;
  std::vector<int> counts(p), displs(p);
  MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, root, MPI_COMM_WORLD);
  int total = 0;
  for (int q = 0; q < p; ++q) {
    displs[q] = total;
    total += counts[q];
  }
  // The spare element keeps the buffer from being empty when there is nothing to receive; the
  // resize drops it.
  std::vector<Block> all(total / 4 + 1);
  MPI_Gatherv(mine.data(), count, MPI_INT, all.data(), counts.data(), displs.data(), MPI_INT, root,
              MPI_COMM_WORLD);
  all.resize(total / 4);
  return all;
}

void check_localised(SP_SparseMatrix *a, const int *cp, const int *rp) {
  Structure st;
  st.global(a, cp, rp, 0.3f);
  SP_SNmatrix *sn = st.sn;
  const int nsuper = sn->nsuper;
  // The global index, as every process holds it before localisation, with
  // its owners.
  std::vector<Block> lg, ug;
  // These copies must be taken before localise(), which leaves local blocks in the same arrays,
  // indexed by local number from 0 instead of supernode from 1.
  for (int J = 1; J <= nsuper; ++J)
    for (int b = sn->l_colptr[J]; b < sn->l_colptr[J + 1]; ++b)
      lg.push_back({sn->l_brow[b], J, sn->l_pattern[b], sn->l_nrows[b]});
  for (int I = 1; I <= nsuper; ++I)
    for (int b = sn->u_rowptr[I]; b < sn->u_rowptr[I + 1]; ++b)
      ug.push_back({I, sn->u_bcol[b], sn->u_pattern[b], sn->u_ncols[b]});
  // Process 0's expected last-child values, from the forest.
  std::vector<int> last(nsuper + 1, 0);
  // For each supernode this takes the highest-numbered supernode holding a child of one of its
  // columns. Children inside the supernode itself are skipped, and 0 remains when there are no
  // others.
  if (SP_me_no == 0)
    for (int s = 1; s <= nsuper; ++s)
      for (int c = sn->snode_start[s]; c < sn->snode_start[s + 1]; ++c)
        for (const SP_EforestNode *k = st.forest[c]; k; k = k->next)
          if (k->col < sn->snode_start[s]) last[s] = std::max(last[s], SP_SnodeOf(sn, k->col));
  MPI_Bcast(last.data(), nsuper + 1, MPI_INT, 0, MPI_COMM_WORLD);

  // The log is cleared and switched on just around localise(), so that it holds no sends from the
  // set-up or the broadcast.
  kovtest::sent_to.clear();
  kovtest::log_sends = true;
  st.localise();
  kovtest::log_sends = false;
  const int me = SP_me_no;
  // The last-child values go from process 0 to the other processes of each
  // block column's grid column, in supernode order, and nowhere else.
  std::vector<int> expect_to;
  // Ranks run down the grid columns, so grid column k holds ranks k * SP_rp up to (k + 1) * SP_rp
  // - 1. On a 2 x 2 grid supernode 1 adds rank 1 and supernode 2 adds ranks 2 and 3. Other
  // processes expect an empty list.
  if (me == 0)
    for (int s = 1; s <= nsuper; ++s)
      for (int q = ((s - 1) % SP_cp) * SP_rp; q < ((s - 1) % SP_cp + 1) * SP_rp; ++q)
        if (q != 0) expect_to.push_back(q);
  EXPECT_EQ(kovtest::sent_to, expect_to);
  // The local block columns and rows are the grid column's and grid row's.
  int cols = 0, rows = 0;
  for (int J = 1; J <= nsuper; ++J) cols += (J - 1) % SP_cp == SP_me_cno;
  for (int I = 1; I <= nsuper; ++I) rows += (I - 1) % SP_rp == SP_me_rno;
  EXPECT_EQ(sn->n_lbcols, cols);
  EXPECT_EQ(sn->n_lbrows, rows);

  std::vector<Block> lmine, umine;
  std::set<std::tuple<int, int, int>> lcols, urows;  // (I, J, position)
  for (int j = 0; j < sn->n_lbcols; ++j) {
    // This inverts the cyclic distribution: with SP_cp = 3 in grid column 1, local column 2 is J =
    // 2 * 3 + 1 + 1 = 8, and (8 - 1) % 3 is 1 again.
    const int J = j * SP_cp + SP_me_cno + 1;
    int sum = 0, previous = 0;
    for (int b = sn->l_colptr[j]; b < sn->l_colptr[j + 1]; ++b) {
      EXPECT_EQ(SP_BlockOwner(sn->l_brow[b], J), me);
      // Strict ascent also rules out a block listed twice.
      EXPECT_GT(sn->l_brow[b], previous);
      previous = sn->l_brow[b];
      lmine.push_back({sn->l_brow[b], J, sn->l_pattern[b], sn->l_nrows[b]});
      // The position is kept so that the cross lists can be held to the exact storage slot as well
      // as to the block's coordinates.
      lcols.insert({sn->l_brow[b], J, b});
      sum += sn->l_nrows[b];
    }
    EXPECT_EQ(sn->l_colrows[j], sum);
    EXPECT_EQ(sn->last_child[j], last[J]) << "block column " << J;
  }
  for (int i = 0; i < sn->n_lbrows; ++i) {
    const int I = i * SP_rp + SP_me_rno + 1;
    int sum = 0, previous = 0;
    for (int b = sn->u_rowptr[i]; b < sn->u_rowptr[i + 1]; ++b) {
      EXPECT_EQ(SP_BlockOwner(I, sn->u_bcol[b]), me);
      EXPECT_GT(sn->u_bcol[b], previous);
      previous = sn->u_bcol[b];
      umine.push_back({I, sn->u_bcol[b], sn->u_pattern[b], sn->u_ncols[b]});
      urows.insert({I, sn->u_bcol[b], b});
      sum += sn->u_ncols[b];
    }
    EXPECT_EQ(sn->u_rowcols[i], sum);
  }
  // The cross lists name the same blocks, in ascending order.
  std::set<std::tuple<int, int, int>> lrows, ucols;
  for (int i = 0; i < sn->n_lbrows; ++i) {
    const int I = i * SP_rp + SP_me_rno + 1;
    // The cursor of a block row must start at the row's first entry.
    EXPECT_EQ(sn->l_rowcursor[i], sn->l_rowptr[i]);
    for (int t = sn->l_rowptr[i]; t < sn->l_rowptr[i + 1]; ++t) {
      if (t > sn->l_rowptr[i]) {
        EXPECT_GT(sn->l_row_bcol[t], sn->l_row_bcol[t - 1]);
      }
      // The row-wise list stores no block data, only the block column and the position in the
      // column-wise arrays.
      lrows.insert({I, sn->l_row_bcol[t], sn->l_row_blk[t]});
    }
  }
  for (int j = 0; j < sn->n_lbcols; ++j) {
    const int J = j * SP_cp + SP_me_cno + 1;
    for (int t = sn->u_colptr[j]; t < sn->u_colptr[j + 1]; ++t) {
      if (t > sn->u_colptr[j]) {
        EXPECT_GT(sn->u_col_brow[t], sn->u_col_brow[t - 1]);
      }
      ucols.insert({sn->u_col_brow[t], J, sn->u_col_blk[t]});
    }
  }
  // A set would hide duplicates, but the ascent checks above have excluded them.
  EXPECT_EQ(lrows, lcols);
  EXPECT_EQ(ucols, urows);

  // Gathered, the local blocks cover the global index exactly once.
  for (auto [mine, global] : {std::pair{&lmine, &lg}, std::pair{&umine, &ug}}) {
    std::vector<Block> all = gather_blocks(*mine, 0);
    if (me == 0) {
      // Gathered blocks arrive in rank order, so both sides are sorted. A block held by two
      // processes would make the gathered list longer and fail the comparison.
      std::sort(all.begin(), all.end());
      std::sort(global->begin(), global->end());
      EXPECT_EQ(all, *global);
    }
  }
}

TEST(SplusBlocks, LocalisedBlocksCoverTheIndexOnceAndCrossListsAgree) {
  struct Case {
    int n, per_column;
    unsigned seed;
    bool grid;
  };
  // The last case is the Laplacian on 900 unknowns, where per_column and seed are not used.
  const Case cases[] = {{300, 2, 1, false}, {500, 3, 2, false}, {40, 1, 3, false}, {30 * 30, 0, 0, true}};
  for (const Case &c : cases) {
    SP_SparseMatrix *a = splustest::make_matrix(
        c.n, c.grid ? splustest::laplacian(30) : splustest::random_pattern(c.n, c.per_column, c.seed));
    int *cp = nullptr, *rp = nullptr;
    SP_Ordering(1, a, &cp, &rp);
    check_localised(a, cp, rp);
    std::free(cp);
    std::free(rp);
    SP_DestroySparseMatrix(a);
  }
}

TEST(SplusRelease, HundredSetUpsReleaseEverything) {
  // The fixed seed gives every process the same orders and densities, which the collective set-up
  // needs. Order 1 and density 0 are within the ranges drawn.
  std::mt19937 gen(2024);
  std::uniform_int_distribution<int> order(1, 160), density(0, 4);
  for (int k = 0; k < 100; ++k) {
    const int n = order(gen);
    SP_SparseMatrix *a = splustest::make_matrix(n, splustest::random_pattern(n, density(gen), 500 + k));
    int *cp = nullptr, *rp = nullptr;
    SP_Ordering(1, a, &cp, &rp);
    {
      // The inner scope destroys st before the free list and _NLhead are examined.
      Structure st;
      st.global(a, cp, rp, k % 2 ? 0.3f : 2.0f);
      st.localise();
    }
    EXPECT_EQ(SP_FreeListLength(), 0);
    EXPECT_EQ(_NLhead, nullptr);
    std::free(cp);
    std::free(rp);
    SP_DestroySparseMatrix(a);
  }
}

}  // namespace
