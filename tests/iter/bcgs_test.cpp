// BiCGSTAB and conjugate gradients squared through the public solve: the
// upwind convection-diffusion matrix of a 100 x 100 grid to a tight
// tolerance against the true residual, every floating type and storage
// form on a small grid, the iteration limit (281, x the last iterate), the
// exact solution reached through s = 0, and the starting exits with the
// preconditioned reference norm.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "iter_fixture.h"
#include "sparse_support.h"
#include "vrenk_elem_types.hpp"

namespace {

using namespace sp;
using namespace itest;

class BcgsCgs : public movers::Session {};

// The convection-diffusion matrix, its values times (1 + 0.5i) for the
// complex types so that the operator is not real.
template <class T>
Matrix<T> nonsymmetric(int m) {
  Matrix<T> M = convection_diffusion_2d<T>(m);
  if constexpr (kov::is_complex_v<T>)
    for (T &v : M.vals) v = T{v.real, static_cast<kov::real_t<T>>(0.5 * v.real)};
  return M;
}

// n = 10^4, tol 1e-10: the true relative residual below 1e-8.
TEST_F(BcgsCgs, ConvectionDiffusionToTightTolerance) {
  const Matrix<double> M = nonsymmetric<double>(100);
  const std::vector<double> b = random_vector<double>(M.n, 13);
  struct Case {
    int method, pc;
  };
  for (const Case c : {Case{KOV_bcgs, KOV_none}, Case{KOV_bcgs, KOV_ilu}, Case{KOV_cgs, KOV_jacobi}}) {
    const Outcome<double> o = run_solve<double>(M, kCSR, b, {c.method, c.pc, 0, 0, 0, 0}, {1e-10, 0});
    EXPECT_EQ(o.code, 0) << c.method << " " << c.pc;
    EXPECT_LT(relative_residual(M, o.x, b), 1e-8) << c.method << " " << c.pc;
    EXPECT_GT(o.iparm[5], 10) << c.method << " " << c.pc;
  }
}

TEST_F(BcgsCgs, EveryTypeAndForm) {
  struct Case {
    int form, pc;
  };
  for (int method : {KOV_bcgs, KOV_cgs})
    for (const Case c : {Case{kCSR, KOV_ilu}, Case{kCOO, KOV_jacobi}, Case{kCSC, KOV_none}, Case{kVBR, KOV_bjacobi}})
      check_every_type([](auto tag) { return nonsymmetric<decltype(tag)>(12); }, 17, method, c.form, c.pc, c.pc);
}

// Five iterations do not reach 1e-12 here: 281 (not 109), five iterations,
// and the final norm is the residual of the returned x (no preconditioner:
// the tested residual is the true one).
TEST_F(BcgsCgs, IterationLimitIs281) {
  KOV_set_safety(0);
  const Matrix<double> M = nonsymmetric<double>(30);
  const std::vector<double> b = random_vector<double>(M.n, 19);
  for (int method : {KOV_bcgs, KOV_cgs}) {
    const Outcome<double> o = run_solve<double>(M, kCSR, b, {method, KOV_none, 0, 0, 0, 5}, {1e-12, 0});
    EXPECT_EQ(o.code, 281) << method;
    EXPECT_EQ(o.iparm[5], 5) << method;
    EXPECT_TRUE(finite(o.x)) << method;
    const double r = relative_residual(M, o.x, b) * norm(b);
    EXPECT_NEAR(o.rparm[0], r, 1e-8 * r) << method;
    EXPECT_GT(r, 1e-6 * norm(b)) << method;
  }
}

// On a diagonal matrix with Jacobi the preconditioned product is the
// identity: alpha = 1 and s = r - v = 0 exactly in the first iteration, so
// x = D^-1 b is exact and BiCGSTAB ends with 0 and a final norm of 0.
template <class T>
void exact_through_s_zero_case() {
  const int n = 10;
  std::vector<T> dense(n * n, T{});
  for (int i = 0; i < n; ++i) dense[i * n + i] = kov::from_real<T>(static_cast<kov::real_t<T>>(1.5 + i));
  const Matrix<T> M = from_dense(n, dense);
  const std::vector<T> b = random_vector<T>(n, 23);
  const Outcome<T> o = run_solve<T>(M, kCSR, b, {KOV_bcgs, KOV_jacobi, 0, 0, 0, 0}, {1e-14, 0});
  EXPECT_EQ(o.code, 0) << code_of<T>();
  EXPECT_EQ(o.iparm[5], 1) << code_of<T>();
  EXPECT_EQ(o.rparm[0], 0) << code_of<T>();
  EXPECT_LT(relative_residual(M, o.x, b), 1e-15) << code_of<T>();
}

TEST_F(BcgsCgs, ExactSolutionThroughSZero) {
  exact_through_s_zero_case<double>();
  exact_through_s_zero_case<KOV_cmpx16>();
}

// The starting exits: an x0 within the absolute tolerance, a zero
// right-hand side, and Jacobi on a matrix with a large diagonal, where the
// preconditioned starting residual passes the absolute test while the
// plain one does not.
TEST_F(BcgsCgs, StartingExits) {
  const Matrix<double> M = nonsymmetric<double>(6);
  const int n = M.n;
  const std::vector<double> x0 = random_vector<double>(n, 29);
  std::vector<double> b = times(M, x0);
  b[2] += 1e-3;
  Matrix<double> big = M;
  for (int i = 0; i < n; ++i)
    for (int k = big.ptr[i]; k < big.ptr[i + 1]; ++k)
      if (big.cols[k] == i) big.vals[k] = 1000;
  const std::vector<double> small_b = random_vector<double>(n, 31);  // ||b|| > 1, ||D^-1 b|| < 0.01
  const std::vector<double> zero(n);
  struct Case {
    const Matrix<double> *M;
    const std::vector<double> *b;
    int pc, from_x0;
    double tol;
    int code, iterations;
    const std::vector<double> *x;
  };
  const Case cases[] = {
      {&M, &b, KOV_jacobi, 1, 1.0, 0, 0, &x0},
      {&M, &zero, KOV_ilu, 0, 1e-10, 0, 0, &zero},
      {&big, &small_b, KOV_jacobi, 0, 0.01, 0, 0, &zero},
  };
  ASSERT_GT(norm(small_b), 1.0);
  for (int method : {KOV_bcgs, KOV_cgs})
    for (const Case &c : cases) {
      const Outcome<double> o =
          run_solve<double>(*c.M, kCSR, *c.b, {method, c.pc, 0, 0, c.from_x0, 0}, {c.tol, 0}, x0);
      EXPECT_EQ(o.code, c.code) << method << " " << c.pc;
      EXPECT_EQ(o.iparm[5], c.iterations) << method << " " << c.pc;
      EXPECT_EQ(o.rparm[0], 0) << method << " " << c.pc;
      EXPECT_EQ(o.x, *c.x) << method << " " << c.pc;
    }
  // Without the preconditioner the same tolerance takes iterations.
  const Outcome<double> o = run_solve<double>(big, kCSR, small_b, {KOV_bcgs, KOV_none, 0, 0, 0, 0}, {0.01, 0});
  EXPECT_EQ(o.code, 0);
  EXPECT_GT(o.iparm[5], 0);
}

}  // namespace
