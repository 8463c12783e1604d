// The fill-reducing column order and the diagonal row order, judged by the
// fill a plain symbolic Cholesky elimination of the permuted A^T A counts.
#include <gtest/gtest.h>

#include <numeric>

#include "splus_support.h"
#include "test_support.h"

namespace {

using splustest::Entries;

// The A^T A graph of the pattern, built here from the rows.
std::vector<std::vector<int>> ata_graph(int n, const Entries &e) {
  std::vector<std::vector<int>> rows(n), g(n);
  for (auto [r, c] : e) rows[r].push_back(c);
  std::vector<std::set<int>> s(n);
  for (auto &row : rows)
    for (int a : row)
      for (int b : row)
        if (a != b) s[a].insert(b);
  for (int i = 0; i < n; ++i) g[i].assign(s[i].begin(), s[i].end());
  return g;
}

// Entries (diagonal included) of the Cholesky factor of the graph's matrix
// with old vertex i at position pos[i].
long long cholesky_entries(const std::vector<std::vector<int>> &g, const std::vector<int> &pos) {
  const int n = static_cast<int>(g.size());
  std::vector<int> old(n);
  for (int i = 0; i < n; ++i) old[pos[i]] = i;
  std::vector<std::vector<int>> L(n), children(n);
  long long total = 0;
  for (int j = 0; j < n; ++j) {
    std::vector<int> s;
    for (int k : g[old[j]])
      if (pos[k] > j) s.push_back(pos[k]);
    for (int c : children[j])
      for (int r : L[c])
        if (r > j) s.push_back(r);
    std::sort(s.begin(), s.end());
    s.erase(std::unique(s.begin(), s.end()), s.end());
    for (int c : children[j]) std::vector<int>().swap(L[c]);
    if (!s.empty()) children[s.front()].push_back(j);
    total += static_cast<long long>(s.size()) + 1;
    L[j] = std::move(s);
  }
  return total;
}

bool is_permutation(const int *p, int n) {
  std::vector<char> seen(n, 0);
  for (int i = 0; i < n; ++i) {
    if (p[i] < 0 || p[i] >= n || seen[p[i]]) return false;
    seen[p[i]] = 1;
  }
  return true;
}

struct Ordered {
  int *col = nullptr, *row = nullptr;
  Ordered(int mode, SP_SparseMatrix *m) { SP_Ordering(mode, m, &col, &row); }
  ~Ordered() {
    std::free(col);
    std::free(row);
  }
  std::vector<int> cols(int n) const { return std::vector<int>(col, col + n); }
};

std::vector<int> identity(int n) {
  std::vector<int> p(n);
  std::iota(p.begin(), p.end(), 0);
  return p;
}

TEST(SplusOrdering, BothOutputsArePermutations) {
  for (unsigned seed = 1; seed <= 5; ++seed) {
    const int n = 150;
    SP_SparseMatrix *m = splustest::make_matrix(n, splustest::random_pattern(n, 3, seed));
    Ordered o(1, m);
    EXPECT_TRUE(is_permutation(o.col, n)) << seed;
    EXPECT_TRUE(is_permutation(o.row, n)) << seed;
    SP_DestroySparseMatrix(m);
  }
}

TEST(SplusOrdering, AStarOrdersItsHubLastWithoutFill) {
  const int n = 40, hub = 0;
  Entries e = splustest::diagonal(n);
  for (int r = 0; r < n; ++r) e.emplace_back(r, hub);
  SP_SparseMatrix *m = splustest::make_matrix(n, e);
  Ordered o(1, m);
  EXPECT_EQ(o.col[hub], n - 1);
  const auto g = ata_graph(n, e);
  EXPECT_EQ(cholesky_entries(g, o.cols(n)), 2LL * n - 1);
  EXPECT_EQ(cholesky_entries(g, identity(n)), static_cast<long long>(n) * (n + 1) / 2);
  EXPECT_TRUE(is_permutation(o.row, n));
  SP_DestroySparseMatrix(m);
}

TEST(SplusOrdering, TheGridLaplacianFillsLessThanInNaturalOrder) {
  // A serial check of some weight: the last process makes it.
  if (kovtest::world_rank() != kovtest::world_size() - 1) GTEST_SKIP();
  const int g = 100, n = g * g;
  const Entries e = splustest::laplacian(g);
  SP_SparseMatrix *m = splustest::make_matrix(n, e);
  Ordered o(1, m);
  ASSERT_TRUE(is_permutation(o.col, n));
  const auto graph = ata_graph(n, e);
  const long long ordered = cholesky_entries(graph, o.cols(n)), natural = cholesky_entries(graph, identity(n));
  EXPECT_LT(ordered, natural);
  // A minimum degree order of a grid problem fills far less than the band.
  EXPECT_LT(ordered * 2, natural) << ordered << " " << natural;
  SP_DestroySparseMatrix(m);
}

TEST(SplusOrdering, DiagonalAndPermutationMatrices) {
  const int n = 30;
  {
    SP_SparseMatrix *m = splustest::make_matrix(n, splustest::diagonal(n));
    Ordered o(1, m);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(o.col[i], i);
      EXPECT_EQ(o.row[i], i);
    }
    SP_DestroySparseMatrix(m);
  }
  {
    // Row sigma(c) holds column c's one entry.
    Entries e;
    for (int c = 0; c < n; ++c) e.emplace_back((7 * c + 3) % n == c ? c : (7 * c + 3) % n, c);
    SP_SparseMatrix *m = splustest::make_matrix(n, e);
    Ordered o(1, m);
    for (int c = 0; c < n; ++c) EXPECT_EQ(o.col[c], c);
    for (auto [r, c] : e) EXPECT_EQ(o.row[r], o.col[c]) << r << " " << c;
    SP_DestroySparseMatrix(m);
  }
}

TEST(SplusOrdering, AStructurallyZeroColumnLeavesItsPositionOpen) {
  // Column 1 is empty; column 2's one row sits at the open position 1 and
  // moves to position 2, leaving row 2 (no entries) at position 1.
  SP_SparseMatrix *m = splustest::make_matrix(3, {{0, 0}, {1, 2}});
  Ordered o(1, m);
  const int expect[] = {0, 2, 1};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(o.col[i], i);
    EXPECT_EQ(o.row[i], expect[i]);
  }
  SP_DestroySparseMatrix(m);
}

TEST(SplusOrdering, ModeZeroGivesIdentitiesAndOtherModesAreRefused) {
  const int n = 12;
  SP_SparseMatrix *m = splustest::make_matrix(n, splustest::random_pattern(n, 2, 7));
  {
    Ordered o(0, m);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(o.col[i], i);
      EXPECT_EQ(o.row[i], i);
    }
  }
  // The refused call leaves both arrays allocated and the matrix unread:
  // a matrix whose arrays are poisoned must not be touched.
  int *saved_rows = m->row_index, *saved_starts = m->col_start;
  m->row_index = nullptr;
  m->col_start = nullptr;
  for (int mode : {2, -1, 7}) {
    sp_errno = 0;
    int *c = nullptr, *r = nullptr;
    SP_Ordering(mode, m, &c, &r);
    EXPECT_EQ(sp_errno, -1) << mode;
    EXPECT_NE(c, nullptr);
    EXPECT_NE(r, nullptr);
    std::free(c);
    std::free(r);
  }
  m->row_index = saved_rows;
  m->col_start = saved_starts;
  SP_DestroySparseMatrix(m);
}

TEST(SplusOrdering, AtaStructureHasEveryPairOnce) {
  const int n = 60;
  const Entries e = splustest::random_pattern(n, 2, 11);
  SP_SparseMatrix *m = splustest::make_matrix(n, e);
  int count = 0, *start = nullptr, *adj = nullptr;
  _construct_ata(n, n, m->nnz, m->col_start, m->row_index, &count, &start, &adj);
  const auto g = ata_graph(n, e);
  for (int j = 0; j < n; ++j) {
    std::vector<int> got(adj + start[j], adj + start[j + 1]);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, g[j]) << j;
  }
  std::free(start);
  std::free(adj);
  SP_DestroySparseMatrix(m);
}

}  // namespace
