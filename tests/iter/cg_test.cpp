// Conjugate gradients and conjugate residuals through the public solve:
// the 5-point Laplacian of a 100 x 100 grid to a tight tolerance against
// the true residual and a textbook CG written here on the same arrays, a
// Hermitian operator in every floating type and storage form, the exits
// (exact start, zero right-hand side, one iteration against the one-step
// formulas), a preconditioner that is not positive definite, and the
// refusal of other element types by the method entries (all four).
#include <gtest/gtest.h>

#include <complex>
#include <cstring>
#include <vector>

#include "iter_fixture.h"
#include "sparse_support.h"
#include "vrenk_bcgs.h"
#include "vrenk_cg.h"
#include "vrenk_elem_types.hpp"

namespace {

using namespace sp;
using namespace itest;

class CgCr : public movers::Session {};

template <class T>
std::vector<T> diagonal_of(const Matrix<T> &M) {
  std::vector<T> d(M.n);
  for (int i = 0; i < M.n; ++i)
    for (int k = M.ptr[i]; k < M.ptr[i + 1]; ++k)
      if (M.cols[k] == i) d[i] = M.vals[k];
  return d;
}

template <class T>
std::vector<T> storage_of(const std::vector<std::complex<double>> &v) {
  std::vector<T> out(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if constexpr (kov::is_complex_v<T>)
      out[i] = T{static_cast<kov::real_t<T>>(v[i].real()), static_cast<kov::real_t<T>>(v[i].imag())};
    else
      out[i] = static_cast<T>(v[i].real());
  }
  return out;
}

// n = 10^4, tol 1e-10: the true relative residual below 1e-8; CG's count
// within two of the textbook method's (Jacobi on this matrix is a scaling
// by 1/4, which leaves the iterates alone).
TEST_F(CgCr, LaplacianToTightTolerance) {
  const Matrix<double> M = laplacian_2d<double>(100);
  const std::vector<double> b = random_vector<double>(M.n, 5);
  const CgModel<double> model = textbook_cg(M, b, 1e-10, 10000);
  ASSERT_GT(model.iterations, 100);
  struct Case {
    int method, pc;
  };
  for (const Case c : {Case{KOV_cg, KOV_none}, Case{KOV_cg, KOV_jacobi}, Case{KOV_cr, KOV_none}}) {
    const Outcome<double> o = run_solve<double>(M, kCSR, b, {c.method, c.pc, 0, 0, 0, 0}, {1e-10, 0});
    EXPECT_EQ(o.code, 0) << c.method << " " << c.pc;
    EXPECT_LT(relative_residual(M, o.x, b), 1e-8) << c.method << " " << c.pc;
    if (c.method == KOV_cg) {
      EXPECT_LE(std::abs(o.iparm[5] - model.iterations), 2) << c.pc;
    } else {
      EXPECT_GT(o.iparm[5], 50);
    }
  }
}

// The incomplete factorisation squares the upper entries without
// conjugating them, so for a Hermitian matrix that is not real it is not
// Hermitian itself: the complex types take Jacobi there.
TEST_F(CgCr, EveryTypeAndForm) {
  struct Case {
    int form, real_pc, complex_pc;
  };
  for (int method : {KOV_cg, KOV_cr})
    for (const Case c : {Case{kCSR, KOV_ilu, KOV_jacobi}, Case{kCOO, KOV_jacobi, KOV_jacobi},
                         Case{kCSC, KOV_none, KOV_none}, Case{kVBR, KOV_bjacobi, KOV_bjacobi}})
      check_every_type([](auto tag) { return hermitian_2d<decltype(tag)>(12); }, 7, method, c.form, c.real_pc,
                       c.complex_pc);
}

// The one-step iterates worked out here: CG's from the textbook method,
// CR's x_1 = alpha M^-1 b with q = A M^-1 b, u = M^-1 q and
// alpha = (u, b) / (u, q), here without a preconditioner.
TEST_F(CgCr, Exits) {
  KOV_set_safety(0);
  const Matrix<double> M = hermitian_2d<double>(6);
  const int n = M.n;
  const std::vector<double> x0 = random_vector<double>(n, 9);
  std::vector<double> b = times(M, x0);
  b[3] += 1e-3;
  const std::vector<double> d = diagonal_of(M);
  const std::vector<double> cg1 = storage_of<double>(textbook_cg(M, b, 0, 1, d).x);
  std::vector<double> cr1(n);
  {
    const std::vector<double> q = times(M, b);
    double ub = 0, uq = 0;
    for (int i = 0; i < n; ++i) {
      ub += q[i] * b[i];
      uq += q[i] * q[i];
    }
    for (int i = 0; i < n; ++i) cr1[i] = ub / uq * b[i];
  }
  struct Case {
    int method, pc, from_x0, maxiter;
    double tol;
    bool zero_b;
    int code, iterations;
    const std::vector<double> *x;  // the expected x, null: not checked
  };
  const std::vector<double> zero(n);
  const Case cases[] = {
      {KOV_cg, KOV_jacobi, 1, 0, 1.0, false, 0, 0, &x0},
      {KOV_cr, KOV_ilu, 1, 0, 1.0, false, 0, 0, &x0},
      {KOV_cg, KOV_none, 0, 0, 1e-10, true, 0, 0, &zero},
      {KOV_cr, KOV_none, 0, 0, 1e-10, true, 0, 0, &zero},
      {KOV_cg, KOV_jacobi, 0, 1, 1e-10, false, 109, 1, &cg1},
      {KOV_cr, KOV_none, 0, 1, 1e-10, false, 109, 1, &cr1},
  };
  for (const Case &c : cases) {
    const std::vector<double> &rhs = c.zero_b ? zero : b;
    const Outcome<double> o =
        run_solve<double>(M, kCSR, rhs, {c.method, c.pc, 0, 0, c.from_x0, c.maxiter}, {c.tol, 0}, x0);
    EXPECT_EQ(o.code, c.code) << c.method << " " << c.maxiter;
    EXPECT_EQ(o.iparm[5], c.iterations) << c.method << " " << c.maxiter;
    if (c.code == 0) {
      EXPECT_EQ(o.rparm[0], 0) << c.method;
      EXPECT_EQ(o.x, *c.x) << c.method;
    } else {
      // The residual after the one update, from the returned x.
      EXPECT_LT(relative_difference(o.x, *c.x), 1e-12) << c.method;
      const double r1 = relative_residual(M, o.x, b) * norm(b);
      EXPECT_NEAR(o.rparm[0], r1, 1e-10 * r1) << c.method;
      EXPECT_GT(o.rparm[0], 1e-10 * norm(b)) << c.method;
    }
  }
}

// A preconditioner that is not positive definite. A first rho of zero
// (real part zero for the complex types: diag (i, 2i) gives rho = -1.5 i)
// with r non-zero ends with 284 before any update; a rho that changes sign
// later ends with 284 and the iterations completed before, x the iterate
// the textbook method had then.
template <class T>
void first_rho_zero_case() {
  std::vector<T> dense(4);
  if constexpr (kov::is_complex_v<T>)
    dense = {T{0, 1}, T{0.5, 0}, T{0.5, 0}, T{0, 2}};
  else
    dense = {T(1), T(0.5), T(0.5), T(-1)};
  const Matrix<T> M = from_dense(2, dense);
  const std::vector<T> b{kov::from_real<T>(1), kov::from_real<T>(1)};
  const Outcome<T> o = run_solve<T>(M, kCSR, b, {KOV_cg, KOV_jacobi, 0, 0, 0, 0}, {1e-6, 0});
  EXPECT_EQ(o.code, 284) << code_of<T>();
  EXPECT_EQ(o.iparm[5], 0) << code_of<T>();
  EXPECT_EQ(o.rparm[0], 0) << code_of<T>();
  EXPECT_EQ(norm(o.x), 0) << code_of<T>();
}

TEST_F(CgCr, IndefinitePreconditionerIs284) {
  KOV_set_safety(0);
  first_rho_zero_case<float>();
  first_rho_zero_case<double>();
  first_rho_zero_case<KOV_cmpx8>();
  first_rho_zero_case<KOV_cmpx16>();

  // Symmetric tridiagonal, one negative diagonal entry.
  const int n = 12;
  std::vector<double> dense(n * n, 0.0);
  for (int i = 0; i < n; ++i) {
    dense[i * n + i] = i == 7 ? -3.0 : 3.0;
    if (i + 1 < n) dense[i * n + i + 1] = dense[(i + 1) * n + i] = 1.0;
  }
  const Matrix<double> M = from_dense(n, dense);
  const std::vector<double> b = random_vector<double>(n, 11);
  const CgModel<double> model = textbook_cg(M, b, 1e-12, 100, diagonal_of(M));
  ASSERT_GT(model.sign_change, 1);
  const Outcome<double> o = run_solve<double>(M, kCSR, b, {KOV_cg, KOV_jacobi, 0, 0, 0, 0}, {1e-12, 0});
  EXPECT_EQ(o.code, 284);
  EXPECT_EQ(o.iparm[5], model.sign_change - 1);
  EXPECT_LT(relative_difference(o.x, storage_of<double>(model.x)), 1e-10);
  EXPECT_TRUE(finite(o.x));
}

// The method entries themselves refuse a matrix of a type outside the
// four floating ones with 12, before they make anything.
TEST_F(CgCr, MethodEntriesRefuseOtherTypes) {
  for (KOV_data_type type : {KOV_TYPE_INT4, KOV_TYPE_INT8}) {
    Sparse_desc_t A{};
    A.stype = KOV_SPARSE_CSR;
    A.dtype = type;
    for (KOV_i_iter_method method : {KOV_i_cg, KOV_i_cr, KOV_i_bcgs, KOV_i_cgs})
      EXPECT_EQ(method(&A, nullptr, nullptr), 12) << type;
  }
}

}  // namespace
