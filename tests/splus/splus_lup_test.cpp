// The numeric factorisation: P A Q = L U rebuilt from every process's
// blocks against the permuted matrix, the pivot choice against LAPACK and
// in the cases of ties and remote maxima, zero pivots, and nothing left in
// flight afterwards.
#include <gtest/gtest.h>

#include "mpi_counters.h"
#include "splus_message_support.h"
#include "splus_numeric_support.h"
#include "test_support.h"

namespace {

using namespace splustest;

struct Factored {
  SP_Pivot *pivots = nullptr;
  int status = -1;
  ~Factored() { std::free(pivots); }
};

// Factorises a loaded matrix; the status must agree on every process.
void factor(Loaded &ld, Factored *f) {
  SP_LUP(ld.sn(), &f->pivots, &f->status);
  int lo = f->status, hi = f->status;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lo, hi);
}

// ||P A Q - L U|| / ||A|| of a factorised matrix, on every process.
double residual(Loaded &ld, const SP_SparseMatrix *a, const Factored &f) {
  const std::vector<double> lu = gather_factors(ld.sn());
  const std::vector<int> piv = pivot_rows(ld.sn(), f.pivots);
  double res = 0.0;
  if (SP_me_no == 0) res = lu_residual(ld.sn(), dense_permuted(a, ld.col_perm, ld.row_perm), lu, piv);
  MPI_Bcast(&res, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  return res;
}

struct Case {
  const char *name;
  int n;
  std::vector<Valued> (*values)();
};

std::vector<Valued> random2000a() { return with_random_values(random_pattern(2000, 2, 31), 32); }
std::vector<Valued> random2000b() { return with_random_values(random_pattern(2000, 3, 33), 34); }
std::vector<Valued> convection() { return convection_diffusion(45); }

TEST(SplusLup, FactorsRebuildThePermutedMatrix) {
  const Case cases[] = {{"random 2000, 2 per column", 2000, random2000a},
                        {"random 2000, 3 per column", 2000, random2000b},
                        {"convection-diffusion 45 x 45", 45 * 45, convection}};
  for (const Case &c : cases) {
    SP_SparseMatrix *a = make_valued(c.n, c.values());
    Loaded ld(a, 1);
    // The same structure factorised again from its values.
    for (int round = 0; round < 2; ++round) {
      if (round) SP_InitData(ld.sn(), a, ld.col_perm.data(), ld.row_perm.data());
      Factored f;
      factor(ld, &f);
      ASSERT_EQ(f.status, 0) << c.name;
      ASSERT_NE(f.pivots, nullptr);
      EXPECT_LT(residual(ld, a, f), 1e-13) << c.name << ", round " << round;
    }
    SP_DestroySparseMatrix(a);
  }
  expect_nothing_pending();
}

TEST(SplusLup, ADenseMatrixPivotsAsLapackDoes) {
  const int n = 50;
  Entries e;
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) e.emplace_back(r, c);
  SP_SparseMatrix *a = make_valued(n, with_random_values(e, 77));
  Loaded ld(a, 0);
  Factored f;
  factor(ld, &f);
  ASSERT_EQ(f.status, 0);
  const std::vector<double> lu = gather_factors(ld.sn());
  const std::vector<int> piv = pivot_rows(ld.sn(), f.pivots);
  if (SP_me_no == 0) {
    std::vector<double> ref = dense_permuted(a, ld.col_perm, ld.row_perm);
    std::vector<int> ipiv(n);
    int info = 0;
    kov::la::getrf(&n, &n, ref.data(), &n, ipiv.data(), &info);
    ASSERT_EQ(info, 0);
    for (int c = 1; c <= n; ++c) EXPECT_EQ(piv[c], ipiv[c - 1]) << "column " << c;
    // The factors in LAPACK's form: later interchanges applied to the
    // earlier L columns.
    std::vector<double> mine = lu;
    for (int k = 1; k <= ld.sn()->nsuper; ++k)
      for (int c = ld.sn()->snode_start[k]; c < ld.sn()->snode_start[k + 1]; ++c)
        for (int j = 0; j < ld.sn()->snode_start[k] - 1; ++j)
          std::swap(mine[static_cast<size_t>(j) * n + c - 1], mine[static_cast<size_t>(j) * n + piv[c] - 1]);
    double worst = 0.0;
    for (size_t t = 0; t < mine.size(); ++t) worst = std::max(worst, std::fabs(mine[t] - ref[t]));
    EXPECT_LT(worst, 1e-13);
  }
  SP_DestroySparseMatrix(a);
  expect_nothing_pending();
}

// A dense matrix of order 84 (three 28-wide supernodes), the first
// column's values at most 0.5 in magnitude except those the case sets.
SP_SparseMatrix *three_blocks(const std::vector<Valued> &first_column) {
  const int n = 84;
  std::vector<Valued> v;
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r)
      v.push_back({r, c, c == 0 ? 0.5 * value(gen) : value(gen)});
  for (const Valued &x : first_column) v.push_back(x);
  return make_valued(n, v);
}

TEST(SplusLup, TheFirstColumnsPivotFollowsMagnitudeThenBlockRow) {
  struct PivotCase {
    const char *name;
    std::vector<Valued> column;
    int pivot_row;  // one-based
  };
  const PivotCase cases[] = {
      // The largest entry lies in block row 3 (another process's block on a
      // grid of several rows).
      {"largest far below", {{70, 0, 9.0}}, 71},
      // Equal magnitudes in block rows 2 and 3: the smaller block row wins.
      {"tie across block rows", {{60, 0, -7.0}, {40, 0, 7.0}}, 41},
      // Equal magnitudes inside the diagonal block and below it.
      {"tie with the diagonal block", {{3, 0, 4.0}, {50, 0, -4.0}}, 4},
  };
  for (const PivotCase &pc : cases) {
    SP_SparseMatrix *a = three_blocks(pc.column);
    Loaded ld(a, 0);
    ASSERT_EQ(ld.sn()->nsuper, 3);
    const std::vector<double> before = dense_permuted(a, ld.col_perm, ld.row_perm);
    Factored f;
    factor(ld, &f);
    ASSERT_EQ(f.status, 0) << pc.name;
    const std::vector<int> piv = pivot_rows(ld.sn(), f.pivots);
    EXPECT_EQ(piv[1], pc.pivot_row) << pc.name;
    // The pivot's value sits on the diagonal; the old first row took the
    // pivot row's place in the trailing columns.
    const double u11 = _EntryValue(ld.sn(), 1, 1, 0);
    if (SP_me_no == 0) { EXPECT_EQ(u11, before[pc.pivot_row - 1]) << pc.name; }
    EXPECT_LT(residual(ld, a, f), 1e-13) << pc.name;
    SP_DestroySparseMatrix(a);
  }
  expect_nothing_pending();
}

TEST(SplusLup, ZeroPivotsGiveStatusOneEverywhereAndLeaveNothingBehind) {
  const int n = 84;
  struct ZeroCase {
    const char *name;
    int column;       // 0-based column made zero
    bool structural;  // removed from the pattern, else stored as zeros
  };
  // A zero column of A has only zero candidates after any elimination.
  const ZeroCase cases[] = {{"zero values in the first column", 0, false},
                            {"empty first column", 0, true},
                            {"empty column of a later panel", 60, true},
                            {"zero values in a later panel", 40, false}};
  SP_SparseMatrix *good = three_blocks({});
  for (const ZeroCase &zc : cases) {
    std::vector<Valued> v;
    for (const Valued &x : entries_of(good)) {
      if (x.col != zc.column)
        v.push_back(x);
      else if (!zc.structural)
        v.push_back({x.row, x.col, 0.0});
    }
    SP_SparseMatrix *a = make_valued(n, v);
    {
      Loaded ld(a, 0);
      Factored f;
      factor(ld, &f);
      EXPECT_EQ(f.status, 1) << zc.name;
      EXPECT_EQ(f.pivots, nullptr) << zc.name;
    }
    // A good matrix in the same run factors right.
    Loaded ld(good, 0);
    Factored f;
    factor(ld, &f);
    ASSERT_EQ(f.status, 0) << zc.name;
    EXPECT_LT(residual(ld, good, f), 1e-13) << zc.name;
    expect_nothing_pending();
    SP_DestroySparseMatrix(a);
  }
  SP_DestroySparseMatrix(good);
}

// A zero pivot in the first panel stops the run before any of the panel's
// messages leave.
TEST(SplusLup, AZeroPivotInTheFirstPanelSendsNothing) {
  SP_SparseMatrix *good = three_blocks({});
  std::vector<Valued> v;
  for (const Valued &x : entries_of(good)) v.push_back({x.row, x.col, x.col == 2 ? 0.0 : x.value});
  SP_SparseMatrix *a = make_valued(84, v);
  Loaded ld(a, 0);
  kovtest::watched = 0;
  kovtest::watch_tag = SP_MSG_TAG;
  Factored f;
  factor(ld, &f);
  kovtest::watch_tag = -1;
  EXPECT_EQ(f.status, 1);
  // Only the candidate exchange of the panel's processes took place: a
  // record and a reply per column and process off the diagonal.
  long sent = kovtest::watched;
  MPI_Allreduce(MPI_IN_PLACE, &sent, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_EQ(sent, 2L * (SP_rp - 1) * SP_SnodeWidth(ld.sn(), 1));
  expect_nothing_pending();
  SP_DestroySparseMatrix(a);
  SP_DestroySparseMatrix(good);
}

}  // namespace
