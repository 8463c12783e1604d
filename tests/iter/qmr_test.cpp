// The quasi-minimal residual method through the public solve: the true
// residual on the nonsymmetric grid operator, the iteration limit with x
// the last iterate, the two Lanczos sequences equal on symmetric matrices
// (real, and complex symmetric with the unconjugated form), the transposed
// product in every storage form against LAPACK and against each other,
// the residual test on one norm throughout under a badly scaled Jacobi
// preconditioner, and the breakdowns.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <vector>

#include "iter_fixture.h"
#include "vrenk_qmr.h"

namespace {

using namespace sp;
using namespace itest;

class Qmr : public movers::Session {
 protected:
  void TearDown() override {
    KOV_i_qmr_watch = nullptr;
    movers::Session::TearDown();
  }
};

// The test's observer of the Lanczos vectors, called on every process.
std::function<void(int, VRENK_descriptor_p, VRENK_descriptor_p)> watcher;
void watch(int k, VRENK_descriptor_p right, VRENK_descriptor_p left) { watcher(k, right, left); }

// QMR on M in form f with preconditioner pc from x = 0 (or x0).
template <class T>
Outcome<T> qmr(const Matrix<T> &M, int f, int pc, const std::vector<T> &bv, double tol, int maxiter = 0,
               const std::vector<T> &x0 = {}) {
  return run_solve<T>(M, f, bv, {KOV_qmr, pc, 0, 0, x0.empty() ? 0 : 1, maxiter},
                      {static_cast<kov::real_t<T>>(tol), 0}, x0);
}

// --------------------------------------------------------------- accuracy

TEST_F(Qmr, SolvesTheConvectionDiffusionGrid) {
  struct Case {
    int m, pc;
  };
  for (const Case c : {Case{100, KOV_none}, Case{40, KOV_jacobi}, Case{40, KOV_ilu}}) {
    const Matrix<double> M = convection_diffusion_2d<double>(c.m);
    const std::vector<double> bv = random_vector<double>(M.n, 5);
    const Outcome<double> r = qmr(M, kCSR, c.pc, bv, 1e-10);
    EXPECT_EQ(r.code, 0) << c.m << " " << c.pc;
    EXPECT_LT(relative_residual(M, r.x, bv), 1e-8) << c.m << " " << c.pc;
    EXPECT_GT(r.iparm[KOV_iter_maxiter], 1);
    EXPECT_LE(r.rparm[0], 1e-10 * norm(bv));
  }
}

// At the limit: 281 with iparm[5] = maxiter, and x is the iterate whose
// updated residual was reported (its true residual agrees with rparm[0]).
TEST_F(Qmr, IterationLimitLeavesTheLastIterate) {
  KOV_set_safety(0);
  const Matrix<double> M = convection_diffusion_2d<double>(30);
  const std::vector<double> bv = random_vector<double>(M.n, 7);
  for (int maxiter : {1, 5, 12}) {
    const Outcome<double> r = qmr(M, kCSR, KOV_none, bv, 1e-10, maxiter);
    EXPECT_EQ(r.code, KOV_ERR_ITER_BRKDWN);
    EXPECT_EQ(r.iparm[KOV_iter_maxiter], maxiter);
    const double true_norm = relative_residual(M, r.x, bv) * norm(bv);
    EXPECT_NEAR(r.rparm[0], true_norm, 1e-9 * norm(bv)) << maxiter;
    EXPECT_TRUE(finite(r.x));
    EXPECT_GT(norm(r.x), 0.0);
  }
}

// ------------------------------------------------------- the two sequences

// max over the iterations of ||left - right|| / ||right||, and the count.
// The two products differ in their rounding (on several processes they sum
// in other orders) and the Lanczos process amplifies it, so the sequences
// agree to rounding grown by the iterations, not bit for bit; a product in
// the wrong form would part them at once.
template <class T>
std::pair<double, int> sequence_gap(const Matrix<T> &M, const std::vector<T> &bv, double tol, int *code) {
  double gap = 0;
  int calls = 0;
  watcher = [&](int k, VRENK_descriptor_p right, VRENK_descriptor_p left) {
    EXPECT_EQ(k, ++calls);
    gap = std::max(gap, relative_difference(whole<T>(left), whole<T>(right)));
  };
  KOV_i_qmr_watch = watch;
  const Outcome<T> r = qmr(M, kCSR, KOV_none, bv, tol);
  KOV_i_qmr_watch = nullptr;
  EXPECT_EQ(calls, r.iparm[KOV_iter_maxiter]);
  *code = r.code;
  return {gap, calls};
}

// A complex symmetric, not Hermitian, matrix on the Laplacian's pattern:
// a_ij = a_ji = (-1, 0.3 sin(i + j)), a_ii = (4, 0.5 + 0.1 cos i).
template <class T>
Matrix<T> complex_symmetric(int m) {
  Matrix<T> M = laplacian_2d<T>(m);
  using R = kov::real_t<T>;
  for (int i = 0; i < M.n; ++i)
    for (int k = M.ptr[i]; k < M.ptr[i + 1]; ++k) {
      const int j = M.cols[k];
      M.vals[k] = i == j ? T{R(4), static_cast<R>(0.5 + 0.1 * std::cos(i))}
                         : T{R(-1), static_cast<R>(0.3 * std::sin(i + j))};
    }
  return M;
}

TEST_F(Qmr, SymmetricMatricesGiveEqualSequences) {
  int code = -1;
  {
    const Matrix<double> M = laplacian_2d<double>(12);
    const auto [gap, calls] = sequence_gap(M, random_vector<double>(M.n, 11), 1e-10, &code);
    EXPECT_EQ(code, 0);
    EXPECT_GT(calls, 5);
    EXPECT_LT(gap, 1e-6);
  }
  {
    // The unconjugated form and the plain transpose keep the sequences
    // equal; conjugated products or A^H would not.
    const Matrix<KOV_cmpx16> M = complex_symmetric<KOV_cmpx16>(12);
    const std::vector<KOV_cmpx16> bv = random_vector<KOV_cmpx16>(M.n, 13);
    const auto [gap, calls] = sequence_gap(M, bv, 1e-10, &code);
    EXPECT_EQ(code, 0);
    EXPECT_GT(calls, 5);
    EXPECT_LT(gap, 1e-6);
    const Outcome<KOV_cmpx16> r = qmr(M, kCSR, KOV_none, bv, 1e-10);
    EXPECT_LT(relative_residual(M, r.x, bv), 1e-8);
    EXPECT_LT(relative_difference(r.x, lapack_solve(M, bv)), 1e-7);
  }
  {
    const Matrix<KOV_cmpx8> M = complex_symmetric<KOV_cmpx8>(8);
    const std::vector<KOV_cmpx8> bv = random_vector<KOV_cmpx8>(M.n, 17);
    const Outcome<KOV_cmpx8> r = qmr(M, kCSR, KOV_none, bv, 1e-5);
    EXPECT_EQ(r.code, 0);
    EXPECT_LT(relative_residual(M, r.x, bv), 1e-4);
  }
  {
    // The nonsymmetric operator: the sequences part (the observer sees
    // both).
    const Matrix<double> M = convection_diffusion_2d<double>(12);
    const auto [gap, calls] = sequence_gap(M, random_vector<double>(M.n, 11), 1e-10, &code);
    EXPECT_EQ(code, 0);
    EXPECT_GT(gap, 1e-3);
  }
}

// ------------------------------------------------- the transposed product

// The left sequence depends on A^T alone: in every form its norms agree
// with the compressed-row run's, and each solution with LAPACK's.
TEST_F(Qmr, TransposedProductInEveryForm) {
  const Matrix<double> M = dominant<double>(96, 3);
  const std::vector<double> bv = random_vector<double>(M.n, 19), ref = lapack_solve(M, bv);
  std::vector<std::vector<double>> left(4);
  int at = 0;
  for (int f : {kCSR, kCOO, kVBR, kCSC}) {
    std::vector<double> &norms = left[at++];
    watcher = [&](int, VRENK_descriptor_p, VRENK_descriptor_p l) { norms.push_back(norm(whole<double>(l))); };
    KOV_i_qmr_watch = watch;
    const Outcome<double> r = qmr(M, f, KOV_none, bv, 1e-12);
    KOV_i_qmr_watch = nullptr;
    EXPECT_EQ(r.code, 0) << f;
    EXPECT_LT(relative_difference(r.x, ref), 1e-10) << f;
    ASSERT_EQ(norms.size(), left[0].size()) << f;
    for (size_t k = 0; k < norms.size(); ++k) EXPECT_NEAR(norms[k], left[0][k], 1e-9 * left[0][k]) << f << " " << k;
  }
}

// ------------------------------------------------------ the residual test

// Jacobi on a matrix scaled by 1e8 or 1e-8 makes ||M^-1 r_0|| a poor
// reference (far below or above ||r_0||): the test reads the true
// residual throughout, with ||r_0|| the reference, so the solve neither
// diverges falsely nor stops early, and rparm[0] is the true residual.
TEST_F(Qmr, OneNormThroughoutUnderBadScaling) {
  KOV_set_safety(0);
  const Matrix<double> base = convection_diffusion_2d<double>(20);
  const std::vector<double> bv = random_vector<double>(base.n, 23);
  struct Case {
    double scale, tol;
  };
  for (const Case c : {Case{1e8, 1e-10}, Case{1e-8, 1e-6}, Case{1e8, 1e-3}}) {
    const Matrix<double> M = scaled(base, c.scale);
    const Outcome<double> r = qmr(M, kCSR, KOV_jacobi, bv, c.tol);
    EXPECT_EQ(r.code, 0) << c.scale << " " << c.tol;
    EXPECT_GT(r.iparm[KOV_iter_maxiter], 0) << c.scale << " " << c.tol;
    const double rel = relative_residual(M, r.x, bv);
    EXPECT_LE(r.rparm[0], c.tol * norm(bv)) << c.scale << " " << c.tol;
    EXPECT_LT(rel, 2 * c.tol) << c.scale << " " << c.tol;
  }
  // The starting residual decides alone: x_0 exact ends at once.
  const Matrix<double> M = scaled(base, 1e-8);
  const std::vector<double> x0 = random_vector<double>(M.n, 29);
  const Outcome<double> r = qmr(M, kCSR, KOV_jacobi, times(M, x0), 1e-6, 0, x0);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.iparm[KOV_iter_maxiter], 0);
  EXPECT_EQ(r.rparm[0], 0.0);
  EXPECT_EQ(r.x, x0);
}

// ------------------------------------------------------------- breakdowns

// Two exact breakdowns in iteration 1: a skew-symmetric matrix gives
// epsilon = q^T A p = 0, and the complex b = (1, i, 0, ...) has the
// unconjugated delta = b^T b = 0. Both end with 281 after one iteration,
// ||r_0|| reported and x still the start. The values are chosen so that
// the zeros are exact in any order of summation (b all ones, n = 16).
TEST_F(Qmr, BreakdownsInTheFirstIteration) {
  KOV_set_safety(0);
  const int n = 16;
  {
    std::vector<double> d(n * n, 0.0);
    for (int i = 0; i < n; i += 2) {
      d[(i + 1) * n + i] = 1.0;
      d[i * n + i + 1] = -1.0;
    }
    const Matrix<double> M = from_dense(n, d);
    const std::vector<double> bv(n, 1.0);
    const Outcome<double> r = qmr(M, kCSR, KOV_none, bv, 1e-10);
    EXPECT_EQ(r.code, KOV_ERR_ITER_BRKDWN);
    EXPECT_EQ(r.iparm[KOV_iter_maxiter], 1);
    EXPECT_DOUBLE_EQ(r.rparm[0], norm(bv));
    EXPECT_EQ(r.x, std::vector<double>(n));
  }
  {
    std::vector<KOV_cmpx16> d(n * n, KOV_cmpx16{0, 0}), bv(n, KOV_cmpx16{0, 0});
    for (int i = 0; i < n; ++i) d[i * n + i] = KOV_cmpx16{2.0 + i, 0.0};
    bv[0] = KOV_cmpx16{1, 0};
    bv[1] = KOV_cmpx16{0, 1};
    const Matrix<KOV_cmpx16> M = from_dense(n, d);
    const Outcome<KOV_cmpx16> r = qmr(M, kCSR, KOV_none, bv, 1e-10);
    EXPECT_EQ(r.code, KOV_ERR_ITER_BRKDWN);
    EXPECT_EQ(r.iparm[KOV_iter_maxiter], 1);
    EXPECT_DOUBLE_EQ(r.rparm[0], std::sqrt(2.0));
    for (const KOV_cmpx16 &e : r.x) EXPECT_TRUE(e.real == 0 && e.imag == 0);
  }
}

// ------------------------------------------- the transposed preconditioner

// The unconjugated bilinear form sum a_i b_i of two whole vectors.
template <class T>
C<T> bilinear(const std::vector<T> &a, const std::vector<T> &b) {
  C<T> s{};
  for (size_t i = 0; i < a.size(); ++i) s += C<T>(*kov::as_math(&a[i])) * C<T>(*kov::as_math(&b[i]));
  return s;
}

// M^-T is the transpose of M^-1: w . M^-T p = M^-1 w . p for every
// preconditioner on a nonsymmetric matrix (the plain transpose for the
// complex types), with q = p allowed.
template <class T>
void transposed_identity(int form, int pc) {
  const int n = 40;
  const Matrix<T> M = dominant<T>(n, 41);
  KOV_array_t A = declare(M, form), x = line(std::vector<T>(n));
  void *record = nullptr;
  ASSERT_EQ(KOV_i_pc_setup(sparse(A), desc(x), pc, &record), 0);
  ASSERT_EQ(KOV_i_get_pc(sparse(A), pc, record), 0);
  const std::vector<T> pv = random_vector<T>(n, 43), wv = random_vector<T>(n, 47);
  KOV_array_t p = line(pv), w = line(wv), q = line(std::vector<T>(n));
  ASSERT_EQ(KOV_i_pcvec_transposed(pc, record, desc(p), desc(q)), 0);
  ASSERT_EQ(KOV_i_pcvec(pc, record, desc(w), desc(w)), 0);
  const C<T> left = bilinear(wv, whole<T>(q)), right = bilinear(whole<T>(w), pv);
  const double tol = sizeof(kov::real_t<T>) == 4 ? 1e-5 : 1e-13;
  EXPECT_LT(std::abs(left - right), tol * std::abs(right)) << form << " " << pc;
  // In place, the same values.
  ASSERT_EQ(KOV_i_pcvec_transposed(pc, record, desc(p), desc(p)), 0);
  EXPECT_EQ(relative_difference(whole<T>(p), whole<T>(q)), 0.0);
  // Not the plain M^-1 for a nonsymmetric M.
  if (pc != KOV_jacobi) {
    KOV_array_t plain = line(pv);
    ASSERT_EQ(KOV_i_pcvec(pc, record, desc(plain), desc(plain)), 0);
    EXPECT_GT(relative_difference(whole<T>(plain), whole<T>(q)), 1e-3) << form << " " << pc;
    KOV_free(&plain);
  }
  KOV_i_pc_dealloc(pc, record);
  for (KOV_array_t *a : {&x, &p, &q, &w}) KOV_free(a);
  KOV_free_sparse(&A);
}

TEST_F(Qmr, TransposedPreconditionerIsTheTranspose) {
  for (int pc : {KOV_jacobi, KOV_ilu}) {
    transposed_identity<double>(kCSR, pc);
    transposed_identity<KOV_cmpx16>(kCSR, pc);
    transposed_identity<float>(kCOO, pc);
  }
  transposed_identity<double>(kVBR, KOV_bjacobi);
  transposed_identity<KOV_cmpx8>(kVBR, KOV_bjacobi);
}

}  // namespace
