// Restarted GMRES through the public solve: the upwind convection-diffusion
// operator of a 100 x 100 grid with each preconditioner against the true
// residual; a system of order 400 in every storage form and floating type
// against LAPACK's solution (the complex types solve (1 + i) A x =
// (1 + i) b, whose solution is the real one); the exits (defaults, b = 0, a
// starting residual within tol, the iteration limit); a restart cycle
// re-basing the test on its own starting residual; and a zero rotation,
// which stops with a breakdown and a finite x.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "iter_fixture.h"
#include "sparse_support.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_gmres.h"
#include "vrenk_iter.h"
#include "vrenk_query.h"
#include "vrenk_sparse.h"
#include "vrenk_vec_kernels.h"

namespace {

using namespace sp;
using namespace itest;

class Gmres : public movers::Session {};

// ------------------------------------------------------------ large grid

TEST_F(Gmres, ConvectionDiffusionWithEachPreconditioner) {
  const Matrix<double> M = convection_diffusion_2d<double>(100);
  const std::vector<double> bv = random_vector<double>(M.n, 7);
  KOV_array_t A = declare(M, kCSR), b = line(bv);
  for (int pc : {KOV_none, KOV_jacobi, KOV_ilu}) {
    KOV_array_t x = line(std::vector<double>(M.n));
    Reals<double> rp{1e-10, 0};
    Solve r = solve<double>(A, b, x, {KOV_gmres, pc, 30, 0, 0, 0}, rp);
    EXPECT_EQ(r.code, 0) << pc;
    EXPECT_EQ(r.iparm[2], 30);
    EXPECT_GT(r.iparm[5], 30) << pc;  // at least one restart
    const std::vector<double> xv = whole<double>(x);
    EXPECT_TRUE(finite(xv));
    EXPECT_LT(relative_residual(M, xv, bv), 1e-9) << pc;
    KOV_free(&x);
  }
  KOV_free(&b);
  KOV_free_sparse(&A);
}

// ------------------------------------------------- every form and type

// The order-400 operator with b real: the real types solve A x = b, the
// complex ones (1 + i) A x = (1 + i) b; both against LAPACK's solution of
// the real system.
template <class T>
void small_case(int form, int pc) {
  using R = kov::real_t<T>;
  const bool single = sizeof(R) == 4;
  const Matrix<double> Md = convection_diffusion_2d<double>(20);
  const std::vector<double> bd = random_vector<double>(Md.n, 11);
  const std::vector<double> ref = lapack_solve(Md, bd);
  C<T> factor(1);
  if constexpr (kov::is_complex_v<T>) factor = C<T>(1, 1);
  const Matrix<T> M = scaled(convection_diffusion_2d<T>(20), factor);
  std::vector<T> bv(Md.n);
  for (int i = 0; i < Md.n; ++i) bv[i] = kov::from_real<T>(static_cast<R>(bd[i]));
  bv = scaled(bv, factor);
  KOV_array_t A = declare(M, form), b = line(bv), x = line(std::vector<T>(M.n));
  // Every restart re-bases the test on its own residual, so a single
  // precision solve asks each cycle for no more than rounding allows.
  Reals<T> rp{static_cast<R>(single ? 1e-4 : 1e-10), 0};
  Solve r = solve<T>(A, b, x, {KOV_gmres, pc, 30, 0, 0, 0}, rp);
  EXPECT_EQ(r.code, 0) << form << " " << pc << " " << sizeof(T) << " it " << r.iparm[5] << " "
                       << rp[0];
  const std::vector<T> xv = whole<T>(x);
  EXPECT_LT(relative_difference(xv, ref), single ? 1e-3 : 1e-8) << form << " " << pc;
  KOV_free(&x);
  KOV_free(&b);
  KOV_free_sparse(&A);
}

TEST_F(Gmres, EveryFormAndTypeAgreesWithLapack) {
  struct Case {
    int form, pc;
  };
  const Case cases[] = {{kCSR, KOV_none}, {kCOO, KOV_jacobi}, {kCSC, KOV_ilu}, {kVBR, KOV_bjacobi}};
  for (const Case &c : cases) {
    small_case<float>(c.form, c.pc);
    small_case<double>(c.form, c.pc);
    small_case<KOV_cmpx8>(c.form, c.pc);
    small_case<KOV_cmpx16>(c.form, c.pc);
  }
}

// ------------------------------------------------------------------ exits

TEST_F(Gmres, Exits) {
  KOV_set_safety(0);
  const Matrix<double> M = convection_diffusion_2d<double>(20);
  const int n = M.n;
  const std::vector<double> x0 = random_vector<double>(n, 13);
  std::vector<double> near = times(M, x0);
  near[5] += 1e-4;  // ||b - A x0|| = 1e-4
  const std::vector<double> bv = random_vector<double>(n, 17);
  struct Case {
    const char *what;
    std::vector<int> ip;
    std::vector<double> rp, b, x;
    int code, iterations;
  };
  const std::vector<double> zero(n, 0.0);
  const Case cases[] = {
      {"defaults", {0, 0, 0, 0, 0, 0}, {0, 0}, bv, x0, 0, -1},
      {"b = 0", {KOV_gmres, KOV_none, 0, 0, 0, 0}, {0, 0}, zero, x0, 0, 0},
      {"residual within tol", {KOV_gmres, KOV_none, 0, 0, 1, 0}, {1e-3, 0}, near, x0, 0, 0},
      {"limit within a cycle", {KOV_gmres, KOV_none, 30, 0, 0, 5}, {1e-12, 0}, bv, zero, 109, 5},
      {"limit after restarts", {KOV_gmres, KOV_jacobi, 2, 0, 0, 5}, {1e-12, 0}, bv, zero, 109, 5},
  };
  KOV_array_t A = declare(M, kCSR);
  for (const Case &c : cases) {
    KOV_array_t b = line(c.b), x = line(c.x);
    Reals<double> rp = c.rp;
    Solve r = solve<double>(A, b, x, c.ip, rp);
    const std::vector<double> xv = whole<double>(x);
    EXPECT_EQ(r.code, c.code) << c.what;
    if (c.iterations >= 0) {
      EXPECT_EQ(r.iparm[5], c.iterations) << c.what;
    }
    EXPECT_TRUE(finite(xv)) << c.what;
    const std::string what = c.what;
    if (what == "defaults") {
      // The defaults stay in the arrays beside the results.
      EXPECT_EQ(std::vector<int>(r.iparm.begin(), r.iparm.begin() + 5),
                (std::vector<int>{5, 8, 30, 11, 0}));
      EXPECT_GT(r.iparm[5], 0);
      EXPECT_EQ(rp[1], 1.0);
      EXPECT_GT(rp[0], 0.0);
      EXPECT_LE(rp[0], 1e-8 * norm(bv) * (1 + 1e-6));
      EXPECT_LT(relative_residual(M, xv, bv), 1e-7);
    } else if (what == "b = 0") {
      EXPECT_EQ(xv, zero);
      EXPECT_EQ(rp[0], 0.0);
    } else if (what == "residual within tol") {
      EXPECT_EQ(rp[0], 0.0);
      EXPECT_EQ(xv, x0);
    } else if (what == "limit within a cycle") {
      // Without a preconditioner the estimate is the true residual of the
      // last x.
      const std::vector<double> ax = times(M, xv);
      std::vector<double> res(n);
      for (int i = 0; i < n; ++i) res[i] = bv[i] - ax[i];
      EXPECT_NEAR(rp[0], norm(res), 1e-8 * norm(bv));
      EXPECT_LT(norm(res), norm(bv));
    }
    KOV_free(&x);
    KOV_free(&b);
  }
  KOV_free_sparse(&A);
}

// A restart cycle (start 7, restarted 1) from the residual of a non-zero
// x: the test is re-based on this cycle's beta although the state still
// holds a larger threshold of an earlier cycle, and x gains the correction.
TEST_F(Gmres, RestartCycleConvergesOnItsOwnResidual) {
  const Matrix<double> M = convection_diffusion_2d<double>(20);
  const int n = M.n;
  const std::vector<double> bv = random_vector<double>(n, 19), x0 = random_vector<double>(n, 23);
  KOV_array_t A = declare(M, kCSR), b0 = line(bv), b = nullptr, x = nullptr;
  Sparse_desc_p a = sparse(A);
  KOV_i_make_y_aligned_to_Acsr(a, desc(b0), &b);
  KOV_i_duplicate_array(desc(b), &x);
  movers::for_each_local(desc(x),
                         [&](const long *g, unsigned char *p) { std::memcpy(p, &x0[g[0]], 8); });
  std::vector<int> ip{KOV_gmres, KOV_none, 200, 0, 1, 0};
  std::vector<double> rp{1e-6, 0};
  ASSERT_EQ(KOV_i_iter_solve_check_args(a, desc(b), desc(x), ip.data(), rp.data()), 0);
  iter_state_s *s = nullptr;
  ASSERT_EQ(KOV_i_iter_solve_setup(a, desc(x), ip.data(), rp.data(), &s), 0);
  ASSERT_EQ(KOV_i_gmres_setup(desc(b), s), 0);
  auto *d = static_cast<gmres_data_s *>(s->method_data);
  ASSERT_EQ(KOV_i_iter_residual(s, a, desc(x), desc(b), desc(d->basis[0])), 0);
  s->threshold.r8 = 1e3;
  s->ref_norm.r8 = 1e9;
  int steps = -1, status = -2;
  EXPECT_EQ(KOV_i_gmres_cycle_r8(&steps, 7, 1, a, s, &status), 0);
  std::vector<double> r0 = times(M, x0);
  for (int i = 0; i < n; ++i) r0[i] = bv[i] - r0[i];
  const double beta = norm(r0);
  EXPECT_EQ(status, 1);
  EXPECT_NEAR(s->ref_norm.r8, beta, 1e-12 * beta);
  EXPECT_NEAR(s->threshold.r8, 1e-6 * beta, 1e-18 * beta);
  EXPECT_GT(steps, 1);
  EXPECT_LE(s->final_norm.r8, 1e-6 * beta);
  const std::vector<double> xv = whole<double>(x);
  std::vector<double> r1 = times(M, xv);
  for (int i = 0; i < n; ++i) r1[i] = bv[i] - r1[i];
  EXPECT_NEAR(norm(r1), s->final_norm.r8, 1e-9 * beta);
  KOV_i_gmres_free(d);
  s->method_data = nullptr;
  KOV_i_iter_state_free(s);
  if (b != b0) KOV_free(&b);
  KOV_free(&b0);
  KOV_free(&x);
  KOV_free_sparse(&A);
}

// ---------------------------------------------------------- zero rotation

// A = diag(1, 1, 0, 0). From b = (1, 1, 1, 1) step 1's column rotates to
// zero (A V_1 lies along A V_0, the space {V_0, V_1} is invariant and A
// singular on it); from b = (0, 0, 1, 1) already step 0's (A b = 0). Every
// value is exact in binary, so the zero is exact. The solve stops with a
// breakdown, x the least-squares optimum of the columns before: (1, 1, 1,
// 1) = 2 V_0 in the first case, 0 in the second, the estimate ||b - A x||
// = ||(0, 0, 1, 1)|| = sqrt 2 in both.
template <class T>
void zero_rotation_case(int form) {
  using R = kov::real_t<T>;
  const int n = 4;
  std::vector<T> dense(n * n, T{});
  dense[0] = dense[5] = kov::unit<T>();
  const Matrix<T> M = from_dense(n, dense);
  struct Case {
    std::vector<double> b;
    int iterations;
  };
  const Case cases[] = {{{1, 1, 1, 1}, 1}, {{0, 0, 1, 1}, 0}};
  for (const Case &c : cases) {
    std::vector<T> bv(n);
    for (int i = 0; i < n; ++i) bv[i] = kov::from_real<T>(static_cast<R>(c.b[i]));
    KOV_array_t A = declare(M, form), b = line(bv), x = line(std::vector<T>(n));
    Reals<T> rp{static_cast<R>(1e-6), 0};
    Solve r = solve<T>(A, b, x, {KOV_gmres, KOV_none, 0, 0, 0, 0}, rp);
    EXPECT_EQ(r.code, KOV_ERR_ITER_BRKDWN) << form << " " << c.iterations;
    EXPECT_EQ(r.iparm[5], c.iterations);
    EXPECT_NEAR(static_cast<double>(rp[0]), std::sqrt(2.0), 1e-5);
    const std::vector<T> xv = whole<T>(x);
    ASSERT_TRUE(finite(xv));
    for (int i = 0; i < n; ++i) EXPECT_NEAR(mag(xv[i]), c.iterations, 1e-5) << i;
    KOV_free(&x);
    KOV_free(&b);
    KOV_free_sparse(&A);
  }
}

TEST_F(Gmres, ZeroRotationStopsWithBreakdown) {
  KOV_set_safety(0);
  for (int form : {kCSR, kCOO, kCSC}) {
    zero_rotation_case<float>(form);
    zero_rotation_case<double>(form);
    zero_rotation_case<KOV_cmpx8>(form);
    zero_rotation_case<KOV_cmpx16>(form);
  }
}

// The rotations of one column against the closed form, and a zero column
// answering 31 with nothing of its rotation made.
TEST_F(Gmres, RotationsOfOneColumn) {
  gmres_data_s d{};
  const int m = 3;
  std::vector<double> block((m + 2) * (m + 1) + 3 * m + 4, 0.0);
  d.hess = block.data();
  d.cs = block.data() + (m + 2) * (m + 1);
  d.sn = static_cast<double *>(d.cs) + m + 1;
  d.g = static_cast<double *>(d.sn) + m + 1;
  d.restart = m;
  auto h = [&](int i, int j) -> double & { return block[j * (m + 2) + i]; };
  double *g = static_cast<double *>(d.g), *c = static_cast<double *>(d.cs),
         *s = static_cast<double *>(d.sn);
  g[0] = 5;
  h(0, 0) = 3;
  h(1, 0) = 4;
  double est = 0;
  ASSERT_EQ(KOV_i_gmres_update_hes_r8(&d, 0, &est), 0);
  EXPECT_DOUBLE_EQ(c[0], 0.6);
  EXPECT_DOUBLE_EQ(s[0], 0.8);
  EXPECT_DOUBLE_EQ(h(0, 0), 5.0);
  EXPECT_DOUBLE_EQ(g[0], 3.0);
  EXPECT_DOUBLE_EQ(g[1], -4.0);
  EXPECT_DOUBLE_EQ(est, 4.0);
  // Column 1 = (0.8, -0.6, 0): rotation 0 maps it to (c 0.8 + s (-0.6),
  // c (-0.6) - s 0.8) = (0, -1), so rotation 1 is c = -1, s = 0.
  h(0, 1) = 0.8;
  h(1, 1) = -0.6;
  ASSERT_EQ(KOV_i_gmres_update_hes_r8(&d, 1, &est), 0);
  EXPECT_NEAR(h(0, 1), 0.0, 1e-15);
  EXPECT_NEAR(h(1, 1), 1.0, 1e-15);
  EXPECT_NEAR(c[1], -1.0, 1e-15);
  EXPECT_NEAR(g[1], 4.0, 1e-15);
  EXPECT_NEAR(est, 0.0, 1e-15);
  // A column that rotates to zero: 31, c, s, g and the estimate unchanged.
  h(0, 2) = 0.6;
  h(1, 2) = 0.8;
  h(2, 2) = 0;
  // Rotation 0: (0.6 c + 0.8 s, 0.8 c - 0.6 s) = (1, 0); rotation 1 keeps
  // the zero below.
  const std::vector<double> before(block.begin() + (m + 2) * (m + 1), block.end());
  est = 7;
  EXPECT_EQ(KOV_i_gmres_update_hes_r8(&d, 2, &est), 31);
  EXPECT_EQ(std::vector<double>(block.begin() + (m + 2) * (m + 1), block.end()), before);
  EXPECT_EQ(est, 7);
  EXPECT_NEAR(h(0, 2), 1.0, 1e-15);
}

// An element type outside the floating ones answers 12 from the entry.
TEST_F(Gmres, IntegerMatrixIsRefused) {
  const int n = 4;
  std::vector<int32_t> ptr{0, 1, 2, 3, 4}, cols{0, 1, 2, 3}, vals(n, 1);
  sparse_index_record rec{n, n, n, ptr.data(), cols.data(), vals.data()};
  KOV_array_t I = nullptr;
  KOV_pgrid_t grid = movers::make_grid({world_size()});
  ASSERT_EQ(
      KOV_i_declare_rep_csr(&I, KOV_TYPE_INT4, &rec, static_cast<VRENK_procgrid_desc_p>(grid)), 0);
  KOV_array_t bi = line(std::vector<int32_t>(n, 1));
  iter_state_s s{};
  EXPECT_EQ(KOV_i_gmres(sparse(I), desc(bi), &s), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(s.method_data, nullptr);
  KOV_free(&bi);
  KOV_free_sparse(&I);
}

}  // namespace
