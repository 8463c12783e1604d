// The package's triangular solves and drivers: solutions against LAPACK's
// dense LU solve and by their backward error, several right-hand-side
// columns against single solves, one supernode, a few supernodes against
// the grid columns, identity permutations,
// the refusal of a factorisation without pivots, a zero pivot in the
// complete solve, and the solve's messages.
#include <gtest/gtest.h>

#include <cmath>

#include "mpi_counters.h"
#include "splus_message_support.h"
#include "splus_numeric_support.h"
#include "test_support.h"

namespace {

using namespace splustest;

// A random pattern whose diagonal is weighted: |a_ii| in [0.5, 2], the
// other values in (-1, 1), so that rows are exchanged often.
std::vector<Valued> weighted(int n, int per_column, unsigned seed) {
  std::vector<Valued> v = with_random_values(random_pattern(n, per_column, seed), seed + 1);
  for (Valued &x : v)
    if (x.row == x.col) x.value = x.value < 0 ? 1.5 * x.value - 0.5 : 1.5 * x.value + 0.5;
  return v;
}

// n x k right-hand side with values in (-1, 1).
std::vector<double> random_rhs(int n, int k, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> b(static_cast<size_t>(n) * k);
  for (double &x : b) x = value(gen);
  return b;
}

// The ordering of process 0's matrix (mode 1 or the identities of mode 0).
struct Ordered {
  int *col_perm = nullptr, *row_perm = nullptr;
  Ordered(SP_SparseMatrix *a, int mode) {
    if (kovtest::world_rank() == 0) SP_Ordering(mode, a, &col_perm, &row_perm);
  }
  ~Ordered() {
    std::free(col_perm);
    std::free(row_perm);
  }
};

// The set-up of the library's setups: structure with the symbolic result
// kept, values, numeric factorisation; then any number of solves.
struct Factorised {
  SP_SNmatrix *sn = nullptr;
  SP_Eforest *forest = nullptr;
  SP_Matrix *symfac = nullptr;
  SP_Pivot *pivots = nullptr;
  int status = -1, n = 0;
  SP_SparseMatrix *a;
  const int order;  // the matrix may be released before the factors
  Ordered ord;
  Factorised(SP_SparseMatrix *matrix, int mode) : a(matrix), order(matrix->n), ord(matrix, mode) { refactor(); }
  // Redoes the supernode set-up from the kept symbolic result, then the
  // numbers.
  void refactor() {
    _DestroySNmatrix(sn);
    std::free(pivots);
    pivots = nullptr;
    SP_Initialize1(a, kovtest::world_rank(), kovtest::world_size(), ord.col_perm, ord.row_perm, &sn, &forest, &symfac);
    SP_InitData(sn, a, ord.col_perm, ord.row_perm);
    SP_LUP(sn, &pivots, &status);
    n = sn->n;
  }
  // Solves in place on process 0 (b holds n x k there); the result of the
  // solve, equal on every process.
  int solve(std::vector<double> &b, int k) {
    SP_DenseMatrix d{n, k, b.data()};
    const int rc = SP_TR_Solve(sn, pivots, kovtest::world_rank() == 0 ? &d : nullptr, ord.col_perm, ord.row_perm);
    int lo = rc, hi = rc;
    MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    EXPECT_EQ(lo, hi);
    return rc;
  }
  ~Factorised() {
    std::free(pivots);
    _DestroySNmatrix(sn);
    if (forest) _FreeEforest(forest, order);
    SP_FreeMatrix(symfac);
  }
};

// x of A x = b by LAPACK's dense LU (dgetrf, dgetrs), k columns.
std::vector<double> lapack_solve(const SP_SparseMatrix *a, std::vector<double> b, int k) {
  const int n = a->n;
  std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
  for (const Valued &x : entries_of(a)) d[static_cast<size_t>(x.col) * n + x.row] = x.value;
  std::vector<int> ipiv(n);
  int info = 0;
  kov::la::getrf(&n, &n, d.data(), &n, ipiv.data(), &info);
  EXPECT_EQ(info, 0);
  kov::la::getrs("N", &n, &k, d.data(), &n, ipiv.data(), b.data(), &n, &info);
  return b;
}

double max_abs(const std::vector<double> &v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

double relative_difference(const std::vector<double> &x, const std::vector<double> &y) {
  double d = 0.0;
  for (size_t t = 0; t < x.size(); ++t) d = std::max(d, std::fabs(x[t] - y[t]));
  return d / max_abs(y);
}

// ||A x - b||_inf / (||A||_inf ||x||_inf), one column.
double backward_error(const SP_SparseMatrix *a, const double *x, const double *b) {
  const int n = a->n;
  std::vector<double> r(b, b + n), rowsum(n, 0.0);
  double xnorm = 0.0;
  for (const Valued &e : entries_of(a)) {
    r[e.row] -= e.value * x[e.col];
    rowsum[e.row] += std::fabs(e.value);
  }
  for (int i = 0; i < n; ++i) xnorm = std::max(xnorm, std::fabs(x[i]));
  return max_abs(r) / (max_abs(rowsum) * xnorm);
}

// A verdict of process 0 on every process.
bool on_root(bool ok) {
  int v = ok;
  MPI_Bcast(&v, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return v != 0;
}

struct Case {
  const char *name;
  int n;
  std::vector<Valued> (*values)();
};

std::vector<Valued> random500a() { return weighted(500, 2, 51); }
std::vector<Valued> random500b() { return weighted(500, 4, 53); }
std::vector<Valued> convection() { return convection_diffusion(22); }

// The complete solve and the setup path (solved twice, the second time
// after a refactorisation from the kept symbolic result) against LAPACK.
TEST(SplusSolve, Order500AgreesWithLapack) {
  const Case cases[] = {{"random 500, 2 per column", 500, random500a},
                        {"random 500, 4 per column", 500, random500b},
                        {"convection-diffusion 22 x 22", 22 * 22, convection}};
  for (const Case &c : cases) {
    SP_SparseMatrix *a = make_valued(c.n, c.values());
    const int k = 2;
    const std::vector<double> b = random_rhs(c.n, k, 7);
    const bool root = kovtest::world_rank() == 0;
    const std::vector<double> ref = root ? lapack_solve(a, b, k) : std::vector<double>();
    {
      Ordered ord(a, 1);
      std::vector<double> x = b;
      SP_DenseMatrix d{c.n, k, x.data()};
      EXPECT_EQ(SP_Solve(a, root ? &d : nullptr, ord.col_perm, ord.row_perm, kovtest::world_rank(), kovtest::world_size()), 0) << c.name;
      EXPECT_TRUE(on_root(!root || relative_difference(x, ref) < 1e-10)) << c.name;
    }
    Factorised f(a, 1);
    for (int round = 0; round < 2; ++round) {
      if (round) f.refactor();
      ASSERT_EQ(f.status, 0) << c.name;
      std::vector<double> x = b;
      EXPECT_EQ(f.solve(x, k), 0);
      EXPECT_TRUE(on_root(!root || relative_difference(x, ref) < 1e-10)) << c.name << ", round " << round;
    }
    SP_DestroySparseMatrix(a);
  }
  expect_nothing_pending();
}

// One column at a time (the single-column kernels) against LAPACK: a
// random column, a unit vector and a column zero in its first half, so
// that whole blocks of the right-hand side are zero on the way.
TEST(SplusSolve, SingleColumnsAgreeWithLapack) {
  const Case cases[] = {{"random 500, 4 per column", 500, random500b},
                        {"convection-diffusion 22 x 22", 22 * 22, convection}};
  for (const Case &c : cases) {
    SP_SparseMatrix *a = make_valued(c.n, c.values());
    const int k = 3;
    std::vector<double> b = random_rhs(c.n, k, 17);
    for (int r = 0; r < c.n; ++r) b[static_cast<size_t>(c.n) + r] = r == c.n / 2 ? 1.0 : 0.0;
    for (int r = 0; r < c.n / 2; ++r) b[2 * static_cast<size_t>(c.n) + r] = 0.0;
    const bool root = kovtest::world_rank() == 0;
    const std::vector<double> ref = root ? lapack_solve(a, b, k) : std::vector<double>();
    Factorised f(a, 1);
    ASSERT_EQ(f.status, 0) << c.name;
    for (int col = 0; col < k; ++col) {
      const auto first = b.begin() + static_cast<long>(col) * c.n;
      std::vector<double> x(first, first + c.n);
      EXPECT_EQ(f.solve(x, 1), 0);
      const std::vector<double> want =
          root ? std::vector<double>(ref.begin() + static_cast<long>(col) * c.n,
                                     ref.begin() + static_cast<long>(col + 1) * c.n)
               : std::vector<double>();
      EXPECT_TRUE(on_root(!root || relative_difference(x, want) < 1e-10)) << c.name << ", column " << col;
    }
    SP_DestroySparseMatrix(a);
  }
  expect_nothing_pending();
}

// Order 5000: the backward error of the complete solve and of the setup
// path.
TEST(SplusSolve, Order5000HasASmallBackwardError) {
  const int n = 5000;
  SP_SparseMatrix *a = make_valued(n, weighted(n, 2, 61));
  const std::vector<double> b = random_rhs(n, 1, 9);
  const bool root = kovtest::world_rank() == 0;
  {
    Ordered ord(a, 1);
    std::vector<double> x = b;
    SP_DenseMatrix d{n, 1, x.data()};
    EXPECT_EQ(SP_Solve(a, root ? &d : nullptr, ord.col_perm, ord.row_perm, kovtest::world_rank(), kovtest::world_size()), 0);
    EXPECT_TRUE(on_root(!root || backward_error(a, x.data(), b.data()) < 1e-13));
  }
  Factorised f(a, 1);
  ASSERT_EQ(f.status, 0);
  std::vector<double> x = b;
  EXPECT_EQ(f.solve(x, 1), 0);
  EXPECT_TRUE(on_root(!root || backward_error(a, x.data(), b.data()) < 1e-13));
  SP_DestroySparseMatrix(a);
  expect_nothing_pending();
}

// Three columns at once give the three single solves.
TEST(SplusSolve, ThreeColumnsMatchThreeSingleSolves) {
  const int n = 1200, k = 3;
  SP_SparseMatrix *a = make_valued(n, weighted(n, 3, 71));
  Factorised f(a, 1);
  ASSERT_EQ(f.status, 0);
  const std::vector<double> b = random_rhs(n, k, 11);
  std::vector<double> all = b;
  EXPECT_EQ(f.solve(all, k), 0);
  for (int c = 0; c < k; ++c) {
    std::vector<double> one(b.begin() + static_cast<long>(c) * n, b.begin() + static_cast<long>(c + 1) * n);
    EXPECT_EQ(f.solve(one, 1), 0);
    const std::vector<double> part(all.begin() + static_cast<long>(c) * n, all.begin() + static_cast<long>(c + 1) * n);
    EXPECT_TRUE(on_root(kovtest::world_rank() != 0 || relative_difference(part, one) < 1e-14)) << "column " << c;
  }
  SP_DestroySparseMatrix(a);
  expect_nothing_pending();
}

// A dense matrix narrower than the widest supernode is one supernode: one
// diagonal block solved forward and backward on its owner.
TEST(SplusSolve, OneSupernode) {
  const int n = 17;
  Entries e;
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) e.emplace_back(r, c);
  SP_SparseMatrix *a = make_valued(n, with_random_values(e, 81));
  Factorised f(a, 1);
  ASSERT_EQ(f.status, 0);
  EXPECT_EQ(f.sn->nsuper, 1);
  const std::vector<double> b = random_rhs(n, 2, 13);
  std::vector<double> x = b;
  EXPECT_EQ(f.solve(x, 2), 0);
  const bool root = kovtest::world_rank() == 0;
  EXPECT_TRUE(on_root(!root || relative_difference(x, lapack_solve(a, b, 2)) < 1e-12));
  SP_DestroySparseMatrix(a);
  expect_nothing_pending();
}

// A few supernodes, fewer than or about as many as the grid columns: the
// first and last buffer passes of each sweep, one and several columns,
// each solved twice on the same factors, against LAPACK; afterwards every
// pair of processes still exchanges tag-101 messages in order, so no
// receive of the solve is left waiting for one.
TEST(SplusSolve, FewSupernodesAgreeWithLapack) {
  const int n = 23, kept = SP_GetParam_BlkSize();
  Entries e;
  for (int c = 0; c < n; ++c)
    for (int r = 0; r < n; ++r) e.emplace_back(r, c);
  SP_SparseMatrix *a = make_valued(n, with_random_values(e, 91));
  const bool root = kovtest::world_rank() == 0;
  for (const int width : {12, 8, 6, 5, 3}) {
    ASSERT_EQ(SP_SetParam_BlkSize(width), 1);
    Factorised f(a, 1);
    ASSERT_EQ(f.status, 0) << "width " << width;
    EXPECT_GE(f.sn->nsuper, 2) << "width " << width;
    for (const int k : {1, 4, 1}) {
      const std::vector<double> b = random_rhs(n, k, 31 + width + k);
      const std::vector<double> want = root ? lapack_solve(a, b, k) : std::vector<double>();
      for (int again = 0; again < 2; ++again) {
        std::vector<double> x = b;
        EXPECT_EQ(f.solve(x, k), 0);
        EXPECT_TRUE(on_root(!root || relative_difference(x, want) < 1e-12))
            << "width " << width << ", " << k << " columns, solve " << again + 1;
      }
    }
  }
  SP_SetParam_BlkSize(kept);
  SP_DestroySparseMatrix(a);
  const int me = kovtest::world_rank(), p = kovtest::world_size();
  for (int d = 1; d < p; ++d) {
    int sent[2] = {me, d}, got[2] = {-1, -1};
    MPI_Sendrecv(sent, 2, MPI_INT, (me + d) % p, SP_MSG_TAG, got, 2, MPI_INT, (me - d + p) % p, SP_MSG_TAG,
                 SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
    EXPECT_EQ(got[0], (me - d + p) % p);
    EXPECT_EQ(got[1], d);
  }
  expect_nothing_pending();
}

// The row permutation of the solve: identities leave the rows in place,
// another moves row perm[j] to row j; a diagonal matrix under the identity
// ordering solves to b divided by its diagonal.
TEST(SplusSolve, IdentityPermutationsLeaveTheRightHandSideInPlace) {
  const int n = 7, k = 2;
  std::vector<double> data(n * k);
  for (int t = 0; t < n * k; ++t) data[t] = t;
  const std::vector<double> original = data;
  SP_DenseMatrix d{n, k, data.data()};
  const int identity[n] = {0, 1, 2, 3, 4, 5, 6};
  _PermuteBack(&d, identity);
  EXPECT_EQ(data, original);
  const int perm[n] = {3, 0, 6, 1, 2, 5, 4};
  _PermuteBack(&d, perm);
  for (int c = 0; c < k; ++c)
    for (int j = 0; j < n; ++j) EXPECT_EQ(data[c * n + j], original[c * n + perm[j]]);

  const int m = 300;
  std::vector<Valued> diag;
  for (int i = 0; i < m; ++i) diag.push_back({i, i, 0.5 + 0.01 * i});
  SP_SparseMatrix *a = make_valued(m, diag);
  Ordered ord(a, 0);
  const std::vector<double> b = random_rhs(m, 1, 17);
  std::vector<double> x = b;
  SP_DenseMatrix rhs{m, 1, x.data()};
  const bool root = kovtest::world_rank() == 0;
  EXPECT_EQ(SP_Solve(a, root ? &rhs : nullptr, ord.col_perm, ord.row_perm, kovtest::world_rank(), kovtest::world_size()), 0);
  bool ok = true;
  if (root)
    for (int i = 0; i < m; ++i) ok = ok && std::fabs(x[i] - b[i] / (0.5 + 0.01 * i)) <= 1e-15 * std::fabs(x[i]);
  EXPECT_TRUE(on_root(ok));
  SP_DestroySparseMatrix(a);
  expect_nothing_pending();
}

// A factorisation that met a zero pivot has no pivots: the solve refuses
// on every process, sends nothing and leaves the right-hand side; so it
// does for a right-hand side of another order. The complete solve of such
// a matrix answers 1 and leaves the right-hand side too.
TEST(SplusSolve, WithoutPivotsTheSolveRefuses) {
  const int n = 200;
  std::vector<Valued> v = weighted(n, 3, 91);
  for (Valued &x : v)
    if (x.col == 150) x.value = 0.0;
  SP_SparseMatrix *a = make_valued(n, v);
  Factorised f(a, 1);
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.pivots, nullptr);
  const std::vector<double> b = random_rhs(n, 1, 19);
  std::vector<double> x = b;
  EXPECT_EQ(sends_during([&] { EXPECT_EQ(f.solve(x, 1), -1); }), 0);
  EXPECT_EQ(x, b);

  SP_SparseMatrix *good = make_valued(n, weighted(n, 3, 93));
  Factorised g(good, 1);
  ASSERT_EQ(g.status, 0);
  std::vector<double> shorter(b.begin(), b.end() - 1);
  g.n = n - 1;
  EXPECT_EQ(sends_during([&] { EXPECT_EQ(g.solve(shorter, 1), -1); }), 0);
  EXPECT_TRUE(std::equal(shorter.begin(), shorter.end(), b.begin()));
  g.n = n;

  Ordered ord(a, 1);
  SP_DenseMatrix d{n, 1, x.data()};
  EXPECT_EQ(SP_Solve(a, kovtest::world_rank() == 0 ? &d : nullptr, ord.col_perm, ord.row_perm, kovtest::world_rank(), kovtest::world_size()), 1);
  EXPECT_EQ(x, b);
  SP_DestroySparseMatrix(a);
  SP_DestroySparseMatrix(good);
  expect_nothing_pending();
}

// The solve's messages: the blocks process 0 hands its grid column, each
// solved block once down its grid column in both sweeps, two sends per
// interchange between grid rows, one buffer pass per grid row and
// supernode step in each sweep, and the gather.
TEST(SplusSolve, SendsTheScheduledMessages) {
  const int n = 1500;
  SP_SparseMatrix *a = make_valued(n, weighted(n, 3, 101));
  Factorised f(a, 1);
  ASSERT_EQ(f.status, 0);
  const std::vector<int> piv = pivot_rows(f.sn, f.pivots);
  const int nsuper = f.sn->nsuper;
  long expected = 0, crossing = 0;
  for (int I = 1; I <= nsuper; ++I) {
    if ((I - 1) % SP_rp != 0) ++expected;
    for (int c = f.sn->snode_start[I]; c < f.sn->snode_start[I + 1]; ++c)
      if ((SP_SnodeOf(f.sn, piv[c]) - 1) % SP_rp != (I - 1) % SP_rp) ++crossing;
  }
  expected += 2L * nsuper * (SP_rp - 1) + 2 * crossing + 3L * (SP_rp - 1);
  if (SP_cp > 1) expected += 2L * SP_rp * (nsuper - 1);
  std::vector<double> x = random_rhs(n, 2, 23);
  EXPECT_EQ(sends_during([&] { EXPECT_EQ(f.solve(x, 2), 0); }), expected);
  SP_DestroySparseMatrix(a);
  expect_nothing_pending();
}

// The solve relies on no buffering of its blocking sends: with every send
// synchronous it still completes, and gives the same solution.
TEST(SplusSolve, CompletesWithSynchronousSends) {
  const int n = 800, k = 2;
  SP_SparseMatrix *a = make_valued(n, weighted(n, 3, 111));
  Factorised f(a, 1);
  ASSERT_EQ(f.status, 0);
  const std::vector<double> b = random_rhs(n, k, 29);
  std::vector<double> buffered = b, synchronous = b;
  EXPECT_EQ(f.solve(buffered, k), 0);
  kovtest::synchronous_sends = true;
  EXPECT_EQ(f.solve(synchronous, k), 0);
  kovtest::synchronous_sends = false;
  EXPECT_EQ(synchronous, buffered);
  SP_DestroySparseMatrix(a);
  expect_nothing_pending();
}

}  // namespace
