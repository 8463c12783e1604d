// The block-level solve op(T) X = alpha B (X op(T) = alpha B on the right)
// checked by its residual, computed here from the global T and B, on
// every grid the process count holds: the triangle present on every
// process of the owning line, from A ("Y") or from WORK (anything else,
// with a different triangle in A to show which one is used), or broadcast
// from a named owner into A or WORK; every option letter; block rows that
// leave some process columns without a column. With the triangle present
// everywhere nothing is sent; processes off the owning line change
// nothing. N = 0 returns before any check.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <string>

#include "mpi_counters.h"
#include "trsm_counters.h"
#include "trsm_support.h"
#include "vrenk_lu_trsm.h"

namespace {

using trsmtest::Global;
using trsmtest::Grid;
using trsmtest::owns;

using BlockFn = void (*)(VRENK_PBTRSM_ARGS(void));

template <class T>
BlockFn block_fn() {
  if constexpr (std::is_same_v<T, float>)
    return reinterpret_cast<BlockFn>(&vrenk_pbstrsm_);
  else if constexpr (std::is_same_v<T, double>)
    return reinterpret_cast<BlockFn>(&vrenk_pbdtrsm_);
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return reinterpret_cast<BlockFn>(&vrenk_pbctrsm_);
  else
    return reinterpret_cast<BlockFn>(&vrenk_pbztrsm_);
}

// owner -1: every process of the line holds T; otherwise the owner's
// position along the line, modulo the grid. line and ibpos are taken
// modulo the grid too.
struct BlockCase {
  const char *what;
  char side, uplo, trans, diag;
  int m, n, nb, line, owner, ibpos;
  char abwork;
};

const BlockCase kCases[] = {
    {"LU's first call: triangle from WORK", 'L', 'L', 'N', 'U', 6, 5, 6, 0, -1, 0, 'N'},
    {"LU's second call: triangle from A", 'L', 'L', 'N', 'U', 6, 23, 6, 0, -1, 1, 'Y'},
    {"upper, transposed, non-unit, from WORK", 'L', 'U', 'T', 'N', 5, 17, 3, 1, -1, 1, 'n'},
    {"conjugate transposed from A", 'l', 'l', 'c', 'n', 4, 9, 4, 1, -1, 0, 'y'},
    {"some columns without a block", 'L', 'L', 'N', 'N', 7, 3, 2, 0, -1, 2, 'Y'},
    {"broadcast from a named column into A", 'L', 'L', 'N', 'U', 6, 25, 4, 0, 1, 0, 'Y'},
    {"broadcast from a named column into WORK", 'L', 'U', 'N', 'N', 6, 25, 4, 1, 0, 1, 'N'},
    {"right, every row holds T, from A", 'R', 'L', 'N', 'N', 19, 5, 3, 0, -1, 1, 'Y'},
    {"right, every row holds T, from WORK", 'R', 'U', 'T', 'U', 11, 4, 2, 1, -1, 0, 'N'},
    {"right, broadcast down the column", 'R', 'U', 'C', 'N', 13, 6, 5, 1, 1, 0, 'N'},
};

template <class T>
T opel(const Global<T> &t, char trans, int i, int j) {
  return lutest::op(t, trans == 'C' && std::is_floating_point_v<T> ? 'T' : trans, i, j);
}

template <class T>
struct Result {
  double res = 0, scale = 0;
  long messages = 0;
  bool others_kept = true, a_kept = true;
};

char up(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 32) : c;
}

template <class T>
Result<T> run(const Grid &g, const BlockCase &c, unsigned seed) {
  Result<T> out;
  if (!g.in()) return out;
  const char side = up(c.side), uplo = up(c.uplo), trans = up(c.trans), diag = up(c.diag);
  const bool left = side == 'L';
  const int k = left ? c.m : c.n;
  const int along = left ? g.npcol : g.nprow, across = left ? g.nprow : g.npcol;
  const int line = c.line % across, owner = c.owner < 0 ? -1 : c.owner % along;
  const int ibpos = c.ibpos % along;
  const int me = left ? g.mycol : g.myrow, myline = left ? g.myrow : g.mycol;
  // T is triangular as uplo says, with a dominant diagonal; the other
  // half and, for a unit triangle, the diagonal hold values that must not
  // be read.
  Global<T> t(k, k, seed), decoy(k, k, seed + 1), b0(c.m, c.n, seed + 2);
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      t(i, j) *= T(0.25);
      if (i == j) t(i, j) += T(4);
    }
  // The triangle as the solve must see it.
  Global<T> tri = t;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) {
      const bool kept = i == j ? diag == 'N' : (uplo == 'L') == (i > j);
      if (!kept) tri(i, j) = i == j ? T(1) : T(0);
    }
  // This process's rows (columns) of B, along the line from ibpos.
  const int mine = lutest::local_count(left ? c.n : c.m, c.nb, ibpos, me, along);
  const int lr = left ? c.m : mine, lc = left ? mine : c.n;
  const int ldb = std::max(1, lr) + 1;
  std::vector<T> b(size_t(ldb) * std::max(1, lc), T(-7));
  std::vector<int> gidx;  // global index along the split dimension
  for (int x = 0; x < (left ? c.n : c.m); ++x)
    if (owns(x, c.nb, ibpos, me, along)) gidx.push_back(x);
  for (int i = 0; i < lr; ++i)
    for (int j = 0; j < lc; ++j)
      b[size_t(i) + size_t(j) * ldb] = left ? b0(i, gidx[j]) : b0(gidx[i], j);
  const std::vector<T> b_before = b;

  const int lda = k + 2;
  const bool aw = up(c.abwork) == 'Y';
  std::vector<T> a(size_t(lda) * k, trsmtest::nan<T>()), work(size_t(k) * k, trsmtest::nan<T>());
  auto put = [&](std::vector<T> &x, int ld, const Global<T> &src) {
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j) x[size_t(i) + size_t(j) * ld] = src(i, j);
  };
  if (owner == -1) {
    if (aw) {
      put(a, lda, t);
    } else {
      put(work, k, t);
      put(a, lda, decoy);
    }
  } else if (me == owner) {
    put(a, lda, t);
  }
  const std::vector<T> a_before = a;

  int ctxt = g.ctxt, m = c.m, n = c.n, nb = c.nb, ldav = lda, ldbv = ldb;
  int iarow = left ? line : owner, iacol = left ? owner : line, ib = ibpos;
  T alpha = T(-1.5);
  const char blk = 'B', top = ' ';
  const long sends = kovtest::mpi_counts.sends;
  trsmtest::receipts = 0;
  trsmtest::counting = true;
  block_fn<T>()(&ctxt, &blk, &c.side, &c.uplo, &c.trans, &c.diag, &m, &n, &nb, &alpha, a.data(),
                &ldav, b.data(), &ldbv, &iarow, &iacol, &ib, &top, &c.abwork, work.data(), 1, 1, 1,
                1, 1, 1, 1);
  trsmtest::counting = false;
  out.messages = trsmtest::receipts + kovtest::mpi_counts.sends - sends;
  if (myline != line) {
    out.others_kept = b == b_before;
    return out;
  }
  // With the triangle present everywhere A is only read.
  if (owner == -1 || me == owner)
    out.a_kept = std::memcmp(a.data(), a_before.data(), a.size() * sizeof(T)) == 0;
  // The residual op(T) X - alpha B (X op(T) - alpha B), in long double.
  using W = std::conditional_t<std::is_floating_point_v<T>, long double, std::complex<long double>>;
  for (int i = 0; i < lr; ++i)
    for (int j = 0; j < lc; ++j) {
      W s = 0;
      for (int l = 0; l < k; ++l) {
        if (left)
          s += W(opel(tri, trans, i, l)) * W(b[size_t(l) + size_t(j) * ldb]);
        else
          s += W(b[size_t(i) + size_t(l) * ldb]) * W(opel(tri, trans, l, j));
      }
      const W rhs = W(alpha) * W(b_before[size_t(i) + size_t(j) * ldb]);
      out.res += double(std::norm(std::complex<long double>(s - rhs)));
      out.scale += double(std::norm(std::complex<long double>(rhs)));
    }
  // The padding row of B is not written.
  for (int j = 0; j < lc; ++j)
    if (!(b[size_t(lr) + size_t(j) * ldb] == T(-7))) out.others_kept = false;
  return out;
}

template <class T>
class BlockSolve : public testing::Test {};
using Types = testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(BlockSolve, Types);

TYPED_TEST(BlockSolve, SolvesOnTheOwningLine) {
  using T = TypeParam;
  for (auto shape : trsmtest::shapes()) {
    Grid g(shape.first, shape.second);
    unsigned seed = 3;
    for (const BlockCase &c : kCases) {
      SCOPED_TRACE(std::string(c.what) + ", grid " + std::to_string(shape.first) + "x" +
                   std::to_string(shape.second));
      Result<T> r = run<T>(g, c, seed += 4);
      auto [res, scale] = trsmtest::world_sums(r.res, r.scale);
      EXPECT_LE(std::sqrt(res / scale), 10 * trsmtest::tolerance<T>());
      EXPECT_TRUE(r.others_kept);
      EXPECT_TRUE(r.a_kept);
      if (c.owner == -1) {
        EXPECT_EQ(r.messages, 0);
      }
    }
  }
}

// N = 0 (or M = 0) returns before looking at anything else.
TEST(BlockSolveQuick, EmptyReturnsBeforeChecks) {
  for (auto shape : trsmtest::shapes()) {
    Grid g(shape.first, shape.second);
    if (!g.in()) continue;
    int ctxt = g.ctxt, bad = -5, zero = 0, five = 5;
    double alpha = 1, x = 3;
    const long sends = kovtest::mpi_counts.sends;
    trsmtest::receipts = 0;
    trsmtest::counting = true;
    vrenk_pbdtrsm_(&ctxt, "X", "Q", "Q", "Q", "Q", &five, &zero, &bad, &alpha, &x, &bad, &x, &bad,
                   &bad, &bad, &bad, "?", "?", &x, 1, 1, 1, 1, 1, 1, 1);
    vrenk_pbdtrsm_(&ctxt, "X", "Q", "Q", "Q", "Q", &zero, &five, &bad, &alpha, &x, &bad, &x, &bad,
                   &bad, &bad, &bad, "?", "?", &x, 1, 1, 1, 1, 1, 1, 1);
    trsmtest::counting = false;
    EXPECT_EQ(trsmtest::receipts + kovtest::mpi_counts.sends - sends, 0);
    EXPECT_EQ(x, 3);
  }
}

}  // namespace
