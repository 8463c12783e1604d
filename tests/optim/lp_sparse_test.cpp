// The sparse linear-programming solver: the small netlib problem AFIRO
// (written here, its inequality rows made equalities with slack columns)
// against its published optimum at every process count, closed-form
// problems, problems without a solution, the normal equations against
// LAPACK's dense Cholesky solve, and the refusals of bad input.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "lp_normal_equations.h"
#include "spsolve_support.h"
#include "vrenk_handles.h"

extern "C" void dposv_(const char *, const int *, const int *, double *, const int *, double *, const int *,
                       int *, std::size_t);

namespace {

using spt::everywhere;
using spt::same_everywhere;

// Column, row, value (COST for the objective).
const char *kAfiroColumns = R"(
X01 X48 .301 X01 R09 -1. X01 R10 -1.06 X01 X05 1. X02 X21 -1. X02 R09 1. X02 COST -.4
X03 X46 -1. X03 R09 1. X04 X50 1. X04 R10 1. X06 X49 .301 X06 R12 -1. X06 R13 -1.06 X06 X17 1.
X07 X49 .313 X07 R12 -1. X07 R13 -1.06 X07 X18 1. X08 X49 .313 X08 R12 -1. X08 R13 -.96 X08 X19 1.
X09 X49 .326 X09 R12 -1. X09 R13 -.86 X09 X20 1. X10 X45 2.364 X10 X17 -1. X11 X45 2.386 X11 X18 -1.
X12 X45 2.408 X12 X19 -1. X13 X45 2.429 X13 X20 -1. X14 X21 1.4 X14 R12 1. X14 COST -.32
X15 X47 -1. X15 R12 1. X16 X51 1. X16 R13 1. X22 X46 .109 X22 R19 -1. X22 R20 -.43 X22 X27 1.
X23 X44 -1. X23 R19 1. X23 COST -.6 X24 X48 -1. X24 R19 1. X25 X45 -1. X25 R19 1. X26 X50 1. X26 R20 1.
X28 X47 .109 X28 R22 -.43 X28 R23 1. X28 X40 1. X29 X47 .108 X29 R22 -.43 X29 R23 1. X29 X41 1.
X30 X47 .108 X30 R22 -.39 X30 R23 1. X30 X42 1. X31 X47 .107 X31 R22 -.37 X31 R23 1. X31 X43 1.
X32 X45 2.191 X32 X40 -1. X33 X45 2.219 X33 X41 -1. X34 X45 2.249 X34 X42 -1. X35 X45 2.279 X35 X43 -1.
X36 X44 1.4 X36 R23 -1. X36 COST -.48 X37 X49 -1. X37 R23 1. X38 X51 1. X38 R22 1. X39 R23 1. X39 COST 10.
)";
const char *kAfiroEqualities = "R09 R10 R12 R13 R19 R20 R22 R23";
const char *kAfiroBelow = "X05 X21 X17 X18 X19 X20 X27 X44 X40 X41 X42 X43 X45 X46 X47 X48 X49 X50 X51";
const char *kAfiroRhs = "X50 310 X51 300 X05 80 X17 80 X27 500 R23 44 X40 500";

struct Lp {
  int m = 0, n = 0;
  spt::System a;  // rows, cols, values
  std::vector<double> b, c, u;
  std::vector<int> idx;
};

Lp afiro() {
  Lp lp;
  std::map<std::string, int> row, col;
  std::istringstream eq(kAfiroEqualities), le(kAfiroBelow);
  std::vector<std::string> below;
  for (std::string r; eq >> r;) row[r] = lp.m++;
  for (std::string r; le >> r;) {
    row[r] = lp.m++;
    below.push_back(r);
  }
  lp.b.assign(lp.m, 0.0);
  std::istringstream cs(kAfiroColumns);
  std::string cname, rname;
  double v;
  while (cs >> cname >> rname >> v) {
    if (!col.count(cname)) {
      col[cname] = lp.n++;
      lp.c.push_back(0.0);
    }
    if (rname == "COST") {
      lp.c[col[cname]] = v;
      continue;
    }
    lp.a.rows.push_back(row[rname]);
    lp.a.cols.push_back(col[cname]);
    lp.a.values.push_back(v);
  }
  for (const auto &r : below) {  // slack columns
    lp.a.rows.push_back(row[r]);
    lp.a.cols.push_back(lp.n++);
    lp.a.values.push_back(1.0);
    lp.c.push_back(0.0);
  }
  std::istringstream rs(kAfiroRhs);
  while (rs >> rname >> v) lp.b[row[rname]] = v;
  lp.a.n = lp.n;
  return lp;
}

struct Outcome {
  int rc = -1, iterations = 0;
  double mu = 0;
  std::vector<double> x;
};

Outcome run(const Lp &lp, double tolerance = 0, int type = KOV_TYPE_REAL8, KOV_qp_attr_t attr = nullptr) {
  KOV_array_t A = spt::matrix(lp.a, KOV_SPARSE_CSR, type, lp.m);
  KOV_array_t c = spt::rhs(lp.c, lp.n, 0, type), b = spt::rhs(lp.b, lp.m, 0, type),
              x = spt::rhs(std::vector<double>(lp.n, 0.0), lp.n, 0, type);
  KOV_array_t u = nullptr, idx = nullptr;
  if (!lp.u.empty()) {
    u = spt::rhs(lp.u, static_cast<int>(lp.u.size()), 0, type);
    idx = spt::line_of(lp.idx, KOV_TYPE_INT4);
  }
  Outcome o;
  if (type == KOV_TYPE_REAL4) {
    float t = static_cast<float>(tolerance);
    o.rc = KOV_lp_sparse(c, A, b, x, u, idx, &o.iterations, &t, attr);
    o.mu = t;
  } else {
    double t = tolerance;
    o.rc = KOV_lp_sparse(c, A, b, x, u, idx, &o.iterations, &t, attr);
    o.mu = t;
  }
  o.x = spt::whole_of(x);
  for (KOV_array_t *h : {&c, &b, &x, &u, &idx})
    if (*h) KOV_free(h);
  KOV_free_sparse(&A);
  return o;
}

double objective(const Lp &lp, const std::vector<double> &x) {
  double s = 0;
  for (int j = 0; j < lp.n; ++j) s += lp.c[j] * x[j];
  return s;
}

double infeasibility(const Lp &lp, const std::vector<double> &x) {
  std::vector<double> r(lp.b);
  for (int k = 0; k < lp.a.nnz(); ++k) r[lp.a.rows[k]] -= lp.a.values[k] * x[lp.a.cols[k]];
  double rr = 0, bb = 0;
  for (int i = 0; i < lp.m; ++i) {
    rr += r[i] * r[i];
    bb += lp.b[i] * lp.b[i];
  }
  return std::sqrt(rr / bb);
}

TEST(LpSparse, AfiroMeetsItsPublishedOptimum) {
  const Lp lp = afiro();
  ASSERT_EQ(lp.m, 27);
  ASSERT_EQ(lp.n, 32 + 19);
  const Outcome o = run(lp);
  ASSERT_EQ(o.rc, 0);
  EXPECT_TRUE(same_everywhere(o.iterations));
  EXPECT_LE(o.iterations, 20);
  EXPECT_NEAR(objective(lp, o.x), -464.7531428, 464.7531428 * 1e-6);
  EXPECT_LT(infeasibility(lp, o.x), 1e-8);
  for (double xi : o.x) EXPECT_GE(xi, -1e-9);
  // The same iteration count and objective at every process count.
  int lo = o.iterations, hi = o.iterations;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lo, hi);
}

TEST(LpSparse, AfiroInSinglePrecision) {
  const Lp lp = afiro();
  const Outcome o = run(lp, 1e-5, KOV_TYPE_REAL4);
  ASSERT_EQ(o.rc, 0);
  EXPECT_NEAR(objective(lp, o.x), -464.7531428, 464.7531428 * 1e-4);
}

// min c'x with sum x = 1, x >= 0: all weight on the smallest cost.
TEST(LpSparse, SimplexPutsTheWeightOnTheSmallestCost) {
  Lp lp;
  lp.m = 1;
  lp.n = 5;
  lp.c = {3, 1.5, 4, 0.5, 2};
  lp.b = {1};
  for (int j = 0; j < lp.n; ++j) {
    lp.a.rows.push_back(0);
    lp.a.cols.push_back(j);
    lp.a.values.push_back(1);
  }
  lp.a.n = lp.n;
  const Outcome o = run(lp, 1e-12);
  ASSERT_EQ(o.rc, 0);
  for (int j = 0; j < lp.n; ++j) EXPECT_NEAR(o.x[j], j == 3 ? 1.0 : 0.0, 1e-8) << j;
}

// min -x0 - 2 x1 with x0 + x1 + s = 4, x0 <= 3, x1 <= 1: the optimum puts
// x1 at its bound 1 and x0 = 3 (cost -5), s = 0.
TEST(LpSparse, BoundedProblemMeetsItsHandDerivedOptimum) {
  Lp lp;
  lp.m = 1;
  lp.n = 3;
  lp.c = {-1, -2, 0};
  lp.b = {4};
  lp.a.rows = {0, 0, 0};
  lp.a.cols = {0, 1, 2};
  lp.a.values = {1, 1, 1};
  lp.a.n = 3;
  lp.u = {3, 1};
  lp.idx = {0, 1};
  const Outcome o = run(lp, 1e-12);
  ASSERT_EQ(o.rc, 0);
  EXPECT_NEAR(o.x[0], 3.0, 1e-8);
  EXPECT_NEAR(o.x[1], 1.0, 1e-8);
  EXPECT_NEAR(o.x[2], 0.0, 1e-8);
  EXPECT_LE(o.x[0], 3 + 1e-8);
  EXPECT_LE(o.x[1], 1 + 1e-8);
}

// min x0 + x1 subject to x0 + x1 = 2.
Lp pair_summing_to_two() {
  Lp lp;
  lp.m = 1;
  lp.n = 2;
  lp.c = {1, 1};
  lp.b = {2};
  lp.a.rows = {0, 0};
  lp.a.cols = {0, 1};
  lp.a.values = {1, 1};
  lp.a.n = 2;
  return lp;
}

// A tolerance the starting point already meets: code 0 after one
// iteration, and the tolerance output is the average complementarity.
TEST(LpSparse, StartingPointWithinTheTolerance) {
  const Lp lp = pair_summing_to_two();
  const Outcome o = run(lp, 1e300);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.iterations, 1);
  EXPECT_GT(o.mu, 0);
  EXPECT_TRUE(o.x[0] > 0 && o.x[1] > 0);
}

// Problems without a solution end with a code of 321 to 324 on every
// process after a bounded number of iterations.
TEST(LpSparse, ProblemsWithoutSolutionEnd) {
  Lp infeasible;
  infeasible.m = 2;
  infeasible.n = 2;
  infeasible.c = {1, 1};
  infeasible.b = {1, 2};
  infeasible.a.rows = {0, 0, 1, 1};
  infeasible.a.cols = {0, 1, 0, 1};
  infeasible.a.values = {1, 1, 1, 1};
  infeasible.a.n = 2;
  Lp unbounded;
  unbounded.m = 1;
  unbounded.n = 2;
  unbounded.c = {-1, 0};
  unbounded.b = {1};
  unbounded.a.rows = {0, 0};
  unbounded.a.cols = {0, 1};
  unbounded.a.values = {1, -1};
  unbounded.a.n = 2;
  for (const Lp *lp : {&infeasible, &unbounded}) {
    const Outcome o = run(*lp, 1e-10);
    EXPECT_TRUE(same_everywhere(o.rc));
    EXPECT_GE(o.rc, 321) << (lp == &infeasible ? "infeasible" : "unbounded");
    EXPECT_LE(o.rc, 324);
  }
}

// Verbosity 1: one line per iteration on process 0 alone.
TEST(LpSparse, VerbosityPrintsOnProcessZeroOnly) {
  const Lp lp = afiro();
  KOV_qp_attr_t attr = nullptr;
  KOV_qp_attr_init(&attr);
  int one = 1;
  KOV_qp_attr_set(attr, KOV_QP_VERBOSITY, &one);
  testing::internal::CaptureStdout();
  const Outcome o = run(lp, 0, KOV_TYPE_REAL8, attr);
  const std::string out = testing::internal::GetCapturedStdout();
  KOV_qp_attr_destroy(&attr);
  ASSERT_EQ(o.rc, 0);
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  if (me != 0) {
    EXPECT_TRUE(out.empty());
    return;
  }
  int lines = 0;
  for (char ch : out) lines += ch == '\n';
  EXPECT_EQ(lines, o.iterations);
  EXPECT_EQ(out.rfind("iter=1, err=", 0), 0u) << out;
  EXPECT_NE(out.find(", obj="), std::string::npos);
}

TEST(LpSparse, SolverTypesWithoutABackEnd) {
  const Lp lp = afiro();
  for (int type : {1, 7, -1}) {
    KOV_qp_attr_t attr = nullptr;
    KOV_qp_attr_init(&attr);
    KOV_qp_attr_set(attr, KOV_QP_SOLVER_TYPE, &type);
    const Outcome o = run(lp, 0, KOV_TYPE_REAL8, attr);
    EXPECT_EQ(o.rc, KOV_ERR_NOTSUPPORT) << type;
    KOV_qp_attr_destroy(&attr);
  }
}

// Bad input: the same code on every process and x unchanged.
TEST(LpSparse, BadInputIsRefused) {
  const Lp lp = pair_summing_to_two();
  KOV_array_t A = spt::matrix(lp.a, KOV_SPARSE_COO, KOV_TYPE_REAL8, 1);
  KOV_array_t Ai = spt::matrix(lp.a, KOV_SPARSE_COO, KOV_TYPE_INT4, 1);
  KOV_array_t c = spt::rhs(lp.c, 2, 0), b = spt::rhs(lp.b, 1, 0), x = spt::rhs({7, 7}, 2, 0);
  KOV_array_t c3 = spt::rhs({1, 1, 1}, 3, 0), b2 = spt::rhs({1, 1}, 2, 0);
  KOV_array_t u1 = spt::rhs({1}, 1, 0), u2 = spt::rhs({1, 1}, 2, 0);
  KOV_array_t idx1 = spt::line_of(std::vector<int>{0}, KOV_TYPE_INT4);
  KOV_array_t idx_out = spt::line_of(std::vector<int>{2}, KOV_TYPE_INT4);
  KOV_array_t idx_neg = spt::line_of(std::vector<int>{-1}, KOV_TYPE_INT4);
  KOV_array_t idx_real = spt::rhs({0}, 1, 0);
  struct Case {
    const char *what;
    KOV_array_t c, A, b, x, u, idx;
    int code;
  } cases[] = {
      {"integer A", c, Ai, b, x, nullptr, nullptr, KOV_ERR_ARG_DTYPE},
      {"real idx", c, A, b, x, u1, idx_real, KOV_ERR_ARG_DTYPE},
      {"dense A", c, c, b, x, nullptr, nullptr, KOV_ERR_ARG_ARRAY},
      {"c of 3", c3, A, b, x, nullptr, nullptr, KOV_ERR_MATCH_EXTENTS},
      {"x of 3", c, A, b, c3, nullptr, nullptr, KOV_ERR_MATCH_EXTENTS},
      {"b of 2", c, A, b2, x, nullptr, nullptr, KOV_ERR_MATCH_EXTENTS},
      {"u and idx differ", c, A, b, x, u2, idx1, KOV_ERR_MATCH_EXTENTS},
      {"u without idx", c, A, b, x, u1, nullptr, KOV_ERR_MATCH_EXTENTS},
      {"idx past n", c, A, b, x, u1, idx_out, KOV_ERR_ARG_ARRAY},
      {"idx below 0", c, A, b, x, u1, idx_neg, KOV_ERR_ARG_ARRAY},
  };
  for (const Case &k : cases) {
    int iterations = -5;
    double tol = 1e-8;
    const int rc = KOV_lp_sparse(k.c, k.A, k.b, k.x, k.u, k.idx, &iterations, &tol, nullptr);
    EXPECT_EQ(rc, k.code) << k.what;
    EXPECT_TRUE(same_everywhere(rc)) << k.what;
    const std::vector<double> xs = spt::whole_of(x);
    EXPECT_EQ(xs[0], 7.0) << k.what;
    EXPECT_EQ(xs[1], 7.0) << k.what;
  }
  for (KOV_array_t *h : {&c, &b, &x, &c3, &b2, &u1, &u2, &idx1, &idx_out, &idx_neg, &idx_real}) KOV_free(h);
  KOV_free_sparse(&A);
  KOV_free_sparse(&Ai);
}

// The translated record of a matrix, as the solver's steps take it.
void *record_of(KOV_array_t A) {
  void *rec = nullptr;
  KOV_i_translate_desc(A, &rec);
  return rec;
}

// The supernodal package's targets.
kov_sparse_direct_binding supernodal() {
  kov_sparse_direct_binding binding{};
  EXPECT_EQ(kov_i_bind_sparse_direct(0, &binding), 1);
  return binding;
}

// The normal-equation solve against LAPACK's Cholesky solve of A D A'
// formed densely here.
TEST(LpNormalEquations, DirectSolveAgreesWithDenseCholesky) {
  const int m = 50, n = 120;
  std::mt19937 gen(17);
  std::uniform_real_distribution<double> val(-1, 1), pos(0.5, 2.0);
  std::uniform_int_distribution<int> col(0, n - 1);
  spt::System a;
  a.n = n;
  for (int i = 0; i < m; ++i) {
    a.rows.push_back(i);
    a.cols.push_back(i);  // full row rank
    a.values.push_back(3.0);
    for (int k = 0; k < 4; ++k) {
      const int j = col(gen);
      if (j == i) continue;
      bool seen = false;
      for (int t = 0; t < a.nnz(); ++t) seen = seen || (a.rows[t] == i && a.cols[t] == j);
      if (seen) continue;
      a.rows.push_back(i);
      a.cols.push_back(j);
      a.values.push_back(val(gen));
    }
  }
  std::vector<double> D(n), r(m);
  for (double &d : D) d = pos(gen);
  for (double &e : r) e = val(gen);
  std::vector<double> dense(static_cast<std::size_t>(m) * m, 0.0);
  for (int s = 0; s < a.nnz(); ++s)
    for (int t = 0; t < a.nnz(); ++t)
      if (a.cols[s] == a.cols[t]) dense[a.rows[s] + a.rows[t] * m] += a.values[s] * D[a.cols[s]] * a.values[t];
  long dense_count = 0;
  for (double e : dense) dense_count += e != 0.0;
  std::vector<double> want(r);
  int one = 1, info = 0;
  dposv_("L", &m, &one, dense.data(), &m, want.data(), &m, &info, 1);
  ASSERT_EQ(info, 0);
  KOV_array_t A = spt::matrix(a, KOV_SPARSE_COO, KOV_TYPE_REAL8, m);
  void *rec = record_of(A);
  const kov_sparse_direct_binding binding = supernodal();
  kov::lp::lp_solver_state *state = nullptr;
  std::vector<double> got(r);
  ASSERT_EQ(kov::lp::direct_solveADAt(rec, D.data(), got.data(), 0, &state, binding), 0);
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  if (me == 0) {
    double num = 0, den = 0;
    for (int i = 0; i < m; ++i) {
      num += (got[i] - want[i]) * (got[i] - want[i]);
      den += want[i] * want[i];
    }
    EXPECT_LT(std::sqrt(num / den), 1e-12);
  }
  // The pattern and values process 0 holds are those of one process.
  const std::vector<int> rows = state->adat_row_start, cols = state->adat_cols;
  const std::vector<double> values = state->adat_values;
  if (me == 0) {
    EXPECT_EQ(rows.back(), static_cast<int>(cols.size()));
    EXPECT_EQ(static_cast<long>(values.size()), dense_count);
    // Every process count gives process 0 the rows a serial product gives:
    // row i of A D A' is, for every j in ascending order, the sum over the
    // shared columns k in ascending order of a_ik d_k a_jk.
    std::vector<std::map<int, double>> arow(m);
    for (int t = 0; t < a.nnz(); ++t) arow[a.rows[t]][a.cols[t]] = a.values[t];
    std::vector<int> want_rows = {0}, want_cols;
    std::vector<double> want_values;
    for (int i = 0; i < m; ++i) {
      for (int j = 0; j < m; ++j) {
        double sum = 0;
        bool shared = false;
        for (const auto &[k, v] : arow[i])
          if (auto f = arow[j].find(k); f != arow[j].end()) {
            sum += v * D[k] * f->second;
            shared = true;
          }
        if (!shared || sum == 0.0) continue;
        want_cols.push_back(j);
        want_values.push_back(sum);
      }
      want_rows.push_back(static_cast<int>(want_cols.size()));
    }
    EXPECT_EQ(rows, want_rows);
    EXPECT_EQ(cols, want_cols);
    EXPECT_TRUE(values == want_values);  // bit for bit
  }
  kov::lp::free_solver_state(&state);
  EXPECT_EQ(state, nullptr);
  KOV_free_sparse(&A);
}

// Entries of A D A' that cancel to exactly 0 are dropped; a changed
// pattern with the same entry count takes every process into a new
// factorisation, and the solve still agrees (no hang).
TEST(LpNormalEquations, CancelledEntriesChangeThePatternEverywhere) {
  // Rows 0 and 1 share columns 0 and 1: (A D A')_01 = d0 - d1 cancels for
  // d0 = d1; rows 1 and 2 share column 2 and 3 likewise.
  spt::System a;
  a.n = 4;
  a.rows = {0, 0, 1, 1, 1, 1, 2, 2};
  a.cols = {0, 1, 0, 1, 2, 3, 2, 3};
  a.values = {1, 1, 1, -1, 1, 1, 1, -1};
  const int m = 3;
  KOV_array_t A = spt::matrix(a, KOV_SPARSE_COO, KOV_TYPE_REAL8, m);
  void *rec = record_of(A);
  const kov_sparse_direct_binding binding = supernodal();
  kov::lp::lp_solver_state *state = nullptr;
  int me = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  // Step 1: 0-1 cancels; step 2: 1-2 cancels instead (same count).
  const std::vector<std::vector<double>> steps = {{1, 1, 2, 3}, {2, 3, 1, 1}};
  int previous = -1;
  for (const auto &D : steps) {
    std::vector<double> r = {1, 2, 3};
    ASSERT_EQ(kov::lp::direct_solveADAt(rec, D.data(), r.data(), 0, &state, binding), 0);
    EXPECT_TRUE(everywhere(state->new_structure == 1));
    if (me == 0) {
      EXPECT_EQ(state->adat_row_start.back(), 5);  // 7 less the cancelled pair
      if (previous >= 0) {
        EXPECT_EQ(state->nnz, previous);
      }
      previous = state->nnz;
      // Check the solution against the dense product.
      double M[3][3] = {};
      for (int s = 0; s < 8; ++s)
        for (int t = 0; t < 8; ++t)
          if (a.cols[s] == a.cols[t]) M[a.rows[s]][a.rows[t]] += a.values[s] * D[a.cols[s]] * a.values[t];
      const double rhs[3] = {1, 2, 3};
      for (int i = 0; i < 3; ++i) {
        double s = 0;
        for (int j = 0; j < 3; ++j) s += M[i][j] * r[j];
        EXPECT_NEAR(s, rhs[i], 1e-12);
      }
    }
  }
  kov::lp::free_solver_state(&state);
  KOV_free_sparse(&A);
}

}  // namespace
