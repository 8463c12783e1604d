// The optimisers' side of the direct solve: the supernodal target driven
// as the optimisers drive it (arrays the caller keeps and frees, a second
// first phase on the same setup pointer), the binding of a solver type,
// the phase choice of the factor call (process 0's flags win), and the
// attribute record.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "spsolve_support.h"
#include "vrenk_optim_attr.h"
#include "vrenk_optim_backend.h"
#include "vrenk_spsolve.h"

namespace {

using namespace spt;

class OptimBackend : public movers::Session {};

// The compressed columns of a system, rows ascending within each column,
// as the optimisers build them (on process 0; the others hold none).
struct Csc {
  std::vector<double> values;
  std::vector<int> rows, start;
  explicit Csc(const System &s) : start(s.n + 1, 0) {
    if (world_rank() != 0) return;
    std::vector<int> order(s.nnz());
    std::iota(order.begin(), order.end(), 0);
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return s.cols[a] != s.cols[b] ? s.cols[a] < s.cols[b] : s.rows[a] < s.rows[b];
    });
    for (int k : order) {
      values.push_back(s.values[k]);
      rows.push_back(s.rows[k]);
      ++start[s.cols[k] + 1];
    }
    for (int j = 0; j < s.n; ++j) start[j + 1] += start[j];
  }
};

int run(const Csc &c, const System &s, KOV_array_t b, int phase, void **setup) {
  // The target reads the caller's arrays and keeps copies: a heap copy the
  // test frees at once stands for the optimisers' own arrays.
  auto *v = new double[c.values.size() + 1];
  auto *r = new int[c.rows.size() + 1];
  auto *p = new int[c.start.size()];
  std::copy(c.values.begin(), c.values.end(), v);
  std::copy(c.rows.begin(), c.rows.end(), r);
  std::copy(c.start.begin(), c.start.end(), p);
  int options[5] = {phase, 0, 2, 0, 0};
  const int rc = kov_splus_solve0(v, r, p, s.n, s.nnz(), b, options, setup);
  delete[] v;
  delete[] r;
  delete[] p;
  return rc;
}

TEST_F(OptimBackend, SupernodalTargetKeepsCopiesAndReleasesAnOldSetup) {
  const System s = random_system(200, 4, 71), t = revalued(s, 72);
  const Csc cs(s), ct(t);
  const std::vector<double> b1 = sample_rhs(s.n, 0, 1), b2 = sample_rhs(s.n, 0, 2);
  void *setup = nullptr;
  for (int first = 0; first < 2; ++first) {
    // The second pass starts with the setup of the first still held.
    KOV_array_t b = rhs(b1, s.n, 0);
    ASSERT_EQ(run(cs, s, b, 1, &setup), 0);
    ASSERT_NE(setup, nullptr);
    EXPECT_LT(residual(s, whole_of(b), b1), 1e-12);
    KOV_free(&b);
    b = rhs(b2, s.n, 0);
    ASSERT_EQ(run(cs, s, b, 2, &setup), 0);
    EXPECT_LT(residual(s, whole_of(b), b2), 1e-12);
    KOV_free(&b);
    b = rhs(b1, s.n, 0);
    ASSERT_EQ(run(ct, t, b, 3, &setup), 0);
    EXPECT_LT(residual(t, whole_of(b), b1), 1e-12);
    KOV_free(&b);
  }
  // Another pattern in phase 3 is refused on every process; a phase
  // outside 1 to 3 is -1.
  const System u = random_system(200, 4, 73);
  KOV_array_t b = rhs(b1, s.n, 0);
  const int rc = run(Csc(u), u, b, 3, &setup);
  EXPECT_EQ(rc, KOV_ERR_ARG_SETUP);
  EXPECT_TRUE(same_everywhere(rc));
  EXPECT_EQ(whole_of(b), b1);
  EXPECT_EQ(run(cs, s, b, 4, &setup), -1);
  KOV_free(&b);
  EXPECT_EQ(kov_splus_free(&setup), 0);
  EXPECT_EQ(setup, nullptr);
  EXPECT_EQ(kov_splus_free(&setup), 0);
}

TEST_F(OptimBackend, FailedFirstPhaseLeavesNoSetup) {
  const System singular = structurally_singular();
  const std::vector<double> b0 = sample_rhs(3, 0, 3);
  KOV_array_t b = rhs(b0, 3, 0);
  void *setup = nullptr;
  EXPECT_EQ(run(Csc(singular), singular, b, 1, &setup), 1);
  EXPECT_EQ(setup, nullptr);
  EXPECT_EQ(whole_of(b), b0);
  KOV_free(&b);
}

TEST_F(OptimBackend, BindingOfTheSolverTypes) {
  EXPECT_EQ(check_sparse_intf(1), 0);
  EXPECT_EQ(check_sparse_intf(2), 0);
  EXPECT_EQ(check_sparse_intf(0), 1);
  EXPECT_EQ(KOV_sparse_direct_solve_ptr, &kov_splus_solve0);
  EXPECT_EQ(KOV_sparse_direct_free_ptr, &kov_splus_free);
  EXPECT_EQ(check_kalvixlib60(), 0);
  kov_sparse_direct_binding mine{};
  EXPECT_EQ(kov_i_bind_sparse_direct(1, &mine), 0);
  EXPECT_EQ(mine.solve, nullptr);
  EXPECT_EQ(kov_i_bind_sparse_direct(0, &mine), 1);
  EXPECT_EQ(mine.solve, &kov_splus_solve0);
  EXPECT_EQ(mine.release, &kov_splus_free);
}

// A target that records what the factor call asked for.
int asked[2] = {0, 0};
int spy(double *, int *, int *, int, int, KOV_array_t, int *options, void **) {
  asked[0] = options[0];
  asked[1] = options[2];
  return 0;
}
int spy_free(void **setup) {
  *setup = nullptr;
  return 0;
}

TEST_F(OptimBackend, FactorCallTakesItsPhaseFromProcessZero) {
  const kov_sparse_direct_binding b{spy, spy_free};
  struct Case {
    int factor, new_structure, flag, phase, third;
  };
  for (const Case &c : {Case{1, 1, 1, 1, 2}, Case{1, 0, 1, 3, 2}, Case{0, 1, 0, 2, 0}, Case{0, 0, 1, 2, 2}}) {
    // The other processes pass other flags: process 0's decide.
    const bool zero = world_rank() == 0;
    int flag = c.flag;
    void *setup = nullptr;
    asked[0] = asked[1] = -1;
    EXPECT_EQ(kov_i_factor_sp_bound(&b, nullptr, nullptr, nullptr, 1, 1, &setup, zero ? c.factor : 1 - c.factor,
                                    zero ? c.new_structure : 1 - c.new_structure, nullptr, &flag),
              0);
    EXPECT_EQ(asked[0], c.phase);
    EXPECT_EQ(asked[1], c.third);
  }
  // The process-wide pointers serve factor_sp_m and lu_sp_free.
  KOV_sparse_direct_solve_ptr = spy;
  KOV_sparse_direct_free_ptr = spy_free;
  int flag = 1;
  void *setup = &flag;
  EXPECT_EQ(factor_sp_m(nullptr, nullptr, nullptr, 1, 1, &setup, 1, 0, nullptr, &flag), 0);
  EXPECT_EQ(asked[0], 3);
  EXPECT_EQ(lu_sp_free(&setup), 0);
  EXPECT_EQ(setup, nullptr);
  check_sparse_intf(0);
}

// The optimisers' road through the supernodal package: first phase, then
// refactorisation, then solves with the kept factors, all by the flags.
TEST_F(OptimBackend, FactorCallsDriveTheSupernodalPackage) {
  ASSERT_EQ(check_sparse_intf(0), 1);
  const System s = random_system(90, 4, 81), t = revalued(s, 82);
  Csc cs(s), ct(t);
  const std::vector<double> b0 = sample_rhs(s.n, 0, 4);
  void *setup = nullptr;
  int flag = 1;
  struct Step {
    Csc *c;
    const System *sys;
    int factor, new_structure;
  };
  for (const Step &st : {Step{&cs, &s, 1, 1}, Step{&ct, &t, 1, 0}, Step{&ct, &t, 0, 0}}) {
    KOV_array_t b = rhs(b0, s.n, 0);
    ASSERT_EQ(factor_sp_m(st.c->values.data(), st.c->rows.data(), st.c->start.data(), s.n, s.nnz(), &setup,
                          st.factor, st.new_structure, b, &flag),
              0);
    EXPECT_LT(residual(*st.sys, whole_of(b), b0), 1e-12);
    KOV_free(&b);
  }
  EXPECT_EQ(lu_sp_free(&setup), 0);
  EXPECT_EQ(setup, nullptr);
}

TEST_F(OptimBackend, AttributeRecord) {
  KOV_qp_attr_t r = nullptr;
  ASSERT_EQ(KOV_qp_attr_init(&r), 0);
  ASSERT_NE(r, nullptr);
  int v = -1;
  EXPECT_EQ(KOV_i_qp_attr_get(r, KOV_QP_SOLVER_TYPE, &v), 0);
  EXPECT_EQ(v, 0);
  v = -1;
  EXPECT_EQ(KOV_i_qp_attr_get(r, KOV_QP_VERBOSITY, &v), 0);
  EXPECT_EQ(v, 0);
  int one = 1, seven = 7, other = 99;
  EXPECT_EQ(KOV_qp_attr_set(r, KOV_QP_SOLVER_TYPE, &one), 0);
  EXPECT_EQ(KOV_qp_attr_set(r, KOV_QP_VERBOSITY, &seven), 0);
  EXPECT_EQ(KOV_qp_attr_set(r, 3, &other), 0);
  EXPECT_EQ(KOV_qp_attr_set(r, 0, &other), 0);
  int got = 5;
  EXPECT_EQ(KOV_i_qp_attr_get(r, 3, &got), 0);
  EXPECT_EQ(got, 5);
  EXPECT_EQ(KOV_i_qp_attr_get(r, KOV_QP_SOLVER_TYPE, &got), 0);
  EXPECT_EQ(got, 1);
  EXPECT_EQ(KOV_i_qp_attr_get(r, KOV_QP_VERBOSITY, &got), 0);
  EXPECT_EQ(got, 7);
  EXPECT_EQ(KOV_qp_attr_destroy(&r), 0);
  EXPECT_EQ(r, nullptr);
  EXPECT_EQ(KOV_qp_attr_destroy(&r), 0);
  EXPECT_EQ(r, nullptr);
}

}  // namespace
