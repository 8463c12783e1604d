// The products' kept vector alignments: a call that finds one must give
// what a fresh call gives, bit for bit, with the same processes exchanging
// messages, and make no grid lookup of its own. For each case of the table
// the product runs once with nothing kept (reference), once to keep the
// alignment and twice more through it, on the same inputs; y, A and x are
// compared exactly, and the peers of every point-to-point message of the
// fresh and the kept calls are compared. Then arrays and grids are freed
// and others made, on other processes in another order, so that a record
// of the old layouts must not serve the new ones: the product against the
// serial BLAS. The outer product runs through the same alignments.
#include <map>
#include <set>

#include "mat_vec_support.h"
#include "mpi_traffic.h"
#include "vector_alignment.h"

namespace {

using namespace mv;

enum class Op { mat_vec, mat_vec_noadd, outer };

struct Case : Operands {
  Op op = Op::mat_vec;
};

int call(const Case &c, KOV_array_t y, KOV_array_t a, KOV_array_t x) {
  switch (c.op) {
    case Op::mat_vec: return KOV_mat_vec_mult(y, a, x, c.y_axis, c.row, c.col, c.x_axis);
    case Op::mat_vec_noadd: return KOV_mat_vec_mult_noadd(y, a, x, c.y_axis, c.row, c.col, c.x_axis);
    default: return KOV_outer_prod(a, x, y, c.row, c.col, c.x_axis, c.y_axis);
  }
}

// One call on freshly filled operands: the operands after it, and whom it
// exchanged messages with.
struct Outcome {
  std::vector<cplx> y, a, x;
  std::set<int> to, from;
  long calls = 0;
};

Outcome once(const Case &c, KOV_array_t y, KOV_array_t a, KOV_array_t x) {
  fill(a, 21);
  fill(y, 22);
  fill(x, 23);
  MPI_Barrier(MPI_COMM_WORLD);
  movers::traffic.start();
  const int rc = call(c, y, a, x);
  movers::traffic.stop();
  EXPECT_TRUE(everywhere(rc == 0)) << "code " << rc;
  Outcome o;
  for (const auto &[peer, n] : movers::traffic.sent_to)
    if (n) o.to.insert(peer);
  for (const auto &[peer, n] : movers::traffic.recv_from)
    if (n) o.from.insert(peer);
  o.calls = movers::traffic.calls;
  o.y = gather(y);
  o.a = gather(a);
  o.x = gather(x);
  return o;
}

void run(const Case &c) {
  SCOPED_TRACE(c.name);
  const bool outer = c.op == Op::outer;
  const int m = c.a_ext[c.row], n = c.a_ext[c.col];
  // The outer product's x runs along A's rows, its y along the columns.
  const std::vector<int> y_ext = vector_extents(c.a_ext, c.row, c.col, outer ? n : m, c.y_axis);
  const std::vector<int> x_ext = vector_extents(c.a_ext, c.row, c.col, outer ? m : n, c.x_axis);
  KOV_array_t a = declare(c.a, c.a_ext, c.type), y = declare(c.y, y_ext, c.type), x = declare(c.x, x_ext, c.type);
  ASSERT_TRUE(a && y && x);
  kov::dense::drop_alignments();
  const Outcome fresh = once(c, y, a, x);
  kov::dense::drop_alignments();
  const Outcome keeping = once(c, y, a, x);
  const size_t kept = kov::dense::kept_alignments();
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "first call through the kept alignment" : "second call through it");
    const Outcome again = once(c, y, a, x);
    EXPECT_TRUE(again.y == fresh.y) << "y differs from a fresh call's";
    EXPECT_TRUE(again.a == fresh.a) << "A differs from a fresh call's";
    EXPECT_TRUE(again.x == fresh.x) << "x differs from a fresh call's";
    EXPECT_EQ(again.to, fresh.to) << "sent to other processes";
    EXPECT_EQ(again.from, fresh.from) << "received from other processes";
    EXPECT_LE(again.calls, fresh.calls);
    EXPECT_EQ(kov::dense::kept_alignments(), kept) << "a kept call keeps another";
  }
  EXPECT_TRUE(keeping.y == fresh.y && keeping.a == fresh.a);
  for (KOV_array_t *h : {&a, &y, &x}) EXPECT_EQ(KOV_free(h), 0);
}

class KeptAlignment : public Session {};

TEST_F(KeptAlignment, KeptCallsAreFreshCallsBitForBit) {
  const Layout dflt{};
  const std::vector<Case> cases = {
      {{"double, vectors on their default layouts, A on the square grid", KOV_TYPE_REAL8, {50, 37}, 0, 1,
        on(square, {8, 5}), 0, dflt, 0, dflt}},
      {{"_noadd, A off the origin, y and x on lines in blocks of 3 and 5", KOV_TYPE_REAL8, {23, 31}, 0, 1,
        on(square, {4, 6}, {0, np() / square_rows(np()) - 1}), 0, on(line, {3}), 0, on(line, {5})},
       Op::mat_vec_noadd},
      {{"float, row axis above column axis", KOV_TYPE_REAL4, {23, 31}, 1, 0, on(square, {4, 6}), 0, dflt, 0,
        dflt}},
      {{"double complex, rank 3, vector axis moved (axis map)", KOV_TYPE_CMPX16, {4, 13, 11}, 1, 2,
        on(cube, {1, 3, 4}), 0, dflt, 1, on(column_line, {2, 3})}},
      {{"complex, rank 3 stack, instances spread", KOV_TYPE_CMPX8, {4, 33, 27}, 1, 2, on(cube, {2, 6, 5}), 1,
        dflt, 1, dflt}},
      {{"outer product, double, default vectors", KOV_TYPE_REAL8, {29, 18}, 0, 1, on(square, {5, 4}), 0, dflt,
        0, dflt},
       Op::outer},
  };
  for (const Case &c : cases) run(c);
}

// Arrays and grids freed, then others of other layouts made (a grid over
// the processes in reverse order, other blocks): kept records of the old
// layouts must not serve them. Checked against the serial BLAS.
TEST_F(KeptAlignment, NewArraysOnNewGridsAfterFreeing) {
  const int m = 41, n = 27, one = 1;
  auto reversed = [](int p) {
    std::vector<int> v(p);
    for (int k = 0; k < p; ++k) v[k] = p - 1 - k;
    return v;
  };
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Layout la = round == 0   ? on(square, {5, 3})
                      : round == 1 ? on(row_grid, {6, 4})
                                   : on(square, {7, 3}, {}, reversed);
    const Layout lx = round == 1 ? on(line, {2}, {}, reversed) : Layout{};
    KOV_array_t a = declare(la, {m, n}, KOV_TYPE_REAL8), y = declare(Layout{}, {m}, KOV_TYPE_REAL8),
                x = declare(lx, {n}, KOV_TYPE_REAL8);
    ASSERT_TRUE(a && y && x);
    for (int pass = 0; pass < 2; ++pass) {
      fill(a, 31 + round);
      fill(y, 32 + round);
      fill(x, 33 + round);
      const std::vector<cplx> ga = gather(a), gy = gather(y), gx = gather(x);
      EXPECT_TRUE(everywhere(KOV_mat_vec_mult(y, a, x, 0, 0, 1, 0) == 0));
      std::vector<cplx> want = gy;
      const cplx unit = 1;
      zgemv_("N", &m, &n, &unit, ga.data(), &m, gx.data(), &one, &unit, want.data(), &one);
      const std::vector<cplx> got = gather(y);
      double err = 0;
      for (int i = 0; i < m; ++i) err = std::max(err, std::abs(got[i] - want[i]));
      EXPECT_LE(err, 1e-13 * n);
    }
    // Copies held by one process (every grid of one process, and the
    // vectors of a 1 x P or P x 1 grid's square) are not kept.
    if (np() > 1 && (round == 1 || square_rows(np()) > 1)) {
      EXPECT_GE(kov::dense::kept_alignments(), 1u);
    }
    for (KOV_array_t *h : {&a, &y, &x}) EXPECT_EQ(KOV_free(h), 0);
  }
}

}  // namespace
