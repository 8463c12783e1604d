// The panel copy and broadcast: after it, every process of a process row
// holding rows of the panel has those rows in WORK, in local order with
// leading dimension LDW, as the panel's process column holds them. The
// diagonal block's process row gets only the strictly lower part of the
// first N rows on the receivers (the sender keeps the diagonal too): the
// rest of those rows and everything past LDW x N keep a sentinel. A
// process row without rows of the panel gets LDW 0 and an untouched WORK;
// an empty panel leaves LDW as it was. The panels are factored first
// (checked against serial LAPACK on the gathered panel) or copied as they
// are (checked exactly), through the descriptor form and through the
// block form with several topologies.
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
  int off, src;  // whole blocks before the panel; first block's process (modulo the grid)
  int below;     // matrix rows past the panel
  bool factor;   // factor the panel first
  char top;      // 0: the descriptor form; else the block form with this topology
};

const Case kCases[] = {
    {"one block row", 13, 13, 13, 0, 0, 0, true, 0},
    {"one block row, later rows empty", 9, 9, 16, 1, 1, 0, true, 0},
    {"tall factored panel", 100, 20, 20, 1, 1, 0, true, 0},
    {"tall panel narrower than its block", 70, 10, 16, 2, 1, 5, false, 0},
    {"block form, default topology", 61, 12, 12, 1, 0, 0, false, ' '},
    {"block form, increasing ring", 61, 12, 12, 0, 1, 3, true, 'I'},
    {"block form, split ring", 45, 7, 8, 2, 1, 0, false, 'S'},
    {"no rows", 0, 5, 8, 0, 0, 0, false, 0},
    {"no columns", 10, 0, 8, 0, 0, 0, false, 0},
};

template <class T>
void run_case(const Grid &g, const Case &c, unsigned seed) {
  SCOPED_TRACE(c.what + " on " + std::to_string(g.nprow) + " x " + std::to_string(g.npcol));
  const int nb = c.nb, ia = c.off * nb + 1, ja = c.off * nb + 1;
  const int rsrc = c.src % g.nprow, csrc = c.src % g.npcol;
  const int iarow = (c.off + rsrc) % g.nprow, iacol = (c.off + csrc) % g.npcol;
  Global<T> G(ia - 1 + c.m + c.below, ja - 1 + c.n + 3, seed);
  Local<T> la(G, g, nb, nb, rsrc, csrc);
  int desc[9];
  lutest::descriptor(desc, g, G.rows, G.cols, nb, nb, rsrc, csrc);
  desc[8] = la.ld;
  int m = c.m, n = c.n, i1 = ia, j1 = ja;
  auto f = paneltest::fns<T>();

  // The panel as the panel's process column holds it after the kernel:
  // factored by serial LAPACK on the gathered panel, or as it is.
  Global<T> F(std::max(1, c.m), std::max(1, c.n), 0);
  for (int i = 0; i < c.m; ++i)
    for (int j = 0; j < c.n; ++j) F(i, j) = G(ia - 1 + i, ja - 1 + j);
  double tol = 0;
  if (c.factor && c.m > 0 && c.n > 0) {
    std::vector<int> piv(size_t(la.lr + nb + 1), 0), lpiv(size_t(c.m + c.n), 0);
    int info = 0, lda = F.rows;
    f.mine(&m, &n, la.v.data(), &i1, &j1, desc, piv.data(), &info);
    f.lapack(&m, &n, F.v.data(), &lda, lpiv.data(), &info);
    tol = paneltest::tolerance<T>() * std::max(1.0, std::sqrt(double(c.m)));
  }

  const T sentinel = T(777);
  std::vector<T> work(size_t(la.lr + 2) * std::max(1, c.n) + 7, sentinel);
  int ldw = -5;
  if (c.top == 0) {
    f.comma(&m, &n, la.v.data(), &i1, &j1, desc, work.data(), &ldw);
  } else {
    int ctxt = g.ctxt, bnb = nb, lda = la.ld, r = iarow, q = iacol;
    const int iia = lutest::local_count(ia - 1, nb, rsrc, g.myrow, g.nprow);
    const int jja = lutest::local_count(ja - 1, nb, csrc, g.mycol, g.npcol);
    T *a = g.mycol == iacol ? la.v.data() + iia + size_t(jja) * la.ld : la.v.data();
    const char top[2] = {c.top, '\0'};
    if constexpr (std::is_same_v<T, float>)
      vrenk_pbscomma_(&ctxt, &m, &n, &bnb, a, &lda, &r, &q, top, work.data(), &ldw, 1);
    else if constexpr (std::is_same_v<T, double>)
      vrenk_pbdcomma_(&ctxt, &m, &n, &bnb, a, &lda, &r, &q, top, work.data(), &ldw, 1);
    else if constexpr (std::is_same_v<T, std::complex<float>>)
      vrenk_pbccomma_(&ctxt, &m, &n, &bnb, reinterpret_cast<KOV_cmpx8 *>(a), &lda, &r, &q, top,
                      reinterpret_cast<KOV_cmpx8 *>(work.data()), &ldw, 1);
    else
      vrenk_pbzcomma_(&ctxt, &m, &n, &bnb, reinterpret_cast<KOV_cmpx16 *>(a), &lda, &r, &q, top,
                      reinterpret_cast<KOV_cmpx16 *>(work.data()), &ldw, 1);
  }

  // This process row's rows of the panel, counted from the panel's top.
  std::vector<int> rows;
  for (int i = 0; i < c.m; ++i)
    if (lutest::owns(ia - 1 + i, nb, rsrc, g.myrow, g.nprow)) rows.push_back(i);
  const bool empty = c.m == 0 || c.n == 0;
  EXPECT_EQ(ldw, empty ? -5 : int(rows.size()));
  const int lw = empty ? 0 : int(rows.size());
  long wrong = 0;
  double diff = 0;
  for (int r = 0; r < lw; ++r)
    for (int j = 0; j < c.n; ++j) {
      const int pr = rows[size_t(r)];
      const T got = work[size_t(r) + size_t(j) * lw];
      const bool kept = pr < c.n && (j > pr || (j == pr && g.mycol != iacol));
      if (kept)
        wrong += got != sentinel;
      else if (tol == 0)
        wrong += got != F(pr, j);
      else
        diff = std::max(diff, double(std::abs(got - F(pr, j))));
    }
  for (size_t i = size_t(lw) * c.n; i < work.size(); ++i) wrong += work[i] != sentinel;
  EXPECT_EQ(paneltest::sum_over_world(wrong), 0);
  EXPECT_LE(paneltest::max_over_world(diff), tol);
}

template <class T>
class PanelCopy : public testing::Test {};
using Types = testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(PanelCopy, Types);

TYPED_TEST(PanelCopy, EveryRowHoldsItsPanelRows) {
  for (auto shape : paneltest::all_shapes()) {
    Grid g(shape);
    unsigned seed = 5;
    for (int round = 0; round < 2; ++round)
      for (const Case &c : kCases) run_case<TypeParam>(g, c, seed += 3);
  }
}

}  // namespace
