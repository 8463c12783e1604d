// Every Krylov method in every storage form with every preconditioner that
// fits it and in every floating type, on a diagonally dominant system:
// each converges, and in double precision each solution lies so close to
// LAPACK's that any two process counts agree within 1e-10. Then the
// guards: an element type outside the floating ones gives 12 from every
// method entry, the framework's checks refuse bad parameters for every
// method, and on every exit (convergence, limit, breakdown, b = 0) x is
// the last iterate, finite, with the same code, count and norm on every
// process.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "iter_fixture.h"

namespace {

using namespace sp;
using namespace itest;

class KrylovTable : public movers::Session {};

struct Method {
  int code;
  const char *name;
  bool hermitian;  // needs a Hermitian positive definite matrix
};

const Method kMethods[] = {
    {KOV_cg, "cg", true},       {KOV_cr, "cr", true},   {KOV_bcgs, "bcgs", false},
    {KOV_cgs, "cgs", false},    {KOV_qmr, "qmr", false}, {KOV_gmres, "gmres", false},
};

struct Fit {
  int form, pc;
};

const Fit kFits[] = {
    {kCSR, KOV_none}, {kCSR, KOV_jacobi}, {kCSR, KOV_ilu}, {kCOO, KOV_none}, {kCOO, KOV_jacobi},
    {kCOO, KOV_ilu},  {kCSC, KOV_none},   {kCSC, KOV_jacobi}, {kCSC, KOV_ilu}, {kVBR, KOV_none},
    {kVBR, KOV_bjacobi},
};

template <class T>
void table_for_type() {
  using R = kov::real_t<T>;
  const bool single = sizeof(R) == 4;
  const int n = 200;
  const Matrix<T> general = dominant<T>(n, 53), hermitian = hermitian_dominant<T>(n, 59);
  const std::vector<T> bv = random_vector<T>(n, 61);
  const std::vector<T> ref_general = lapack_solve(general, bv), ref_hermitian = lapack_solve(hermitian, bv);
  for (const Method &m : kMethods) {
    const Matrix<T> &M = m.hermitian ? hermitian : general;
    const std::vector<T> &ref = m.hermitian ? ref_hermitian : ref_general;
    for (const Fit &f : kFits) {
      const std::string what = std::string(m.name) + " form " + std::to_string(f.form) + " pc " +
                               std::to_string(f.pc) + " size " + std::to_string(sizeof(T));
      const Outcome<T> o = run_solve<T>(M, f.form, bv, {m.code, f.pc, 0, 0, 0, 0},
                                        {static_cast<R>(single ? 1e-5 : 1e-12), 0});
      EXPECT_EQ(o.code, 0) << what;
      EXPECT_GT(o.iparm[KOV_iter_maxiter], 0) << what;
      EXPECT_LT(relative_residual(M, o.x, bv), single ? 1e-4 : 1e-11) << what;
      // The matrix is well conditioned (strict dominance by a factor of
      // two): 5e-11 from LAPACK's solution on every process count puts any
      // two counts within 1e-10 of each other.
      if (!single) { EXPECT_LT(relative_difference(o.x, ref), 5e-11) << what; }
    }
  }
}

TEST_F(KrylovTable, EveryMethodFormPreconditionerAndType) {
  table_for_type<double>();
  table_for_type<KOV_cmpx16>();
  table_for_type<float>();
  table_for_type<KOV_cmpx8>();
}

// --------------------------------------------------------------- guards

TEST_F(KrylovTable, NonFloatingTypeGivesTwelveFromEveryEntry) {
  KOV_set_safety(0);
  const int n = 8;
  std::vector<int32_t> ptr(n + 1), cols(n), vals(n, 1);
  for (int i = 0; i <= n; ++i) ptr[i] = i;
  for (int i = 0; i < n; ++i) cols[i] = i;
  sparse_index_record rec{n, n, n, ptr.data(), cols.data(), vals.data()};
  KOV_pgrid_t grid = movers::make_grid({world_size()});
  KOV_array_t A = nullptr;
  ASSERT_EQ(KOV_i_declare_rep_csr(&A, KOV_TYPE_INT4, &rec, static_cast<VRENK_procgrid_desc_p>(grid)), 0);
  KOV_array_t b = line(std::vector<int32_t>(n, 1)), x = line(std::vector<int32_t>(n, 0));
  std::vector<int> codes{KOV_richardson};
  for (const Method &m : kMethods) codes.push_back(m.code);
  for (int code : codes) {
    // The method entry itself, before it makes anything.
    iter_state_s state{};
    state.solution = x;
    KOV_i_iter_method method = KOV_i_iter_method_of(code);
    ASSERT_NE(method, nullptr) << code;
    EXPECT_EQ(method(sparse(A), desc(b), &state), KOV_ERR_ARG_DTYPE) << code;
    EXPECT_EQ(state.method_data, nullptr) << code;
    // And the public solve.
    std::vector<int> ip{code, 0, 0, 0, 0, 0};
    double rp[2] = {0, 0};
    EXPECT_EQ(KOV_gen_iter_solve(A, b, x, ip.data(), rp), KOV_ERR_ARG_DTYPE) << code;
  }
  KOV_free(&b);
  KOV_free(&x);
  KOV_free_sparse(&A);
}

// The framework's checks come before any method: a tolerance above 1, a
// preconditioner code that is no preconditioner and a negative limit give
// 104 for every method, x untouched.
TEST_F(KrylovTable, ChecksGuardEveryMethod) {
  KOV_set_safety(0);
  const Matrix<double> M = dominant<double>(16, 67);
  const std::vector<double> bv = random_vector<double>(16, 71), x0 = random_vector<double>(16, 73);
  for (const Method &m : kMethods) {
    struct Bad {
      std::vector<int> ip;
      double tol;
    };
    for (const Bad &c : {Bad{{m.code, 0, 0, 0, 1, 0}, 1.5}, Bad{{m.code, KOV_qmr, 0, 0, 1, 0}, 0},
                         Bad{{m.code, 0, 0, 0, 1, -1}, 0}}) {
      const Outcome<double> o = run_solve<double>(M, kCSR, bv, c.ip, {c.tol, 0}, x0);
      EXPECT_EQ(o.code, KOV_ERR_PARAM_INVALID) << m.name;
      EXPECT_EQ(o.x, x0) << m.name;
    }
  }
}

// The same value on every process.
bool alike(double v) {
  double lo = v, hi = v;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return lo == hi || (std::isnan(lo) && std::isnan(hi));
}

// Every exit without a preconditioner: the residual the method reports is
// that of the x it leaves, so x is the last iterate; x is finite; the code,
// the count and the norm agree on every process.
template <class T>
void exits_for_type() {
  using R = kov::real_t<T>;
  const Matrix<T> general = dominant<T>(40, 79), hermitian = hermitian_dominant<T>(40, 83);
  const std::vector<T> b40 = random_vector<T>(40, 89);
  // A skew-symmetric matrix (pairs [0 1; -1 0]) with b all ones: the
  // bilinear quantities of the Lanczos-type methods vanish exactly.
  const int ns = 16;
  std::vector<T> skew(static_cast<size_t>(ns) * ns, T{});
  for (int i = 0; i < ns; i += 2) {
    skew[static_cast<size_t>(i + 1) * ns + i] = kov::from_real<T>(1);
    skew[static_cast<size_t>(i) * ns + i + 1] = kov::from_real<T>(-1);
  }
  const Matrix<T> S = from_dense(ns, skew);
  const std::vector<T> ones(ns, kov::from_real<T>(1));
  struct Case {
    const char *name;
    bool skew;  // else the dominant matrix (Hermitian for CG and CR)
    bool zero_b;
    int maxiter;
    double tol;
  };
  const Case cases[] = {
      {"converge", false, false, 0, 1e-10},
      {"limit", false, false, 2, 1e-14},
      {"skew", true, false, 30, 1e-10},
      {"b = 0", false, true, 0, 1e-10},
  };
  for (const Method &m : kMethods) {
    for (const Case &c : cases) {
      const Matrix<T> &M = c.skew ? S : (m.hermitian ? hermitian : general);
      const std::vector<T> bv = c.skew ? ones : (c.zero_b ? std::vector<T>(40) : b40);
      const std::string what = std::string(m.name) + " " + c.name + " size " + std::to_string(sizeof(T));
      const Outcome<T> o = run_solve<T>(M, kCSR, bv, {m.code, KOV_none, 0, 0, 0, c.maxiter},
                                        {static_cast<R>(c.tol), 0});
      EXPECT_TRUE(o.code == 0 || o.code == KOV_ERR_MAXITER || o.code == KOV_ERR_ITER_BRKDWN ||
                  o.code == KOV_ERR_ITER_PC || o.code == KOV_ERR_DIVERGE)
          << what << " " << o.code;
      EXPECT_TRUE(finite(o.x)) << what;
      EXPECT_TRUE(everywhere(alike(o.code) && alike(o.iparm[KOV_iter_maxiter]) && alike(o.rparm[0]))) << what;
      if (c.maxiter > 0 && !c.skew) { EXPECT_EQ(o.iparm[KOV_iter_maxiter], c.maxiter) << what; }
      if (c.zero_b) {
        EXPECT_EQ(o.code, 0) << what;
        EXPECT_EQ(o.iparm[KOV_iter_maxiter], 0) << what;
        EXPECT_EQ(norm(o.x), 0.0) << what;
      }
      if (o.code != KOV_ERR_ITER_PC) {
        const double bn = norm(bv), true_norm = bn > 0 ? relative_residual(M, o.x, bv) * bn : norm(times(M, o.x));
        EXPECT_NEAR(o.rparm[0], true_norm, 1e-8 * std::max(bn, 1.0)) << what;
      }
    }
  }
}

TEST_F(KrylovTable, EveryExitLeavesTheLastIterate) {
  exits_for_type<double>();
  exits_for_type<KOV_cmpx16>();
}

}  // namespace
