// The pricer's kernels on their own: the red-black SOR's stop rules and
// projection against a direct tridiagonal solve (LAPACK dgtsv), the
// distributed three-point product against the serial one, the natural
// spline, and the moments of the average at and near r = q.
#include <gtest/gtest.h>

#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include <kov/kov-c.h>

#include "test_support.h"
#include "vrenk_fd.h"

extern "C" void dgtsv_(const int *n, const int *nrhs, double *dl, double *d, double *du, double *b, const int *ldb,
                       int *info);

using namespace kov::fin;

namespace {

// The kernels run on the library's world communicator.
struct Up : testing::Environment {
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
};
const testing::Environment *const up = testing::AddGlobalTestEnvironment(new Up);

int rank() { return kovtest::world_rank(); }
int procs() { return kovtest::world_size(); }

// A diagonally dominant step system a u(i-1) + b u(i) + c u(i+1) = f(i).
Coefficients system() {
  Coefficients k;
  k.a = -0.3;
  k.b = 1.0;
  k.c = -0.4;
  k.sor_odd = {k.a, k.c, 0};
  k.sor_even = {0, k.a, k.c};
  return k;
}

double rhs_at(int i) { return std::sin(0.1 * i) + 0.05 * i; }

// The solution of the n-point system by dgtsv.
std::vector<double> direct(const Coefficients &k, int n) {
  std::vector<double> dl(n - 1, k.a), d(n, k.b), du(n - 1, k.c), b(n);
  for (int i = 0; i < n; ++i) b[i] = rhs_at(i + 1);
  int one = 1, info = 0;
  dgtsv_(&n, &one, dl.data(), d.data(), du.data(), b.data(), &n, &info);
  EXPECT_EQ(info, 0);
  return b;
}

// The local sets of the n-point system in the distributed layout.
struct Local {
  Blocks b;
  std::vector<double> uo, ue, fo, fe, go, ge, wo, we, t;
  Local(int n, double start) : b(n / 2, procs(), rank()) {
    const int len = b.count;
    uo.assign(len, start);
    ue.assign(len, start);
    wo.resize(len);
    we.resize(len);
    t.resize(std::max(len, 1));
    for (int j = 0; j < len; ++j) {
      const int g = b.first + j;
      fo.push_back(rhs_at(2 * g + 1));
      fe.push_back(rhs_at(2 * g + 2));
      go.push_back(1.0);
      ge.push_back(1.0);
    }
  }
  SorSystem sys() {
    return SorSystem{uo.data(), ue.data(), fo.data(), fe.data(), go.data(), ge.data(), 1, wo.data(), we.data(),
                     t.data(), b.count};
  }
};

fd_scheme_s scheme(int n) {
  fd_scheme_s s;
  s.n = n;
  s.rho_j = 2 * std::sqrt(0.3 * 0.4) * std::cos(M_PI / (n + 1));
  return s;
}

TEST(FdSor, ConvergesToTheDirectSolution) {
  for (int n : {2, 10, 38}) {
    const Coefficients k = system();
    const fd_scheme_s s = scheme(n);
    Local l(n, 0.0);
    SorSystem sys = l.sys();
    double tol = 1e-13;
    int limit = 1000;
    ASSERT_EQ(psorrb(k, sys, s, 0, &tol, &limit), 0);
    EXPECT_LE(tol, 1e-13);
    EXPECT_GT(limit, 1);
    const std::vector<double> ref = direct(k, n);
    for (int j = 0; j < l.b.count; ++j) {
      EXPECT_NEAR(l.uo[j], ref[2 * (l.b.first + j)], 1e-12);
      EXPECT_NEAR(l.ue[j], ref[2 * (l.b.first + j) + 1], 1e-12);
    }
  }
}

TEST(FdSor, StopRules) {
  const int n = 10;
  const Coefficients k = system();
  const fd_scheme_s s = scheme(n);
  // No sweep for a tolerance at or below 0, a limit below 1 or another mode.
  for (auto [tol0, limit0, mode] : {std::tuple{0.0, 10, 0}, {-1.0, 10, 0}, {1e-8, 0, 1}, {1e-8, 10, 2}}) {
    Local l(n, 0.25);
    SorSystem sys = l.sys();
    double tol = tol0;
    int limit = limit0;
    EXPECT_EQ(psorrb(k, sys, s, mode, &tol, &limit), 0);
    EXPECT_EQ(tol, 2 * tol0);
    EXPECT_EQ(limit, 0);
    for (double v : l.uo) EXPECT_EQ(v, 0.25);
  }
  // The exact solution as the start: a limit of 1 converges in its one
  // iteration, and that is success.
  const std::vector<double> ref = direct(k, n);
  Local l(n, 0);
  for (int j = 0; j < l.b.count; ++j) {
    l.uo[j] = ref[2 * (l.b.first + j)];
    l.ue[j] = ref[2 * (l.b.first + j) + 1];
  }
  SorSystem sys = l.sys();
  double tol = 1e-10;
  int limit = 1;
  EXPECT_EQ(psorrb(k, sys, s, 0, &tol, &limit), 0);
  EXPECT_EQ(limit, 1);
  EXPECT_LE(tol, 1e-10);
  // From zero a limit of 2 is too few.
  Local z(n, 0);
  sys = z.sys();
  tol = 1e-10;
  limit = 2;
  EXPECT_EQ(psorrb(k, sys, s, 0, &tol, &limit), KOV_ERR_MAXITER);
  EXPECT_EQ(limit, 2);
  EXPECT_GT(tol, 1e-10);
}

TEST(FdSor, ProjectionKeepsTheObstacle) {
  const int n = 38;
  const Coefficients k = system();
  const fd_scheme_s s = scheme(n);
  Local l(n, 0.0);
  SorSystem sys = l.sys();
  double tol = 1e-12;
  int limit = 5000;
  ASSERT_EQ(psorrb(k, sys, s, 1, &tol, &limit), 0);
  int raised = 0;
  for (int j = 0; j < l.b.count; ++j) {
    EXPECT_GE(l.uo[j], l.go[j]);
    EXPECT_GE(l.ue[j], l.ge[j]);
    raised += l.uo[j] == l.go[j];
  }
  MPI_Allreduce(MPI_IN_PLACE, &raised, 1, MPI_INT, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_GT(raised, 0);  // the unconstrained solution dips below 1 at the start
  // The local solver on the whole system, on every process, gives the
  // same solution.
  std::vector<double> uo(n / 2, 0), ue(n / 2, 0), fo, fe, wo(n / 2), we(n / 2), t(n / 2);
  for (int j = 0; j < n / 2; ++j) {
    fo.push_back(rhs_at(2 * j + 1));
    fe.push_back(rhs_at(2 * j + 2));
  }
  const double g = 1.0;
  SorSystem line{uo.data(), ue.data(), fo.data(), fe.data(), &g, &g, 0, wo.data(), we.data(), t.data(), n / 2};
  double tl = 1e-12;
  int lim = 5000;
  ASSERT_EQ(psorrb_s(k, line, s, 1, &tl, &lim), 0);
  for (int j = 0; j < l.b.count; ++j) {
    EXPECT_NEAR(l.uo[j], uo[l.b.first + j], 1e-11);
    EXPECT_NEAR(l.ue[j], ue[l.b.first + j], 1e-11);
  }
}

TEST(FdProduct, DistributedEqualsSerial) {
  // Set lengths that leave processes with one entry or none.
  for (int global : {1, 2, 5, 7, 13}) {
    const Blocks b(global, procs(), rank());
    std::vector<double> x(b.count), y(b.count);
    for (int j = 0; j < b.count; ++j) x[j] = 1 + (b.first + j) * (b.first + j);
    const Stencil st{0.5, -2.0, 0.25};
    tridiag2_mat_vec(st, x.data(), y.data(), b.count, global);
    for (int j = 0; j < b.count; ++j) {
      const int g = b.first + j;
      auto xv = [](int i) { return 1.0 + double(i) * i; };
      const double ref =
          st.p * (g > 0 ? xv(g - 1) : 0) + st.q * xv(g) + st.r * (g + 1 < global ? xv(g + 1) : 0);
      EXPECT_EQ(y[j], ref) << global << " " << g;
    }
  }
}

TEST(FdSpline, NaturalCubic) {
  // A cubic's natural spline on 0..n-1 reproduces the knots, and with two
  // knots it is the straight line.
  const int n = 9;
  const double h = 0.5;
  std::vector<double> x(n), y(n), m(n);
  for (int i = 0; i < n; ++i) {
    x[i] = 1 + i * h;
    y[i] = std::sin(x[i]);
  }
  spline_121_s(h, y.data(), m.data(), n);
  EXPECT_EQ(m[0], 0);
  EXPECT_EQ(m[n - 1], 0);
  for (int i = 1; i + 1 < n; ++i)
    EXPECT_NEAR(h / 6 * m[i - 1] + 2 * h / 3 * m[i] + h / 6 * m[i + 1], (y[i - 1] - 2 * y[i] + y[i + 1]) / h,
                1e-14);
  for (int i = 0; i < n; ++i) EXPECT_EQ(spline_eval(h, x.data(), y.data(), m.data(), n, x[i]), y[i]);
  EXPECT_NEAR(spline_eval(h, x.data(), y.data(), m.data(), n, 2.2), std::sin(2.2), 2e-3);
  double two_y[2] = {1, 3}, two_x[2] = {0, 1}, two_m[2];
  spline_121_s(1, two_y, two_m, 2);
  EXPECT_EQ(two_m[0], 0);
  EXPECT_EQ(two_m[1], 0);
  EXPECT_DOUBLE_EQ(spline_eval(1, two_x, two_y, two_m, 2, 0.25), 1.5);
  EXPECT_DOUBLE_EQ(spline_eval(1, two_x, two_y, two_m, 2, -1), -1);  // extrapolated
}

TEST(FdScheme, MomentsOfTheAverage) {
  // Against the defining formulas in long double, away from a = 0, and
  // against their limits at a = 0: M1 = 1, M2 = 2 (e^s - 1 - s)/s^2.
  const double s2 = 0.04;
  for (double a : {0.03, -0.01, 1e-3}) {
    double m1, m2;
    average_moments(a, s2, &m1, &m2);
    const long double A = a, b = A + s2 / 2, c = A + s2;
    const long double r1 = std::expm1(A) / A;
    const long double r2 = std::exp(2 * b) / (b * c) + (2 / A) * (0.5L / b - std::exp(A) / c);
    EXPECT_NEAR(m1, double(r1), 1e-15);
    EXPECT_NEAR(m2, double(r2), 1e-11) << a;
  }
  double m1, m2, n1, n2;
  average_moments(0, s2, &m1, &m2);
  EXPECT_EQ(m1, 1.0);
  EXPECT_NEAR(m2, 2 * (std::expm1(s2) - s2) / (s2 * s2), 1e-13);
  average_moments(1e-14, s2, &n1, &n2);
  EXPECT_NEAR(n1, 1.0, 1e-13);
  EXPECT_NEAR(n2, m2, 1e-12);
}

}  // namespace
