// The LU's solve of the block row of U against ScaLAPACK's p?trsm_ on the
// same descriptors: the LU's shapes (a panel of the block size or a
// narrower last one at a block start inside the matrix, the block row to
// its right in the same matrix), every grid the process count holds, each
// case twice. The triangle is taken from the panel buffer alone (the
// matrix's diagonal block is NaN in the solved copy, the buffer's diagonal
// and upper part are NaN), no message is sent or received, OFFSET grows by
// the panel width on the triangle's process row only, and WORK and LDW are
// left as they were. The forms that do not reuse the panel, and the quick
// returns, are checked too.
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

extern "C" {
#define PTRSM_REF(L, T)                                                                            \
  void p##L##trsm_(const char *, const char *, const char *, const char *, int *, int *, T *, T *, \
                   int *, int *, int *, T *, int *, int *, int *);
PTRSM_REF(s, float)
PTRSM_REF(d, double)
PTRSM_REF(c, std::complex<float>)
PTRSM_REF(z, std::complex<double>)
#undef PTRSM_REF
void pdgemm_(const char *, const char *, int *, int *, int *, double *, double *, int *, int *,
             int *, double *, int *, int *, int *, double *, double *, int *, int *, int *);
}

namespace {

using trsmtest::Global;
using trsmtest::Grid;
using trsmtest::Local;

using MineFn = void (*)(VRENK_PTRSM_ARGS(void));
using RefFn = void (*)(const char *, const char *, const char *, const char *, int *, int *, void *,
                       void *, int *, int *, int *, void *, int *, int *, int *);

template <class T>
std::pair<MineFn, RefFn> fns() {
  if constexpr (std::is_same_v<T, float>)
    return {reinterpret_cast<MineFn>(&vrenk_pstrsm_), reinterpret_cast<RefFn>(&pstrsm_)};
  else if constexpr (std::is_same_v<T, double>)
    return {reinterpret_cast<MineFn>(&vrenk_pdtrsm_), reinterpret_cast<RefFn>(&pdtrsm_)};
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return {reinterpret_cast<MineFn>(&vrenk_pctrsm_), reinterpret_cast<RefFn>(&pctrsm_)};
  else
    return {reinterpret_cast<MineFn>(&vrenk_pztrsm_), reinterpret_cast<RefFn>(&pztrsm_)};
}

// One block row of the LU: the panel starts at block column `block` of a
// rows x cols matrix cut in nb x nb blocks, is w columns wide and the block
// row to its right has n columns (-1: every column to the right). The
// matrix's first block lies on process (rsrc, csrc) modulo the grid.
struct PanelCase {
  const char *what;
  int rows, cols, nb, block, w, n, rsrc, csrc;
  double alpha;
};

const PanelCase kPanel[] = {
    {"first panel", 24, 24, 4, 0, 4, -1, 0, 0, 1.0},
    {"panel inside the matrix", 37, 41, 5, 2, 5, -1, 0, 0, 1.0},
    {"block row of several blocks and a tail", 30, 47, 6, 1, 6, -1, 0, 0, 1.0},
    {"narrow last panel, block row from mid-block", 23, 29, 8, 2, 7, -1, 0, 0, 1.0},
    {"block row inside its first block column", 20, 20, 4, 1, 4, 3, 0, 0, 1.0},
    {"first block off process zero", 26, 26, 4, 3, 4, -1, 1, 2, 1.0},
    {"block size one", 10, 10, 1, 4, 1, -1, 1, 1, 1.0},
    {"alpha not one", 18, 30, 3, 1, 3, -1, 0, 1, -0.75},
    {"tall matrix, few columns left", 40, 16, 4, 2, 4, -1, 0, 0, 1.0},
};

struct Outcome {
  double d2 = 0, r2 = 0;
  long messages = 0, reference_messages = 0;
  bool offset_ok = true, work_kept = true;
};

template <class T>
Outcome run_panel(const Grid &g, const PanelCase &c, unsigned seed) {
  Outcome out;
  const int nb = c.nb;
  const int rsrc = g.in() ? c.rsrc % g.nprow : 0, csrc = g.in() ? c.csrc % g.npcol : 0;
  Global<T> G(c.rows, c.cols, seed);
  const int ia0 = c.block * nb, ja0 = ia0;  // 0-based
  // A well-conditioned unit triangle, as partial pivoting gives.
  for (int i = 0; i < c.w; ++i)
    for (int j = 0; j < i; ++j) G(ia0 + i, ja0 + j) *= T(0.25);
  int m = c.w, n = c.n >= 0 ? c.n : c.cols - ja0 - c.w;
  int ia = ia0 + 1, ja = ja0 + 1, ib = ia, jb = ja + c.w;
  T alpha = T(c.alpha);

  Local<T> ref(G, g, nb, rsrc, csrc), mine = ref;
  // The diagonal block of the solved copy must not be read.
  mine.each(G, g, [&](int i, int j, T &x) {
    if (i >= ia0 && i < ia0 + c.w && j >= ja0 && j < ja0 + c.w) x = trsmtest::nan<T>();
  });
  int ldw = 0;
  std::vector<T> work = trsmtest::panel_buffer(G, g, nb, rsrc, ia0, ja0, c.w, &ldw);
  const std::vector<T> work_before = work;
  const int ldw_before = ldw;
  const int offset_before = 3;
  int offset = offset_before;

  if (g.in()) {
    int d[9];
    ref.descriptor(d, g, G);
    auto [solve, theirs] = fns<T>();
    const long sends = kovtest::mpi_counts.sends + kovtest::mpi_counts.barrier;
    trsmtest::receipts = 0;
    trsmtest::counting = true;
    solve("L", "L", "N", "U", &m, &n, &alpha, mine.v.data(), &ia, &ja, d, mine.v.data(), &ib, &jb,
          d, work.data(), &ldw, &offset, 1, 1, 1, 1);
    trsmtest::counting = false;
    out.messages = trsmtest::receipts + kovtest::mpi_counts.sends + kovtest::mpi_counts.barrier - sends;
    // The counters do see the reference's broadcast of the triangle.
    const long before = kovtest::mpi_counts.sends;
    trsmtest::receipts = 0;
    trsmtest::counting = true;
    theirs("L", "L", "N", "U", &m, &n, &alpha, ref.v.data(), &ia, &ja, d, ref.v.data(), &ib, &jb,
           d);
    trsmtest::counting = false;
    out.reference_messages = trsmtest::receipts + kovtest::mpi_counts.sends - before;
    const int iarow = (c.block + rsrc) % g.nprow;
    const int expect = offset_before + (g.myrow == iarow && m > 0 && n > 0 ? m : 0);
    out.offset_ok = offset == expect;
    out.work_kept = ldw == ldw_before &&
                    std::memcmp(work.data(), work_before.data(), work.size() * sizeof(T)) == 0;
    // Every element but the diagonal block: sub(B) solved, the rest kept;
    // the diagonal block keeps its NaN.
    mine.each(G, g, [&](int i, int j, T &x) {
      const bool diag = i >= ia0 && i < ia0 + c.w && j >= ja0 && j < ja0 + c.w;
      const std::complex<double> xv(x), yv(ref.v[size_t(&x - mine.v.data())]);
      if (diag) {
        if (!std::isnan(std::abs(xv))) out.d2 += 1e300;
        return;
      }
      out.d2 += std::norm(xv - yv);
      out.r2 += std::norm(yv);
    });
  }
  return out;
}

template <class T>
class PanelSolve : public testing::Test {};
using Types = testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(PanelSolve, Types);

TYPED_TEST(PanelSolve, EqualsScalapackWithoutMessages) {
  using T = TypeParam;
  for (auto shape : trsmtest::shapes()) {
    Grid g(shape.first, shape.second);
    unsigned seed = 11;
    for (const PanelCase &c : kPanel)
      for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(std::string(c.what) + ", grid " + std::to_string(shape.first) + "x" +
                     std::to_string(shape.second) + ", pass " + std::to_string(pass));
        Outcome o = run_panel<T>(g, c, seed += 5);
        auto [d2, r2] = trsmtest::world_sums(o.d2, o.r2);
        EXPECT_LE(std::sqrt(d2 / r2), trsmtest::tolerance<T>());
        EXPECT_EQ(o.messages, 0);
        long seen = 0;
        MPI_Allreduce(&o.reference_messages, &seen, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
        if (shape.second > 1) {
          EXPECT_GT(seen, 0);
        }
        EXPECT_TRUE(o.offset_ok);
        EXPECT_TRUE(o.work_kept);
      }
  }
}

// The forms that do not reuse the panel (the triangle on the right, or a
// triangle over several blocks) give ScaLAPACK's result and leave WORK,
// LDW and OFFSET alone; they are handed the NaN buffer to show it unread.
struct OtherCase {
  const char *what, *side, *uplo, *trans, *diag;
  int rows, cols, nb, m, n, ia, ja, ib, jb;
};

const OtherCase kOther[] = {
    {"right, one block", "R", "U", "N", "N", 20, 20, 4, 6, 4, 5, 5, 1, 5},
    {"left over several blocks", "L", "U", "T", "N", 24, 24, 4, 8, 8, 9, 9, 9, 13},
    {"right over several blocks", "R", "L", "C", "U", 24, 24, 4, 8, 8, 1, 1, 5, 1},
};

template <class T>
void run_other(const Grid &g, const OtherCase &c, unsigned seed) {
  SCOPED_TRACE(c.what);
  Global<T> G(c.rows, c.cols, seed);
  // A dominant diagonal keeps the non-unit triangles well conditioned.
  for (int i = 0; i < std::min(c.rows, c.cols); ++i) G(i, i) += T(4);
  Local<T> ref(G, g, c.nb, 0, 0), mine = ref;
  int m = c.m, n = c.n, ia = c.ia, ja = c.ja, ib = c.ib, jb = c.jb;
  T alpha = T(0.5);
  std::vector<T> work(4, trsmtest::nan<T>());
  int ldw = 0, offset = 7;
  double d2 = 0, r2 = 0;
  if (g.in()) {
    int d[9];
    ref.descriptor(d, g, G);
    auto [solve, theirs] = fns<T>();
    solve(c.side, c.uplo, c.trans, c.diag, &m, &n, &alpha, mine.v.data(), &ia, &ja, d,
          mine.v.data(), &ib, &jb, d, work.data(), &ldw, &offset, 1, 1, 1, 1);
    theirs(c.side, c.uplo, c.trans, c.diag, &m, &n, &alpha, ref.v.data(), &ia, &ja, d, ref.v.data(),
           &ib, &jb, d);
    EXPECT_EQ(offset, 7);
    EXPECT_EQ(ldw, 0);
    for (size_t i = 0; i < mine.v.size(); ++i) {
      d2 += std::norm(std::complex<double>(mine.v[i]) - std::complex<double>(ref.v[i]));
      r2 += std::norm(std::complex<double>(ref.v[i]));
    }
  }
  auto [sd, sr] = trsmtest::world_sums(d2, r2);
  EXPECT_LE(std::sqrt(sd / sr), trsmtest::tolerance<T>());
}

TYPED_TEST(PanelSolve, OtherFormsEqualScalapack) {
  for (auto shape : trsmtest::shapes()) {
    Grid g(shape.first, shape.second);
    unsigned seed = 70;
    for (const OtherCase &c : kOther) run_other<TypeParam>(g, c, seed += 3);
  }
}

// M = 0 or N = 0 after passing checks: nothing changes, nothing is sent,
// OFFSET stays.
TEST(PanelSolveQuick, EmptyBlockRowChangesNothing) {
  for (auto shape : trsmtest::shapes()) {
    Grid g(shape.first, shape.second);
    if (!g.in()) continue;
    Global<double> G(12, 12, 5);
    Local<double> mine(G, g, 4, 0, 0);
    const std::vector<double> before = mine.v;
    int d[9];
    mine.descriptor(d, g, G);
    struct {
      int m, n;
    } empty[] = {{4, 0}, {0, 8}};
    for (auto e : empty) {
      int m = e.m, n = e.n, ia = 1, ja = 1, ib = 1, jb = 5, ldw = 12, offset = 2;
      double alpha = 1;
      std::vector<double> work(12 * 4, 1.0);
      const long sends = kovtest::mpi_counts.sends;
      trsmtest::receipts = 0;
      trsmtest::counting = true;
      vrenk_pdtrsm_("L", "L", "N", "U", &m, &n, &alpha, mine.v.data(), &ia, &ja, d, mine.v.data(),
                    &ib, &jb, d, work.data(), &ldw, &offset, 1, 1, 1, 1);
      trsmtest::counting = false;
      EXPECT_EQ(trsmtest::receipts + kovtest::mpi_counts.sends - sends, 0);
      EXPECT_EQ(offset, 2);
      EXPECT_EQ(mine.v, before);
    }
  }
}

// Two calls for one panel without a reset add the width twice; lower-case
// options are read as upper-case ones.
TEST(PanelSolveQuick, OffsetIsAddedTo) {
  for (auto shape : trsmtest::shapes()) {
    Grid g(shape.first, shape.second);
    if (!g.in()) continue;
    Global<double> G(16, 16, 9);
    Local<double> mine(G, g, 4, 0, 0);
    int d[9];
    mine.descriptor(d, g, G);
    int ldw = 0;
    std::vector<double> work = trsmtest::panel_buffer(G, g, 4, 0, 4, 4, 4, &ldw);
    int m = 4, n = 8, ia = 5, ja = 5, ib = 5, jb = 9, offset = 0;
    double alpha = 1;
    for (int call = 0; call < 2; ++call)
      vrenk_pdtrsm_("left", "lower", "no", "unit", &m, &n, &alpha, mine.v.data(), &ia, &ja, d,
                    mine.v.data(), &ib, &jb, d, work.data(), &ldw, &offset, 4, 5, 2, 4);
    EXPECT_EQ(offset, g.myrow == 1 % g.nprow ? 8 : 0);
  }
}

// One step of the LU after its panel copy: the solve of the block row of
// U, then the trailing update reading L21 from the same buffer from row
// OFFSET + 1 on, against ScaLAPACK's solve and multiply.
TEST(LuStep, UpdateReadsTheBufferBelowTheTriangle) {
  const PanelCase steps[] = {kPanel[1], kPanel[2], kPanel[5], kPanel[8]};
  for (auto shape : trsmtest::shapes()) {
    Grid g(shape.first, shape.second);
    unsigned seed = 40;
    for (const PanelCase &c : steps) {
      SCOPED_TRACE(std::string(c.what) + ", grid " + std::to_string(shape.first) + "x" +
                   std::to_string(shape.second));
      const int nb = c.nb;
      const int rsrc = g.in() ? c.rsrc % g.nprow : 0, csrc = g.in() ? c.csrc % g.npcol : 0;
      Global<double> G(c.rows, c.cols, seed += 3);
      const int ia0 = c.block * nb;
      for (int i = 0; i < c.w; ++i)
        for (int j = 0; j < i; ++j) G(ia0 + i, ia0 + j) *= 0.25;
      Local<double> ref(G, g, nb, rsrc, csrc), mine = ref;
      int ldw = 0;
      std::vector<double> work = trsmtest::panel_buffer(G, g, nb, rsrc, ia0, ia0, c.w, &ldw);
      double d2 = 0, r2 = 0;
      if (g.in()) {
        int d[9];
        ref.descriptor(d, g, G);
        int m = c.w, n = c.cols - ia0 - c.w, ia = ia0 + 1, jb = ia + c.w, offset = 0;
        int mu = c.rows - ia0 - c.w, below = ia + c.w;
        double one = 1, minus = -1;
        vrenk_pdtrsm_("L", "L", "N", "U", &m, &n, &one, mine.v.data(), &ia, &ia, d, mine.v.data(),
                      &ia, &jb, d, work.data(), &ldw, &offset, 1, 1, 1, 1);
        vrenk_pdgemm_("N", "N", &mu, &n, &m, &minus, mine.v.data(), &below, &ia, d, mine.v.data(),
                      &ia, &jb, d, &one, mine.v.data(), &below, &jb, d, work.data(), &ldw, &offset,
                      1, 1);
        pdtrsm_("L", "L", "N", "U", &m, &n, &one, ref.v.data(), &ia, &ia, d, ref.v.data(), &ia, &jb,
                d);
        pdgemm_("N", "N", &mu, &n, &m, &minus, ref.v.data(), &below, &ia, d, ref.v.data(), &ia, &jb,
                d, &one, ref.v.data(), &below, &jb, d);
        for (size_t i = 0; i < mine.v.size(); ++i) {
          d2 += std::norm(mine.v[i] - ref.v[i]);
          r2 += std::norm(ref.v[i]);
        }
      }
      auto [sd, sr] = trsmtest::world_sums(d2, r2);
      EXPECT_LE(std::sqrt(sd / sr), 1e-14);
    }
  }
}

}  // namespace
