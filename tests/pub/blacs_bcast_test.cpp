// Typed broadcasts: every topology, scope and source delivers the source's
// block; non-blank topologies draw one message id per call (two for a
// hypercube on a scope that is not a power of two).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"

namespace {

struct Grid {
  int ctxt = -1, nprow = 0, npcol = 0, myrow = -1, mycol = -1;
  Grid(int r, int c) {
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "R", r, c);
    Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  }
  bool in() const { return myrow >= 0; }
};

int scope_size(const Grid &g, char s) { return s == 'r' ? g.npcol : s == 'c' ? g.nprow : g.nprow * g.npcol; }

double value(int i, int j, int src) { return 1000.0 * src + i + 0.5 * j; }

// Ids drawn so far on a scope: the next id the scope would hand out.
int next_id(const Grid &g, char s) {
  char sc[2] = {s, 0};
  return Ckbsid(g.ctxt, sc);
}

}  // namespace

TEST(Broadcast, EveryTopologyScopeAndSourceDelivers) {
  ASSERT_EQ(KOV_init(), 0);
  const int np = kovtest::world_size();
  std::vector<std::pair<int, int>> shapes = {{1, np}, {np, 1}};
  if (np >= 4) shapes.push_back({2, np / 2});
  const char *tops[] = {" ", "h", "H", "1", "2", "9", "t", "i", "d", "s", "f", "m"};
  const int m = 3, n = 2, lda = 5;
  for (auto [r, c] : shapes) {
    Grid g(r, c);
    if (!g.in()) continue;
    for (char scope : {'r', 'c', 'a'}) {
      const int size = scope_size(g, scope);
      for (const char *top : tops) {
        for (int src = 0; src < size; ++src) {
          const int srow = scope == 'c' ? src : scope == 'a' ? src / g.npcol : g.myrow;
          const int scol = scope == 'r' ? src : scope == 'a' ? src % g.npcol : g.mycol;
          const bool me = g.myrow == srow && g.mycol == scol;
          std::vector<double> A(lda * n, -1.0);
          const int id_before = next_id(g, scope);
          char sc[2] = {scope, 0};
          if (me) {
            for (int j = 0; j < n; ++j)
              for (int i = 0; i < m; ++i) A[i + j * lda] = value(i, j, src);
            Cdgebs2d(g.ctxt, sc, top, m, n, A.data(), lda);
          } else {
            Cdgebr2d(g.ctxt, sc, top, m, n, A.data(), lda, srow, scol);
          }
          for (int j = 0; j < n; ++j)
            for (int i = 0; i < lda; ++i)
              ASSERT_EQ(A[i + j * lda], i < m ? value(i, j, src) : -1.0)
                  << "top '" << top << "' scope " << scope << " src " << src << " grid " << r
                  << "x" << c;
          // Ids drawn: none for the blank topology or a lone process, two
          // for a hypercube that falls back to a tree.
          int drawn = 0;
          if (top[0] != ' ' && size >= 2) drawn = 1;
          if ((top[0] == 'h' || top[0] == 'H') && size >= 2 && (size & (size - 1))) drawn = 2;
          ASSERT_EQ(next_id(g, scope) - id_before - 1, drawn) << top << " " << scope;
        }
      }
    }
    Cblacs_gridexit(g.ctxt);
  }
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Broadcast, TrapezoidAndComplexKeepTheRestUntouched) {
  ASSERT_EQ(KOV_init(), 0);
  const int np = kovtest::world_size();
  Grid g(1, np);
  const int m = 4, n = 3, lda = 6;
  for (const char *top : {" ", "i", "2"}) {
    std::vector<KOV_cmpx16> A(lda * n, KOV_cmpx16{-7, -7});
    if (g.mycol == 0) {
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < m; ++i) A[i + j * lda] = KOV_cmpx16{double(i), double(j)};
      Cztrbs2d(g.ctxt, "All", top, "Upper", "Unit", m, n, A.data(), lda);
    } else {
      Cztrbr2d(g.ctxt, "all", top, "u", "u", m, n, A.data(), lda, 0, 0);
      // Upper, unit diagonal, m > n: i - j <= (m - n) - 1.
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < lda; ++i) {
          const bool in = i < m && i - j <= (m - n) - 1;
          EXPECT_EQ(A[i + j * lda].real, in ? i : -7.0) << i << "," << j << " " << top;
          EXPECT_EQ(A[i + j * lda].imag, in ? j : -7.0) << i << "," << j << " " << top;
        }
    }
  }
  Cblacs_gridexit(g.ctxt);
  ASSERT_EQ(KOV_exit(), 0);
}
