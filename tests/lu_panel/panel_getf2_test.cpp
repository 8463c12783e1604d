// The panel factorisation against ScaLAPACK's p?getf2_ on the same
// descriptor and data: the same pivots on every process, the same INFO,
// and factors that agree to rounding, on every grid shape of the process
// count. The panels run from one row and one column to one row block and
// beyond twelve columns (the sub-panel path), start at the matrix's first
// block or further in, off process (0, 0), fill their column block or not,
// stop at the last row or short of it, and hold zero columns.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "panel_support.h"

namespace {

using lutest::Global;
using lutest::Grid;
using lutest::Local;

struct Case {
  std::string what;
  int m, n, nb;
  int off = 0;    // whole blocks above and left of the panel
  int src = 0;    // process row and column of the first block (modulo the grid)
  int below = 0;  // matrix rows past the panel
  int right = 5;  // matrix columns past the panel
  int zero1 = 0, zero2 = 0;  // panel columns (from 1) that are zero, 0 none
};

std::vector<Case> double_cases() {
  std::vector<Case> cs;
  for (int m : {13, 100, 1000})
    for (int n : {12, 13, 20, 48})
      cs.push_back({std::to_string(m) + " x " + std::to_string(n), m, n, n});
  cs.push_back({"inside the matrix, off process (0, 0)", 100, 20, 20, 1, 1, 0, 7});
  cs.push_back({"narrower than its block", 100, 20, 24, 2, 0, 0, 3});
  cs.push_back({"short of the last row", 60, 30, 30, 1, 1, 25, 0});
  cs.push_back({"zero columns in two sub-panels", 100, 40, 40, 0, 0, 0, 0, 5, 30});
  cs.push_back({"zero column at a sub-panel's end", 50, 26, 26, 1, 0, 0, 2, 12});
  cs.push_back({"fewer rows than columns", 13, 40, 40, 1, 1, 0, 0});
  cs.push_back({"no rows", 0, 20, 20});
  cs.push_back({"no columns", 20, 0, 20});
  return cs;
}

std::vector<Case> other_cases() {
  return {{"13 x 13", 13, 13, 13},
          {"100 x 20, inside the matrix", 100, 20, 20, 1, 1, 0, 3},
          {"1000 x 48", 1000, 48, 48},
          {"zero column", 100, 30, 32, 0, 0, 0, 4, 17}};
}

template <class T>
void run_case(const Grid &g, const Case &c, unsigned seed) {
  SCOPED_TRACE(c.what + " on " + std::to_string(g.nprow) + " x " + std::to_string(g.npcol));
  const int nb = c.nb, ia = c.off * nb + 1, ja = c.off * nb + 1;
  Global<T> G(ia - 1 + c.m + c.below, ja - 1 + c.n + c.right, seed);
  for (int z : {c.zero1, c.zero2})
    if (z > 0)
      for (int i = 0; i < G.rows; ++i) G(i, ja - 2 + z) = T(0);
  const int rsrc = c.src % g.nprow, csrc = c.src % g.npcol;
  Local<T> mine(G, g, nb, nb, rsrc, csrc), ref = mine;
  int desc[9];
  lutest::descriptor(desc, g, G.rows, G.cols, nb, nb, rsrc, csrc);
  desc[8] = mine.ld;
  std::vector<int> piv(size_t(mine.lr + nb + 1), -7), ref_piv = piv;
  int m = c.m, n = c.n, i1 = ia, j1 = ja, info = -99, ref_info = -99;
  auto f = paneltest::fns<T>();
  f.mine(&m, &n, mine.v.data(), &i1, &j1, desc, piv.data(), &info);
  f.scalapack(&m, &n, ref.v.data(), &i1, &j1, desc, ref_piv.data(), &ref_info);
  EXPECT_EQ(info, ref_info);
  long wrong_pivots = 0;
  for (size_t i = 0; i < piv.size(); ++i) wrong_pivots += piv[i] != ref_piv[i];
  double diff = 0, big = 0;
  for (size_t i = 0; i < mine.v.size(); ++i) {
    diff = std::max(diff, double(std::abs(mine.v[i] - ref.v[i])));
    big = std::max(big, double(std::abs(ref.v[i])));
  }
  EXPECT_EQ(paneltest::sum_over_world(wrong_pivots), 0);
  diff = paneltest::max_over_world(diff);
  big = paneltest::max_over_world(big);
  EXPECT_LE(diff, paneltest::tolerance<T>() * std::max(1.0, big));
  // The first zero column's position, known on the panel's process column
  // (the cases put the zero columns inside the first min(M, N)).
  const bool panel_col = g.mycol == (c.off + csrc) % g.npcol;
  EXPECT_EQ(info, panel_col ? c.zero1 : 0);
}

template <class T>
class PanelFactor : public testing::Test {};
using Types = testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(PanelFactor, Types);

TYPED_TEST(PanelFactor, EqualsScalapack) {
  using T = TypeParam;
  const auto cases = std::is_same_v<T, double> ? double_cases() : other_cases();
  for (auto shape : paneltest::all_shapes()) {
    Grid g(shape);
    unsigned seed = 11;
    // Twice, to catch state left behind by the first run.
    for (int round = 0; round < 2; ++round)
      for (const Case &c : cases) run_case<T>(g, c, seed += 3);
  }
}

}  // namespace
