// KOV_qp on sparse matrices: problems whose solutions the test knows in
// closed form (separable ones, by clamping and by bisection on the
// multiplier of one equality; an equality-constrained one by LAPACK's
// dgesv_ on its KKT matrix), bounds given as inequality rows, the storage
// kinds and element types of the matrices mixed, and the outcomes (the
// limit, a singular KKT system, an unavailable back end), each the same
// on every process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "vrenk_qp.h"
// (after the entry's declaration, which the fixtures call)
#include "qp_support.h"
#include "spsolve_support.h"

namespace {

using namespace spt;

class QpSparse : public movers::Session {};

struct Problem {
  int n = 0;
  System Q, A_eq, A_in;  // absent when empty
  int m_e = 0, m_in = 0;
  std::vector<double> c, b_eq, b_in, l, u;
};

// How the call is made: the storage kind and element type of each matrix
// (A_eq, Q, A_in), the element type of x, the solver type, the limit.
struct Call {
  int stype[3] = {KOV_SPARSE_COO, KOV_SPARSE_COO, KOV_SPARSE_COO};
  int type[3] = {KOV_TYPE_REAL8, KOV_TYPE_REAL8, KOV_TYPE_REAL8};
  int x_type = KOV_TYPE_REAL8;
  int solver = 0;
  int limit = 200;
  double tolerance = 1e-13;
};

struct Outcome {
  int code = -1, iterations = 0;
  double mu = 0;
  std::vector<double> x;
};

Outcome solve(const Problem &p, const Call &how = {}) {
  const System *systems[3] = {&p.A_eq, &p.Q, &p.A_in};
  const int rows[3] = {p.m_e, p.n, p.m_in};
  KOV_array_t m[3] = {};
  // Q without entries is absent.
  for (int k = 0; k < 3; ++k)
    if (rows[k] > 0 && (k != 1 || systems[1]->nnz() > 0))
      m[k] = matrix(*systems[k], how.stype[k], how.type[k], rows[k]);
  const int vt = how.x_type;
  KOV_array_t c = rhs(p.c, p.n, 0, vt), l = rhs(p.l, p.n, 0, vt), u = rhs(p.u, p.n, 0, vt);
  KOV_array_t b_eq = p.m_e ? rhs(p.b_eq, p.m_e, 0, vt) : nullptr;
  KOV_array_t b_in = p.m_in ? rhs(p.b_in, p.m_in, 0, vt) : nullptr;
  KOV_array_t x = rhs(std::vector<double>(p.n, 0.0), p.n, 0, vt);
  KOV_qp_attr_t attr = nullptr;
  KOV_qp_attr_init(&attr);
  int solver = how.solver;
  KOV_qp_attr_set(attr, KOV_QP_SOLVER_TYPE, &solver);
  Outcome out;
  out.iterations = how.limit;
  float tf = static_cast<float>(how.tolerance);
  double td = how.tolerance;
  void *tol = vt == KOV_TYPE_REAL4 ? static_cast<void *>(&tf) : static_cast<void *>(&td);
  out.code = KOV_qp(m[0], m[1], m[2], c, b_eq, b_in, l, u, x, &out.iterations, tol, attr);
  out.mu = vt == KOV_TYPE_REAL4 ? tf : td;
  out.x = whole_of(x);
  KOV_qp_attr_destroy(&attr);
  for (KOV_array_t a : {c, l, u, b_eq, b_in, x})
    if (a) KOV_free(&a);
  for (KOV_array_t a : m)
    if (a) KOV_free_sparse(&a);
  return out;
}

std::vector<double> draw(int n, std::mt19937 &gen, double lo, double hi) {
  std::uniform_real_distribution<double> val(lo, hi);
  std::vector<double> v(static_cast<std::size_t>(n));
  for (double &x : v) x = val(gen);
  return v;
}

void add(System *s, int r, int c, double v) {
  s->rows.push_back(r);
  s->cols.push_back(c);
  s->values.push_back(v);
}

// A separable problem: Q diagonal (stored for the positions listed in
// stored, or all when it is empty), box bounds, and one inequality row
// that never binds (the call needs a constraint matrix).
Problem separable(int n, unsigned seed, const std::vector<int> &stored = {}) {
  std::mt19937 gen(seed);
  Problem p;
  p.n = n;
  p.Q.n = p.A_in.n = p.A_eq.n = n;
  const std::vector<double> q = draw(n, gen, 0.5, 3.0);
  for (int i = 0; i < n; ++i)
    if (stored.empty() || std::find(stored.begin(), stored.end(), i) != stored.end()) add(&p.Q, i, i, q[i]);
  p.c = draw(n, gen, -3.0, 3.0);
  p.l = draw(n, gen, -1.0, -0.2);
  p.u = draw(n, gen, 0.2, 1.0);
  p.m_in = 1;
  add(&p.A_in, 0, 0, 1.0);
  p.b_in = {p.l[0] - 10.0};
  return p;
}

double q_of(const Problem &p, int i) {
  double q = 0;
  for (int k = 0; k < p.Q.nnz(); ++k)
    if (p.Q.rows[k] == i && p.Q.cols[k] == i) q += p.Q.values[k];
  return q;
}

// argmin over [l, u] of (c - lambda) x + q x² / 2.
double clamp_min(double c, double q, double lambda, double l, double u) {
  if (q == 0) return c - lambda > 0 ? l : u;
  return std::clamp((lambda - c) / q, l, u);
}

bool near(const std::vector<double> &a, const std::vector<double> &b, double tol) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (!(std::fabs(a[i] - b[i]) <= tol)) return false;
  return true;
}

TEST_F(QpSparse, SeparableProblemsClampAtTheirBounds) {
  struct Case {
    const char *what;
    std::vector<int> stored;
    int x_type;
    double tol;
  };
  // Q storing every other diagonal position only: the others are linear
  // and go to the bound their cost points to.
  const Case cases[] = {{"whole diagonal", {}, KOV_TYPE_REAL8, 1e-6},
                        {"part of the diagonal", {0, 2, 4, 6, 8, 10}, KOV_TYPE_REAL8, 1e-6},
                        {"float", {}, KOV_TYPE_REAL4, 1e-4}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const Problem p = separable(11, 5, k.stored);
    Call how;
    how.x_type = k.x_type;
    how.type[0] = how.type[1] = how.type[2] = k.x_type;
    if (k.x_type == KOV_TYPE_REAL4) how.tolerance = 1e-7;
    const Outcome o = solve(p, how);
    std::vector<double> want(p.n);
    for (int i = 0; i < p.n; ++i) want[i] = clamp_min(p.c[i], q_of(p, i), 0.0, p.l[i], p.u[i]);
    EXPECT_TRUE(same_everywhere(o.code));
    EXPECT_EQ(o.code, 0);
    EXPECT_TRUE(everywhere(near(o.x, want, k.tol)));
  }
}

TEST_F(QpSparse, OneEqualityFillsToItsLevel) {
  Problem p = separable(13, 7);
  p.m_e = 1;
  for (int i = 0; i < p.n; ++i) add(&p.A_eq, 0, i, 1.0);
  const double level = 0.8;
  p.b_eq = {level};
  const Outcome o = solve(p);
  // Σ x(λ) rises with λ: bisection on the multiplier.
  auto sum_at = [&](double lambda) {
    double s = 0;
    for (int i = 0; i < p.n; ++i) s += clamp_min(p.c[i], q_of(p, i), lambda, p.l[i], p.u[i]);
    return s;
  };
  double lo = -100, hi = 100;
  for (int it = 0; it < 200; ++it) (sum_at(0.5 * (lo + hi)) < level ? lo : hi) = 0.5 * (lo + hi);
  std::vector<double> want(p.n);
  for (int i = 0; i < p.n; ++i) want[i] = clamp_min(p.c[i], q_of(p, i), 0.5 * (lo + hi), p.l[i], p.u[i]);
  EXPECT_EQ(o.code, 0);
  EXPECT_TRUE(everywhere(near(o.x, want, 1e-6)));
}

// A strictly convex Q = BᵀB + I (B sparse), equalities, bounds and one
// inequality row that do not bind (the solution lies well inside them).
Problem equality_constrained(int n, int m_e, unsigned seed) {
  std::mt19937 gen(seed);
  Problem p;
  p.n = n;
  p.Q.n = p.A_eq.n = p.A_in.n = n;
  std::vector<double> B(static_cast<std::size_t>(n) * n, 0.0);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  for (double &b : B)
    if (val(gen) > 0.6) b = val(gen);
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c) {
      double q = r == c ? 1.0 : 0.0;
      for (int k = 0; k < n; ++k) q += B[k * n + r] * B[k * n + c];
      if (q != 0) add(&p.Q, r, c, q);
    }
  p.m_e = m_e;
  for (int r = 0; r < m_e; ++r)
    for (int c = 0; c < n; ++c)
      if (c % m_e == r || val(gen) > 0.5) add(&p.A_eq, r, c, val(gen) + (c % m_e == r ? 2.0 : 0.0));
  p.b_eq = draw(m_e, gen, -1.0, 1.0);
  p.c = draw(n, gen, -1.0, 1.0);
  p.l.assign(n, -4.0);
  p.u.assign(n, 4.0);
  // One inequality that never binds: A_in is the deciding matrix.
  p.m_in = 1;
  add(&p.A_in, 0, 0, 1.0);
  p.b_in = {-100.0};
  return p;
}

TEST_F(QpSparse, EqualityConstrainedAgreesWithLapack) {
  const Problem p = equality_constrained(12, 4, 9);
  const int N = p.n + p.m_e, one = 1;
  std::vector<double> K(static_cast<std::size_t>(N) * N, 0.0), b(N);
  for (int k = 0; k < p.Q.nnz(); ++k) K[p.Q.rows[k] + static_cast<std::size_t>(p.Q.cols[k]) * N] += p.Q.values[k];
  for (int k = 0; k < p.A_eq.nnz(); ++k) {
    const int r = p.A_eq.rows[k], c = p.A_eq.cols[k];
    K[(p.n + r) + static_cast<std::size_t>(c) * N] += p.A_eq.values[k];
    K[c + static_cast<std::size_t>(p.n + r) * N] += p.A_eq.values[k];
  }
  for (int i = 0; i < p.n; ++i) b[i] = -p.c[i];
  for (int r = 0; r < p.m_e; ++r) b[p.n + r] = p.b_eq[r];
  std::vector<int> pivots(N);
  int info = 0, order = N, nrhs = one;
  dgesv_(&order, &nrhs, K.data(), &order, pivots.data(), b.data(), &order, &info);
  ASSERT_EQ(info, 0);
  b.resize(p.n);
  const Outcome o = solve(p);
  EXPECT_EQ(o.code, 0);
  EXPECT_TRUE(everywhere(near(o.x, b, 1e-6)));
  // The same with the matrices in other storage kinds and A_eq in float:
  // every matrix that is not a double coordinate one gets a working form.
  struct Mix {
    const char *what;
    int stype[3], type[3];
  };
  const Mix mixes[] = {
      {"deciding COO, the others CSR",
       {KOV_SPARSE_CSR, KOV_SPARSE_CSR, KOV_SPARSE_COO},
       {KOV_TYPE_REAL8, KOV_TYPE_REAL8, KOV_TYPE_REAL8}},
      {"a float COO matrix",
       {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_COO},
       {KOV_TYPE_REAL4, KOV_TYPE_REAL8, KOV_TYPE_REAL8}},
      {"deciding CSR, a float Q",
       {KOV_SPARSE_COO, KOV_SPARSE_COO, KOV_SPARSE_CSR},
       {KOV_TYPE_REAL8, KOV_TYPE_REAL4, KOV_TYPE_REAL8}},
  };
  for (const Mix &m : mixes) {
    SCOPED_TRACE(m.what);
    Call how;
    std::copy(m.stype, m.stype + 3, how.stype);
    std::copy(m.type, m.type + 3, how.type);
    // A float matrix rounds the problem: the float image's own solution
    // is within 1e-5 of the double one.
    const bool rounded = m.type[0] == KOV_TYPE_REAL4 || m.type[1] == KOV_TYPE_REAL4;
    const Outcome mixed = solve(p, how);
    EXPECT_EQ(mixed.code, 0);
    EXPECT_TRUE(everywhere(near(mixed.x, rounded ? b : o.x, rounded ? 1e-5 : 1e-9)));
  }
}

TEST_F(QpSparse, InequalityRowsActAsBounds) {
  // A_in = I with limits b_in above l: the same x as those limits given
  // as the lower bounds.
  Problem rows = separable(9, 13);
  rows.A_in = System{};
  rows.A_in.n = rows.n;
  rows.m_in = rows.n;
  std::mt19937 gen(17);
  rows.b_in = draw(rows.n, gen, -0.5, 0.5);
  for (int i = 0; i < rows.n; ++i) add(&rows.A_in, i, i, 1.0);
  Problem bounds = separable(9, 13);
  for (int i = 0; i < bounds.n; ++i) bounds.l[i] = std::max(bounds.l[i], rows.b_in[i]);
  const Outcome a = solve(rows), b = solve(bounds);
  EXPECT_EQ(a.code, 0);
  EXPECT_EQ(b.code, 0);
  EXPECT_TRUE(everywhere(near(a.x, b.x, 1e-6)));
  for (int i = 0; i < rows.n; ++i) EXPECT_GE(a.x[i], rows.b_in[i] - 1e-8);
}

TEST_F(QpSparse, OutcomesAreTheSameOnEveryProcess) {
  // The limit reached: 109, the iterations made and the last μ returned.
  Problem p = equality_constrained(10, 3, 21);
  Call few;
  few.limit = 3;
  const Outcome limited = solve(p, few);
  EXPECT_EQ(limited.code, KOV_ERR_MAXITER);
  EXPECT_EQ(limited.iterations, 3);
  EXPECT_GT(limited.mu, 0.0);
  EXPECT_TRUE(same_everywhere(limited.code));
  // Two identical rows of A_eq: the KKT system is singular.
  Problem twin = p;
  System kept;
  kept.n = p.n;
  for (int k = 0; k < p.A_eq.nnz(); ++k) {
    if (p.A_eq.rows[k] == 1) continue;
    add(&kept, p.A_eq.rows[k], p.A_eq.cols[k], p.A_eq.values[k]);
    if (p.A_eq.rows[k] == 0) add(&kept, 1, p.A_eq.cols[k], p.A_eq.values[k]);
  }
  twin.A_eq = kept;
  const Outcome singular = solve(twin);
  EXPECT_EQ(singular.code, KOV_ERR_PROBLEM_SINGULAR);
  EXPECT_TRUE(same_everywhere(singular.code));
  // The platform's solver (type 1) is not there, nor is a type 2.
  for (int solver : {1, 2}) {
    Call other;
    other.solver = solver;
    const Outcome none = solve(p, other);
    EXPECT_EQ(none.code, KOV_ERR_NOTSUPPORT) << "solver " << solver;
    EXPECT_TRUE(same_everywhere(none.code));
  }
}

// The sparse path against the dense one on the same problem: converged
// (the same x within 1e-6, and feasible), stopped by the limit after a
// few iterations (the same iterate within 1e-8: the paths solve the same
// Newton systems from the same random start; later, a pair left on the
// edge of its step condition by one step may end the next one at a
// rounding-sized root, so iterates that differ by rounding part there),
// and stopped at once by a tolerance above the starting μ (the random
// start itself).
TEST_F(QpSparse, SameIteratesAsTheDensePath) {
  const qpt::Problem p = qpt::random_problem(60, 10, 20, 21);
  struct Case {
    const char *what;
    int limit;
    double tolerance, tol;
    int code;
  };
  const Case cases[] = {{"converged", 200, 1e-12, 1e-6, 0},
                        {"three iterations", 3, 1e-12, 1e-8, KOV_ERR_MAXITER},
                        {"the start", 50, 1e6, 0.0, 0}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    const qpt::Result sp = qpt::solve(p, qpt::SPARSE, KOV_TYPE_REAL8, k.limit, k.tolerance);
    const qpt::Result de = qpt::solve(p, qpt::DENSE, KOV_TYPE_REAL8, k.limit, k.tolerance);
    EXPECT_EQ(sp.code, k.code);
    EXPECT_EQ(de.code, k.code);
    EXPECT_TRUE(everywhere(qpt::max_diff(sp.x, de.x) <= k.tol)) << qpt::max_diff(sp.x, de.x);
    // Near convergence rounding may take either path an iteration further.
    if (k.code == 0 && k.limit == 200) continue;
    EXPECT_EQ(sp.iterations, de.iterations);
    EXPECT_NEAR(sp.mu, de.mu, 1e-8 * de.mu);
  }
  const qpt::Result r = qpt::solve(p, qpt::SPARSE);
  bool feasible = true;
  const std::vector<double> ae = qpt::times(p.A_eq, p.m_e, p.n, r.x), ai = qpt::times(p.A_in, p.m_in, p.n, r.x);
  for (int k = 0; k < p.m_e; ++k) feasible = feasible && std::fabs(ae[k] - p.b_eq[k]) < 1e-8;
  for (int k = 0; k < p.m_in; ++k) feasible = feasible && ai[k] >= p.b_in[k] - 1e-8;
  for (int i = 0; i < p.n; ++i) feasible = feasible && r.x[i] >= p.l[i] - 1e-8 && r.x[i] <= p.u[i] + 1e-8;
  EXPECT_TRUE(everywhere(feasible));
}

// Two identical rows of A_eq with equal right-hand sides: the KKT system
// is singular though the problem is consistent.
TEST_F(QpSparse, ConsistentTwinRowsAreSingular) {
  qpt::Problem twin = qpt::random_problem(12, 3, 5, 41);
  for (int j = 0; j < twin.n; ++j)
    twin.A_eq[1 + static_cast<std::size_t>(j) * twin.m_e] = twin.A_eq[j * static_cast<std::size_t>(twin.m_e)];
  twin.b_eq[1] = twin.b_eq[0];
  const qpt::Result r = qpt::solve(twin, qpt::SPARSE);
  EXPECT_EQ(r.code, KOV_ERR_PROBLEM_SINGULAR);
  EXPECT_TRUE(same_everywhere(r.code));
}

}  // namespace
