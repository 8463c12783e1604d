// KOV_qp on dense arrays: separable problems against their closed forms,
// an equality-constrained one against LAPACK, a random problem against the
// equality-constrained problem of its active set, the random start and the
// printed line against the generator, and the codes of the iteration
// limit and of a singular system, the same on every process.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "vrenk_qp.h"
#include "qp_support.h"

namespace {

using namespace qpt;
using spt::everywhere;
using spt::same_everywhere;

class QpDense : public movers::Session {};

// A diagonal Q (q_i = 1 + i/2), costs and bounds that leave some x_i at a
// bound, and one inequality sum x >= floor that does not bind at the
// solution (the iteration starts from a random point near 0, so the
// problems keep their constraints within a few units of it).
Problem separable(int n, unsigned seed, double floor) {
  std::mt19937 gen(seed);
  Problem p;
  p.n = n;
  p.Q.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i) p.Q[i + static_cast<std::size_t>(i) * n] = 1.0 + 0.5 * i;
  p.c = draw(n, gen, -3, 3);
  p.l = draw(n, gen, -1.5, -0.5);
  p.u = draw(n, gen, 0.5, 1.5);
  p.m_in = 1;
  p.A_in.assign(n, 1.0);
  p.b_in = {floor};
  return p;
}

double clamp_of(const Problem &p, int i, double lambda, const std::vector<double> &lo) {
  const double q = p.Q[i + static_cast<std::size_t>(i) * p.n];
  return std::min(p.u[i], std::max(lo[i], (lambda - p.c[i]) / q));
}

std::vector<double> clamped(const Problem &p, double lambda, const std::vector<double> &lo) {
  std::vector<double> x(p.n);
  for (int i = 0; i < p.n; ++i) x[i] = clamp_of(p, i, lambda, lo);
  return x;
}

// The multiplier of sum x = s by bisection.
double water_level(const Problem &p, double s) {
  double lo = -100, hi = 100;
  for (int k = 0; k < 200; ++k) {
    const double mid = 0.5 * (lo + hi);
    double sum = 0;
    for (double v : clamped(p, mid, p.l)) sum += v;
    (sum < s ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

struct Case {
  const char *what;
  Problem p;
  std::vector<double> x;
};

std::vector<Case> closed_form_cases() {
  std::vector<Case> cases;
  {
    Problem p = separable(9, 11, 0.0);
    const std::vector<double> x = clamped(p, 0.0, p.l);
    double sum = 0;
    for (double v : x) sum += v;
    p.b_in = {sum - 1};
    cases.push_back({"box bounds", p, x});
  }
  {
    Problem p = separable(9, 12, -0.3);
    p.m_e = 1;
    p.A_eq.assign(p.n, 1.0);
    p.b_eq = {0.7};
    cases.push_back({"water filling", p, clamped(p, water_level(p, 0.7), p.l)});
  }
  {
    Problem p = random_problem(8, 3, 0, 13);
    const std::vector<double> x = equality_qp(p.n, p.Q, p.c, p.A_eq, p.m_e, p.b_eq);
    p.l.assign(p.n, *std::min_element(x.begin(), x.end()) - 1);
    p.u.assign(p.n, *std::max_element(x.begin(), x.end()) + 1);
    cases.push_back({"equalities only", p, x});
  }
  {
    // A_in = I with limits: the x of the same limits set as lower bounds.
    Problem p = separable(7, 14, 0.0);
    std::mt19937 gen(15);
    const std::vector<double> limits = draw(p.n, gen, -0.8, 0.3);
    p.m_in = p.n;
    p.A_in.assign(static_cast<std::size_t>(p.n) * p.n, 0.0);
    for (int i = 0; i < p.n; ++i) p.A_in[i + static_cast<std::size_t>(i) * p.n] = 1.0;
    p.b_in = limits;
    p.l.assign(p.n, -5.0);
    cases.push_back({"identity inequalities", p, clamped(p, 0.0, limits)});
  }
  return cases;
}

TEST_F(QpDense, ClosedFormsInDoubleAndFloat) {
  for (const Case &k : closed_form_cases()) {
    const Result r8 = solve(k.p, DENSE, KOV_TYPE_REAL8);
    EXPECT_EQ(r8.code, 0) << k.what;
    EXPECT_TRUE(everywhere(max_diff(r8.x, k.x) < 1e-6)) << k.what << " double: " << max_diff(r8.x, k.x);
    const Result r4 = solve(k.p, DENSE, KOV_TYPE_REAL4, 200, 1e-7);
    EXPECT_EQ(r4.code, 0) << k.what;
    EXPECT_TRUE(everywhere(max_diff(r4.x, k.x) < 1e-4)) << k.what << " float: " << max_diff(r4.x, k.x);
  }
}

// The constraints that hold with equality at x, as rows of E x = e (the
// equalities, the binding inequalities and bounds).
void active_set(const Problem &p, const std::vector<double> &x, std::vector<double> *E, int *k,
                std::vector<double> *e) {
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  for (int r = 0; r < p.m_e; ++r) {
    std::vector<double> row(p.n);
    for (int j = 0; j < p.n; ++j) row[j] = p.A_eq[r + static_cast<std::size_t>(j) * p.m_e];
    rows.push_back(row);
    rhs.push_back(p.b_eq[r]);
  }
  const std::vector<double> ax = times(p.A_in, p.m_in, p.n, x);
  for (int r = 0; r < p.m_in; ++r)
    if (ax[r] - p.b_in[r] < 1e-5) {
      std::vector<double> row(p.n);
      for (int j = 0; j < p.n; ++j) row[j] = p.A_in[r + static_cast<std::size_t>(j) * p.m_in];
      rows.push_back(row);
      rhs.push_back(p.b_in[r]);
    }
  for (int i = 0; i < p.n; ++i)
    for (double bound : {p.l[i], p.u[i]})
      if (std::fabs(x[i] - bound) < 1e-5) {
        std::vector<double> row(p.n, 0.0);
        row[i] = 1.0;
        rows.push_back(row);
        rhs.push_back(bound);
      }
  *k = static_cast<int>(rows.size());
  E->assign(static_cast<std::size_t>(*k) * p.n, 0.0);
  for (int r = 0; r < *k; ++r)
    for (int j = 0; j < p.n; ++j) (*E)[r + static_cast<std::size_t>(j) * *k] = rows[r][j];
  *e = rhs;
}

TEST_F(QpDense, RandomProblemIsFeasibleAndOptimalOnItsActiveSet) {
  const Problem p = random_problem(60, 10, 20, 21);
  const Result r = solve(p, DENSE);
  ASSERT_EQ(r.code, 0);
  bool feasible = true;
  const std::vector<double> ae = times(p.A_eq, p.m_e, p.n, r.x), ai = times(p.A_in, p.m_in, p.n, r.x);
  for (int k = 0; k < p.m_e; ++k) feasible = feasible && std::fabs(ae[k] - p.b_eq[k]) < 1e-8;
  for (int k = 0; k < p.m_in; ++k) feasible = feasible && ai[k] >= p.b_in[k] - 1e-8;
  for (int i = 0; i < p.n; ++i) feasible = feasible && r.x[i] >= p.l[i] - 1e-8 && r.x[i] <= p.u[i] + 1e-8;
  EXPECT_TRUE(everywhere(feasible));
  std::vector<double> E, e;
  int k = 0;
  active_set(p, r.x, &E, &k, &e);
  ASSERT_LT(k, p.n);
  const std::vector<double> ref = equality_qp(p.n, p.Q, p.c, E, k, e);
  EXPECT_TRUE(everywhere(max_diff(r.x, ref) < 1e-6)) << max_diff(r.x, ref) << " active " << k;
}

// The generator's values of seed at global positions 0 .. n-1, from an
// array that one process holds whole.
std::vector<double> lcg(int n, long long seed) {
  KOV_array_t a = nullptr;
  if (n == 0) return {};
  KOV_boolean_t local[1] = {1};
  EXPECT_EQ(KOV_declare(&a, 1, &n, KOV_TYPE_REAL8, local, KOV_USE_MALLOC), 0);
  EXPECT_EQ(KOV_rand_lcg(a, seed), 0);
  std::vector<double> v = spt::whole_of(a);
  KOV_free(&a);
  return v;
}

double dot(const std::vector<double> &a, const std::vector<double> &b) {
  double s = 0;
  for (std::size_t i = 0; i < a.size(); ++i) s += a[i] * b[i];
  return s;
}

// Runs f with process 0's standard output in a file; what it printed.
template <class F>
std::string printed(F &&f) {
  const bool root = movers::world_rank() == 0;
  char name[] = "/tmp/qp_dense_outXXXXXX";
  int saved = -1, fd = -1;
  if (root) {
    std::fflush(stdout);
    fd = mkstemp(name);
    saved = dup(1);
    dup2(fd, 1);
  }
  f();
  std::string text;
  if (root) {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::ifstream in(name);
    std::stringstream ss;
    ss << in.rdbuf();
    text = ss.str();
    unlink(name);
  }
  return text;
}

TEST_F(QpDense, StartBelowTheToleranceReturnsTheRandomStart) {
  for (bool with_q : {false, true}) {
    for (int m_in : {0, 4}) {
      Problem p = random_problem(11, 2, m_in, 31);
      if (!with_q) p.Q.clear();
      const int n = p.n;
      const std::vector<double> z = lcg(n, 12345667), s = lcg(n, 12345674), g = lcg(n, 14145641),
                                t = lcg(n, 14145648), y = lcg(m_in, 12345686), w = lcg(m_in, 14145660);
      std::vector<double> x0 = lcg(n, 59347362);
      for (double &v : x0) v -= 0.5;
      const double mu0 = (dot(z, g) + dot(s, t) + dot(y, w)) / (2 * n + m_in);
      KOV_qp_attr_t attr = nullptr;
      KOV_qp_attr_init(&attr);
      int full = KOV_QP_VERB_FULL;
      KOV_qp_attr_set(attr, KOV_QP_VERBOSITY, &full);
      Result r;
      const std::string text = printed([&] { r = solve(p, DENSE, KOV_TYPE_REAL8, 50, 1e6, attr); });
      KOV_qp_attr_destroy(&attr);
      EXPECT_EQ(r.code, 0);
      EXPECT_EQ(r.iterations, 1);
      EXPECT_TRUE(everywhere(max_diff(r.x, x0) == 0.0));
      EXPECT_NEAR(r.mu, mu0, 1e-14 * mu0);
      double obj = dot(p.c, x0);
      if (with_q) obj += 0.5 * dot(x0, times(p.Q, n, n, x0));
      char line[128];
      std::snprintf(line, sizeof line, "iter=%d, err=%g, obj=%12.8f\n", 1, mu0, obj);
      const bool ok = movers::world_rank() != 0 || text == line;
      EXPECT_TRUE(everywhere(ok)) << "printed [" << text << "] expected [" << line << "]";
    }
  }
}

TEST_F(QpDense, LimitAndSingularSystemCodes) {
  const Problem p = random_problem(12, 3, 5, 41);
  const Result limited = solve(p, DENSE, KOV_TYPE_REAL8, 3, 1e-12);
  EXPECT_EQ(limited.code, KOV_ERR_MAXITER);
  EXPECT_TRUE(same_everywhere(limited.code));
  EXPECT_EQ(limited.iterations, 3);
  EXPECT_GT(limited.mu, 1e-12);
  // The default limit of 100 for a limit of 0 or less: an inequality far
  // from the start (sum x >= -1000) keeps the steps short for hundreds of
  // iterations.
  for (int limit : {0, -3}) {
    const Result slow = solve(separable(9, 12, -1e3), DENSE, KOV_TYPE_REAL8, limit, 1e-12);
    EXPECT_EQ(slow.code, KOV_ERR_MAXITER) << limit;
    EXPECT_EQ(slow.iterations, 100) << limit;
  }
  const Result full = solve(p, DENSE, KOV_TYPE_REAL8, 0, 1e-12);
  EXPECT_EQ(full.code, 0);
  EXPECT_GT(full.iterations, 3);
  // Two identical rows of A_eq.
  Problem twin = p;
  for (int j = 0; j < p.n; ++j) twin.A_eq[1 + static_cast<std::size_t>(j) * p.m_e] = twin.A_eq[j * static_cast<std::size_t>(p.m_e)];
  twin.b_eq[1] = twin.b_eq[0];
  const Result singular = solve(twin, DENSE);
  EXPECT_EQ(singular.code, KOV_ERR_PROBLEM_SINGULAR);
  EXPECT_TRUE(same_everywhere(singular.code));
}

// One LU setup per factorisation, released at the end of its iteration:
// the ids a call used are gone afterwards and never given again.
TEST_F(QpDense, OneLuSetupPerIterationReleased) {
  const Problem p = random_problem(10, 2, 3, 51);
  std::vector<double> m = {4, 1, 1, 3};
  KOV_array_t a = spt::rhs(m, 2, 2);
  int before = 0, after = 0;
  ASSERT_EQ(KOV_lu_factor(a, 0, 1, &before), 0);
  for (int limit : {4, 0}) {
    const Result r = solve(p, DENSE, KOV_TYPE_REAL8, limit, 1e-10);
    ASSERT_TRUE(r.code == 0 || r.code == KOV_ERR_MAXITER);
    // The last iteration of a converged call stops before its step.
    const int factored = r.code == 0 ? r.iterations - 1 : r.iterations;
    ASSERT_EQ(KOV_lu_factor(a, 0, 1, &after), 0);
    EXPECT_EQ(after - before, factored + 1);
    for (int id = before + 1; id < after; ++id) EXPECT_EQ(KOV_lu_deallocate(&id), KOV_ERR_ARG_SETUP) << id;
    EXPECT_EQ(KOV_lu_deallocate(&before), 0);
    before = after;
  }
  EXPECT_EQ(KOV_lu_deallocate(&after), 0);
  KOV_free(&a);
}

}  // namespace
