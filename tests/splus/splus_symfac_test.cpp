// Interval lists and the static symbolic factorisation: the structure must
// hold the L and U that LAPACK's partial pivoting produces on the permuted
// matrix, whichever pivots win.
#include <gtest/gtest.h>

#include <cmath>

#include "splus_support.h"
#include "test_support.h"
#include "vrenk_la_lapack.hpp"

namespace {

using splustest::covered;

std::vector<std::pair<int, int>> intervals(const SP_Interval *list) {
  std::vector<std::pair<int, int>> v;
  for (; list; list = list->next) v.emplace_back(list->first, list->last);
  return v;
}

TEST(SplusIntervals, InsertMergesAndCountsNewIndices) {
  SP_Interval *list = nullptr;
  EXPECT_EQ(SP_InsertToColumn(&list, 9, 9), 1);
  EXPECT_EQ(SP_InsertToColumn(&list, 1, 3), 3);
  EXPECT_EQ(SP_InsertToColumn(&list, 5, 7), 3);
  EXPECT_EQ(intervals(list), (std::vector<std::pair<int, int>>{{1, 3}, {5, 7}, {9, 9}}));
  EXPECT_EQ(SP_InsertToColumn(&list, 4, 8), 2);
  EXPECT_EQ(intervals(list), (std::vector<std::pair<int, int>>{{1, 9}}));
  // Inside, touching and beyond, resuming after the previous insertion.
  EXPECT_EQ(SP_InsertToColumn(&list, 2, 5), 0);
  EXPECT_EQ(SP_InsertToColumn(&list, 10, 10), 1);
  EXPECT_EQ(SP_InsertToColumn(&list, 12, 14), 3);
  EXPECT_EQ(SP_InsertToColumn(&list, 16, 20), 5);
  EXPECT_EQ(SP_InsertToColumn(&list, 11, 17), 2);
  EXPECT_EQ(intervals(list), (std::vector<std::pair<int, int>>{{1, 20}}));
  SP_ReleaseList(&list);
  EXPECT_EQ(list, nullptr);
  SP_FreeMatrix(SP_NewMatrix(0));
  EXPECT_EQ(SP_FreeListLength(), 0);
}

// A random insertion sequence against a plain set.
TEST(SplusIntervals, RandomInsertionsMatchASet) {
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> at(1, 200), len(0, 6);
  SP_Interval *a = nullptr, *b = nullptr;
  std::set<int> sa, sb;
  for (int k = 0; k < 2000; ++k) {
    const int f = at(gen), l = f + len(gen);
    SP_Interval **list = k % 3 ? &a : &b;
    std::set<int> &s = k % 3 ? sa : sb;
    int added = 0;
    for (int i = f; i <= l; ++i) added += s.insert(i).second;
    ASSERT_EQ(SP_InsertToColumn(list, f, l), added);
  }
  EXPECT_EQ(covered(a), sa);
  EXPECT_EQ(covered(b), sb);
  for (const SP_Interval *p = a; p && p->next; p = p->next) EXPECT_GT(p->next->first, p->last + 1);
  SP_ReleaseList(&a);
  SP_ReleaseList(&b);
  SP_FreeMatrix(SP_NewMatrix(0));
  EXPECT_EQ(SP_FreeListLength(), 0);
}

struct Symbolic {
  SP_Eforest *forest;
  SP_Matrix *m;
  int n;
  Symbolic(SP_SparseMatrix *a, const int *cp, const int *rp) : n(a->n) {
    forest = static_cast<SP_Eforest *>(std::malloc(sizeof(SP_Eforest) * (n + 1)));
    m = SP_SymFac(a, forest, cp, rp);
  }
  ~Symbolic() {
    _FreeEforest(forest, n);
    SP_FreeMatrix(m);
  }
};

TEST(SplusSymFac, DiagonalMatrixHasCountsOneAndOnlyRoots) {
  const int n = 25;
  SP_SparseMatrix *a = splustest::make_matrix(n, splustest::diagonal(n));
  std::vector<int> id(n);
  for (int i = 0; i < n; ++i) id[i] = i;
  {
    Symbolic s(a, id.data(), id.data());
    for (int i = 1; i <= n; ++i) {
      EXPECT_EQ(s.m->col_count[i], 1);
      EXPECT_EQ(s.m->row_count[i], 1);
      EXPECT_EQ(covered(s.m->col[i]), std::set<int>{i});
      EXPECT_EQ(s.forest[i], nullptr);
    }
  }
  EXPECT_EQ(SP_FreeListLength(), 0);
  SP_DestroySparseMatrix(a);
}

TEST(SplusSymFac, AFullFirstColumnSharesItsChildsLists) {
  // Column 0 full, row 0 touching a few columns, the diagonal.
  const int n = 12;
  splustest::Entries e = splustest::diagonal(n);
  for (int r = 0; r < n; ++r) e.emplace_back(r, 0);
  for (int c : {3, 7}) e.emplace_back(0, c);
  SP_SparseMatrix *a = splustest::make_matrix(n, e);
  std::vector<int> id(n);
  for (int i = 0; i < n; ++i) id[i] = i;
  Symbolic s(a, id.data(), id.data());
  // Every row is a candidate of column 1, so U(1) covers every column.
  std::set<int> all;
  for (int i = 1; i <= n; ++i) all.insert(i);
  EXPECT_EQ(covered(s.m->row[1]), all);
  for (int i = 2; i <= n; ++i) {
    // One child, nothing new: the child's structures less the child.
    ASSERT_NE(s.forest[i], nullptr);
    EXPECT_EQ(s.forest[i]->col, i - 1);
    EXPECT_EQ(s.forest[i]->next, nullptr);
    EXPECT_EQ(s.m->col_count[i], n - i + 1);
    EXPECT_EQ(s.m->row_count[i], n - i + 1);
    EXPECT_EQ(s.m->col[i]->next, s.m->col[i - 1]->next) << "tails are shared";
  }
  SP_DestroySparseMatrix(a);
}

// The column-major dense image of the permuted matrix.
std::vector<double> permuted_dense(const SP_SparseMatrix *a, const int *cp, const int *rp) {
  const int n = a->n;
  std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
  for (int c = 0; c < n; ++c)
    for (int k = a->col_start[c]; k < a->col_start[c + 1]; ++k)
      d[static_cast<size_t>(cp[c]) * n + rp[a->row_index[k]]] = a->values[k];
  return d;
}

// Checks that dgetrf's factors of d lie inside the structure: U row j
// inside U(j), and L column j, with the later interchanges undone so that
// its rows are named as at step j, inside L(j).
void expect_inside(std::vector<double> d, int n, const SP_Matrix *s, const char *what) {
  std::vector<int> ipiv(n);
  int info = 0;
  kov::la::getrf(&n, &n, d.data(), &n, ipiv.data(), &info);
  ASSERT_GE(info, 0);
  int outside = 0;
  for (int j = 0; j < n; ++j) {
    const std::set<int> L = covered(s->col[j + 1]), U = covered(s->row[j + 1]);
    std::vector<double> col(d.begin() + static_cast<long>(j) * n, d.begin() + static_cast<long>(j + 1) * n);
    for (int k = n - 1; k > j; --k) std::swap(col[k], col[ipiv[k] - 1]);
    for (int i = j; i < n; ++i)
      if (i > j && col[i] != 0.0 && !L.count(i + 1)) ++outside;
    for (int k = j; k < n; ++k)
      if (d[static_cast<size_t>(k) * n + j] != 0.0 && !U.count(k + 1)) ++outside;
    // The pivot row chosen at step j is one of the column's candidates.
    EXPECT_TRUE(L.count(ipiv[j])) << what << " column " << j + 1;
  }
  EXPECT_EQ(outside, 0) << what;
}

TEST(SplusSymFac, StructureHoldsPartialPivotingFactorsOfRandomMatrices) {
  // The processes share the 20 matrices out between them: the routines are
  // serial, and every matrix is checked at every process count.
  const int n = 200;
  for (unsigned seed = 1 + kovtest::world_rank(); seed <= 20; seed += kovtest::world_size()) {
    SP_SparseMatrix *a = splustest::make_matrix(n, splustest::random_pattern(n, 2, 100 + seed));
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> v(-1.0, 1.0);
    for (int k = 0; k < a->nnz; ++k) a->values[k] = v(gen);
    int *cp = nullptr, *rp = nullptr;
    SP_Ordering(1, a, &cp, &rp);
    {
      Symbolic s(a, cp, rp);
      std::vector<double> d = permuted_dense(a, cp, rp);
      expect_inside(d, n, s.m, "own pivots");
      // Rows rescaled by widely different factors make other rows win.
      std::uniform_real_distribution<double> e(-6.0, 6.0);
      for (int i = 0; i < n; ++i) {
        const double f = std::pow(10.0, e(gen));
        for (int j = 0; j < n; ++j) d[static_cast<size_t>(j) * n + i] *= f;
      }
      expect_inside(d, n, s.m, "rescaled rows");

      // Each column's parent is the smallest column above it in U(i).
      std::vector<int> parent(n + 1, 0);
      for (int p = 1; p <= n; ++p) {
        int previous = n + 1;
        for (const SP_EforestNode *k = s.forest[p]; k; k = k->next) {
          EXPECT_LT(k->col, previous) << "children in descending order";
          previous = k->col;
          parent[k->col] = p;
        }
      }
      for (int i = 1; i <= n; ++i) {
        int smallest = 0;
        for (int j : covered(s.m->row[i]))
          if (j > i) {
            smallest = j;
            break;
          }
        EXPECT_EQ(parent[i], s.m->col_count[i] > 1 ? smallest : 0) << "column " << i;
      }
    }
    EXPECT_EQ(SP_FreeListLength(), 0);
    std::free(cp);
    std::free(rp);
    SP_DestroySparseMatrix(a);
  }
}

}  // namespace
