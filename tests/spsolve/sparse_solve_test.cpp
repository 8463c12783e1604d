// The public sparse direct solve: the three phases against the residual
// of the test's own triples, every storage form, several right-hand-side
// columns, diagonal systems in closed form, float against double; the
// setup list's ids and refusals in one table; zero pivots and the
// recovery of a setup; the argument refusals in one table, with b left as
// it was and the same code on every process.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "solve_setups.h"
#include "vrenk_la_lapack.hpp"
#include "spsolve_support.h"
#include "vrenk_handles.h"
#include "vrenk_spsolve.h"

namespace {

using namespace spt;

// Adds nothing to the shared session fixture beyond the suite name that the tests below run under.
class SparseSolve : public movers::Session {};

// Packs the four options in the order the call reads them: phase, solver, matrix type, pivoting.
// The id goes through by pointer because phase 1 writes it, while phases 2 and 3 name an existing
// setup with it. The return code is handed back unchecked, so the refusal tests can compare it.
int solve(KOV_array_t A, KOV_array_t b, int phase, int *id, int solver = 0, int type = 0, int pivoting = 0) {
  int options[4] = {phase, solver, type, pivoting};
  return KOV_sparse_solve(A, b, options, nullptr, id);
}

// Follows one setup through its life: phase 1 factors s and issues the id, phase 2 solves again
// with the kept factors, and phase 3 refactors with the values of t under the same id. Each solve
// overwrites b with the solution, so b is freed and rebuilt before the next call.
TEST_F(SparseSolve, PhasesOneTwoThree) {
  const System s = random_system(300, 5, 11);
  const System t = revalued(s, 12);
  // The second run starts after the first setup was released, so anything a release leaves behind
  // that disturbs a new setup would show here.
  for (int run = 0; run < 2; ++run) {
    KOV_array_t A = matrix(s);
    const std::vector<double> b1 = sample_rhs(s.n, 0, 1), b2 = sample_rhs(s.n, 0, 2);
    KOV_array_t b = rhs(b1, s.n, 0);
    // A value that fails the check for a positive id, so the check also proves that phase 1 wrote
    // one.
    int id = -5;
    ASSERT_EQ(solve(A, b, 1, &id), 0);
    EXPECT_GT(id, 0);
    EXPECT_LT(residual(s, whole_of(b), b1), 1e-12);
    KOV_free(&b);
    b = rhs(b2, s.n, 0);
    const int kept = id;
    ASSERT_EQ(solve(A, b, 2, &id), 0);
    EXPECT_EQ(id, kept);
    EXPECT_LT(residual(s, whole_of(b), b2), 1e-12);
    KOV_free(&b);
    KOV_array_t A3 = matrix(t);
    b = rhs(b1, s.n, 0);
    ASSERT_EQ(solve(A3, b, 3, &id), 0);
    EXPECT_EQ(id, kept);
    EXPECT_LT(residual(t, whole_of(b), b1), 1e-12);
    KOV_free(&b);
    // The residual is taken against t, not s: a phase 3 that solved correctly but kept the old
    // factors would be caught by this phase 2.
    b = rhs(b2, s.n, 0);
    ASSERT_EQ(solve(A3, b, 2, &id), 0);
    EXPECT_LT(residual(t, whole_of(b), b2), 1e-12);
    EXPECT_EQ(KOV_sparse_solve_free(id), 0);
    KOV_free(&b);
    KOV_free_sparse(&A3);
    KOV_free_sparse(&A);
  }
}

// Order 500 against LAPACK's dense LU of the same matrix, with two
// right-hand-side columns.
TEST_F(SparseSolve, Order500AgreesWithLapack) {
  // Both solvers start from the same b0: ref is a copy that getrs overwrites with the reference
  // solution, while b is overwritten by the sparse solve.
  const System s = random_system(500, 6, 17);
  const int n = s.n, k = 2;
  const std::vector<double> b0 = sample_rhs(n, k, 13);
  std::vector<double> dense(static_cast<std::size_t>(n) * n, 0.0), ref = b0;
  // The dense image is column-major, as LAPACK expects, and adds up triples that name the same
  // position instead of keeping the last one.
  for (int e = 0; e < s.nnz(); ++e) dense[static_cast<std::size_t>(s.cols[e]) * n + s.rows[e]] += s.values[e];
  std::vector<int> ipiv(n);
  int info = 0;
  kov::la::getrf(&n, &n, dense.data(), &n, ipiv.data(), &info);
  ASSERT_EQ(info, 0);
  kov::la::getrs("N", &n, &k, dense.data(), &n, ipiv.data(), ref.data(), &n, &info);
  KOV_array_t A = matrix(s, KOV_SPARSE_CSR);
  KOV_array_t b = rhs(b0, n, k);
  int id = 0;
  ASSERT_EQ(solve(A, b, 1, &id), 0);
  const std::vector<double> x = whole_of(b);
  double worst = 0, scale = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    worst = std::max(worst, std::fabs(x[i] - ref[i]));
    scale = std::max(scale, std::fabs(ref[i]));
  }
  // The error is relative to the largest entry of the reference over both columns, so a tiny
  // component of the solution cannot fail the test by itself.
  EXPECT_LT(worst / scale, 1e-10);
  EXPECT_TRUE(everywhere(worst / scale < 1e-10));
  EXPECT_EQ(KOV_sparse_solve_free(id), 0);
  KOV_free(&b);
  KOV_free_sparse(&A);
}

TEST_F(SparseSolve, EveryStorageFormGivesTheSameSolution) {
  // The first form in the loop supplies the reference solution, and the later ones are compared
  // with it. The residual check covers that first form, whose comparison with itself proves
  // nothing.
  const System s = random_system(120, 4, 21);
  const std::vector<double> b0 = sample_rhs(s.n, 0, 3);
  std::vector<double> first;
  for (int stype : {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_CSC, KOV_SPARSE_VBR}) {
    SCOPED_TRACE(stype);
    KOV_array_t A = matrix(s, stype);
    KOV_array_t b = rhs(b0, s.n, 0);
    int id = 0;
    ASSERT_EQ(solve(A, b, 1, &id), 0);
    const std::vector<double> x = whole_of(b);
    EXPECT_LT(residual(s, x, b0), 1e-12);
    if (first.empty()) first = x;
    for (int i = 0; i < s.n; ++i) EXPECT_NEAR(x[i], first[i], 1e-13 * (1.0 + std::fabs(first[i])));
    EXPECT_EQ(KOV_sparse_solve_free(id), 0);
    KOV_free(&b);
    KOV_free_sparse(&A);
  }
}

// Three columns at once agree with three single solves.
TEST_F(SparseSolve, SeveralColumnsAgreeWithSingleSolves) {
  // The setup is made by a call with three columns and then reused by phase 2 with one, so the
  // number of right-hand sides is not tied to the setup.
  const System s = random_system(150, 4, 31);
  const int k = 3;
  const std::vector<double> all = sample_rhs(s.n, k, 4);
  KOV_array_t A = matrix(s);
  KOV_array_t b = rhs(all, s.n, k);
  int id = 0;
  ASSERT_EQ(solve(A, b, 1, &id), 0);
  const std::vector<double> x = whole_of(b);
  for (int c = 0; c < k; ++c) {
    EXPECT_LT(residual(s, x, all, c), 1e-12);
    // Columns lie one after another, so with n = 150 column 1 is the range from 150 up to but not
    // including 300.
    const std::vector<double> one(all.begin() + c * s.n, all.begin() + (c + 1) * s.n);
    KOV_array_t v = rhs(one, s.n, 0);
    ASSERT_EQ(solve(A, v, 2, &id), 0);
    const std::vector<double> y = whole_of(v);
    for (int i = 0; i < s.n; ++i) EXPECT_NEAR(x[c * s.n + i], y[i], 1e-14 * (1.0 + std::fabs(y[i])));
    KOV_free(&v);
  }
  EXPECT_EQ(KOV_sparse_solve_free(id), 0);
  KOV_free(&b);
  KOV_free_sparse(&A);
}

// A 1 x 1 and a diagonal matrix: b divided by the diagonal.
TEST_F(SparseSolve, DiagonalSystemsDivideByTheDiagonal) {
  // The triples run from the last diagonal position to the first, so the input is not sorted. For
  // n = 9 the first triple is (8, 8) with 0.5 and the last is (0, 0) with 10.5.
  for (int n : {1, 9}) {
    System s;
    s.n = n;
    for (int i = 0; i < n; ++i) {
      s.rows.push_back(n - 1 - i);
      s.cols.push_back(n - 1 - i);
      s.values.push_back(0.5 + 1.25 * i);
    }
    const std::vector<double> b0 = sample_rhs(n, 0, 5);
    KOV_array_t A = matrix(s);
    KOV_array_t b = rhs(b0, n, 0);
    int id = 0;
    ASSERT_EQ(solve(A, b, 1, &id), 0);
    const std::vector<double> x = whole_of(b);
    // k counts triples, not rows, so the row of the triple picks the matching entries of x and b0.
    for (int k = 0; k < n; ++k) EXPECT_DOUBLE_EQ(x[s.rows[k]], b0[s.rows[k]] / s.values[k]);
    EXPECT_EQ(KOV_sparse_solve_free(id), 0);
    KOV_free(&b);
    KOV_free_sparse(&A);
  }
}

TEST_F(SparseSolve, FloatSystemGivesTheFloatOfTheDoubleSolution) {
  const System s = random_system(100, 4, 41);
  const std::vector<double> b0 = sample_rhs(s.n, 0, 6);
  // The double system is built from values already rounded to float. Both solves then see the same
  // numbers, and the comparison measures the solve in float, not the rounding of its input.
  std::vector<double> rounded = b0;
  for (double &v : rounded) v = static_cast<float>(v);
  System sf = s;
  for (double &v : sf.values) v = static_cast<float>(v);
  KOV_array_t Ad = matrix(sf), Af = matrix(s, KOV_SPARSE_CSR, KOV_TYPE_REAL4);
  KOV_array_t bd = rhs(rounded, s.n, 0), bf = rhs(b0, s.n, 0, KOV_TYPE_REAL4);
  int id1 = 0, id2 = 0;
  ASSERT_EQ(solve(Ad, bd, 1, &id1), 0);
  ASSERT_EQ(solve(Af, bf, 1, &id2), 0);
  EXPECT_EQ(desc(bf)->type, KOV_TYPE_REAL4);
  const std::vector<double> xd = whole_of(bd), xf = whole_of(bf);
  // The added 1e-3 keeps the bound usable near zero: an entry of 0 may still differ by 1e-8.
  for (int i = 0; i < s.n; ++i) EXPECT_NEAR(xf[i], xd[i], 1e-5 * (std::fabs(xd[i]) + 1e-3));
  EXPECT_EQ(KOV_sparse_solve_free(id1), 0);
  EXPECT_EQ(KOV_sparse_solve_free(id2), 0);
  for (KOV_array_t *x : {&bd, &bf}) KOV_free(x);
  KOV_free_sparse(&Ad);
  KOV_free_sparse(&Af);
}

// The setup list: ids keep counting after a release; every refusal comes
// on every process, b untouched.
TEST_F(SparseSolve, SetupsInOneTable) {
  const System s = random_system(40, 3, 51);
  KOV_array_t A = matrix(s);
  const std::vector<double> b0 = sample_rhs(s.n, 0, 7);
  int ids[3] = {};
  for (int &id : ids) {
    KOV_array_t b = rhs(b0, s.n, 0);
    ASSERT_EQ(solve(A, b, 1, &id), 0);
    KOV_free(&b);
  }
  // This and the next check need the three phase 1 calls to run back to back, as ids are expected
  // to be consecutive.
  EXPECT_EQ(ids[1], ids[0] + 1);
  EXPECT_EQ(ids[2], ids[1] + 1);
  EXPECT_EQ(KOV_sparse_solve_free(ids[0]), 0);
  {
    KOV_array_t b = rhs(b0, s.n, 0);
    // One id has just been released, yet the new one must follow the highest issued. A stale id
    // can therefore not come to name a later setup.
    int next = 0;
    ASSERT_EQ(solve(A, b, 1, &next), 0);
    EXPECT_EQ(next, ids[2] + 1);
    EXPECT_EQ(KOV_sparse_solve_free(next), 0);
    KOV_free(&b);
  }
  // Another order, another entry count of the same order, another pattern
  // of the same order and count.
  const System other_order = random_system(41, 3, 51);
  // One more triple raises the entry count whether or not its position is already taken.
  System other_count = s;
  other_count.rows.push_back(0);
  other_count.cols.push_back(s.n - 1);
  other_count.values.push_back(0.5);
  System other_pattern = s;
  // Moves just the first off-diagonal entry, so order and count stay equal and only the pattern
  // differs. The column steps right by one with wrap-around, or by two if one step would land on
  // the diagonal: with n = 40, (5, 39) goes to (5, 0) and (5, 4) goes to (5, 6).
  for (std::size_t k = 0; k < other_pattern.rows.size(); ++k)
    if (other_pattern.rows[k] != other_pattern.cols[k]) {
      other_pattern.cols[k] = (other_pattern.cols[k] + 1) % s.n == other_pattern.rows[k]
                                  ? (other_pattern.cols[k] + 2) % s.n
                                  : (other_pattern.cols[k] + 1) % s.n;
      break;
    }
  KOV_array_t Ao = matrix(other_order), Ac = matrix(other_count), Ap = matrix(other_pattern);
  // A null A marks a case for the release call, which uses only the id and the code; the other
  // fields are then ignored.
  struct Case {
    const char *what;
    KOV_array_t A;
    int n, phase, id, solver, type, pivoting, code;
  };
  const int live = ids[1], freed = ids[0];
  // The rows for solver 1 also fix the order of the checks: a matrix type or pivoting out of range
  // gives the option error, and only valid options get as far as the answer that the solver is not
  // supported.
  const Case cases[] = {
      {"freed twice", nullptr, 0, 0, freed, 0, 0, 0, KOV_ERR_ARG_SETUP},
      {"phase 2 id never issued", A, s.n, 2, 1 << 30, 0, 0, 0, KOV_ERR_ARG_SETUP},
      {"phase 3 freed id", A, s.n, 3, freed, 0, 0, 0, KOV_ERR_ARG_SETUP},
      {"phase 2 another order", Ao, other_order.n, 2, live, 0, 0, 0, KOV_ERR_ARG_SETUP},
      {"phase 2 another count", Ac, s.n, 2, live, 0, 0, 0, KOV_ERR_ARG_SETUP},
      {"phase 3 another count", Ac, s.n, 3, live, 0, 0, 0, KOV_ERR_ARG_SETUP},
      {"phase 3 another pattern", Ap, s.n, 3, live, 0, 0, 0, KOV_ERR_ARG_SETUP},
      {"phase 2 setup of solver 0 asked as 1", A, s.n, 2, live, 1, 0, 0, KOV_ERR_ARG_SETUP},
      {"platform solver absent", A, s.n, 1, 0, 1, 0, 0, KOV_ERR_NOTSUPPORT},
      {"solver 2 phase 1", A, s.n, 1, 0, 2, 0, 0, KOV_ERR_ARG_OP},
      {"solver 2 phase 2", A, s.n, 2, live, 2, 0, 0, KOV_ERR_ARG_OP},
      {"solver 2 phase 3", A, s.n, 3, live, 2, 0, 0, KOV_ERR_ARG_OP},
      {"phase 4", A, s.n, 4, live, 0, 0, 0, KOV_ERR_ARG_OP},
      {"platform matrix type 3", A, s.n, 1, 0, 1, 3, 0, KOV_ERR_ARG_OP},
      {"platform pivoting 2", A, s.n, 1, 0, 1, 0, 2, KOV_ERR_ARG_OP},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    if (!c.A) {
      const int rc = KOV_sparse_solve_free(c.id);
      EXPECT_EQ(rc, c.code);
      EXPECT_TRUE(same_everywhere(rc));
      continue;
    }
    const std::vector<double> bb = sample_rhs(c.n, 0, 8);
    KOV_array_t b = rhs(bb, c.n, 0);
    // The call gets a copy, so a refused call that wrote to the id shows up against the value in
    // the table.
    int id = c.id;
    const int rc = solve(c.A, b, c.phase, &id, c.solver, c.type, c.pivoting);
    EXPECT_EQ(rc, c.code);
    EXPECT_TRUE(same_everywhere(rc));
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(whole_of(b), bb);
    KOV_free(&b);
  }
  // The live setups still solve.
  for (int id : {ids[1], ids[2]}) {
    // These solves come after every refusal, so they show that no refused call damaged a setup it
    // named. Each setup is released here, which leaves none of this test's ids alive.
    KOV_array_t b = rhs(b0, s.n, 0);
    ASSERT_EQ(solve(A, b, 2, &id), 0);
    EXPECT_LT(residual(s, whole_of(b), b0), 1e-12);
    EXPECT_EQ(KOV_sparse_solve_free(id), 0);
    KOV_free(&b);
  }
  for (KOV_array_t *x : {&A, &Ao, &Ac, &Ap}) KOV_free_sparse(x);
}

// A full 4 x 4 pattern: values of rank 1 meet a zero pivot.
System full(double off, double diag) {
  // With off and diag both 1, eliminating the first column leaves 1 - 1 * 1 = 0 everywhere else,
  // so the second pivot is exactly zero. With (1, 6) or (-0.5, 3) the diagonal outweighs the rest
  // of its row, 6 against 3 and 3 against 1.5, and the matrix is regular.
  System s;
  s.n = 4;
  for (int j = 0; j < 4; ++j)
    for (int i = 0; i < 4; ++i) {
      s.rows.push_back(i);
      s.cols.push_back(j);
      s.values.push_back(i == j ? diag : off);
    }
  return s;
}

TEST_F(SparseSolve, ZeroPivotsAndTheRecoveryOfASetup) {
  const System structural = structurally_singular();
  const std::vector<double> b0 = sample_rhs(4, 0, 9);
  // The first run makes the grids the later ones share; the counts are
  // taken after it.
  std::size_t setups = 0, handles = 0;
  for (const System &bad : {structural, structural, full(1.0, 1.0)}) {
    KOV_array_t A = matrix(bad);
    // b0 has four entries, so this works only for matrices of order 4 or less.
    const std::vector<double> bb(b0.begin(), b0.begin() + bad.n);
    KOV_array_t b = rhs(bb, bad.n, 0);
    // A failed phase 1 must not issue an id, so this value has to survive the call.
    int id = -7;
    const int rc = solve(A, b, 1, &id);
    EXPECT_EQ(rc, 1);
    EXPECT_TRUE(same_everywhere(rc));
    EXPECT_EQ(id, -7);
    EXPECT_EQ(whole_of(b), bb);
    KOV_free(&b);
    KOV_free_sparse(&A);
    // A handle count of zero means the baseline has not been taken yet, so it is recorded after
    // the first failure only.
    if (!handles) {
      setups = kov::spsolve::SolveSetups::get().size();
      handles = VRENK_i_handle_live_count();
    }
  }
  // Two more failed factorisations must leave both counts where they were; a setup or handle kept
  // on the failure path would raise them.
  EXPECT_EQ(kov::spsolve::SolveSetups::get().size(), setups);
  EXPECT_EQ(VRENK_i_handle_live_count(), handles);
  // A phase 3 that meets a zero pivot leaves the setup unusable until a
  // phase 3 with good values.
  const System good = full(1.0, 6.0), singular = full(1.0, 1.0), again = full(-0.5, 3.0);
  // All three matrices have the same full pattern, which phase 3 demands; only the values differ.
  KOV_array_t A = matrix(good), S = matrix(singular), G = matrix(again);
  KOV_array_t b = rhs(b0, 4, 0);
  int id = 0;
  ASSERT_EQ(solve(A, b, 1, &id), 0);
  KOV_free(&b);
  b = rhs(b0, 4, 0);
  EXPECT_EQ(solve(S, b, 3, &id), 1);
  KOV_free(&b);
  b = rhs(b0, 4, 0);
  // The code differs from the 1 that the failing factorisation returned and from the code for an
  // unknown id: the setup still exists but has no usable factors.
  const int rc = solve(S, b, 2, &id);
  EXPECT_EQ(rc, KOV_ERR_FACTOR_SING);
  EXPECT_TRUE(same_everywhere(rc));
  EXPECT_EQ(whole_of(b), b0);
  // The same id is used again, so recovery needs no new phase 1. The phase 2 below then confirms
  // that the new factors were kept.
  ASSERT_EQ(solve(G, b, 3, &id), 0);
  EXPECT_LT(residual(again, whole_of(b), b0), 1e-13);
  KOV_free(&b);
  b = rhs(b0, 4, 0);
  ASSERT_EQ(solve(G, b, 2, &id), 0);
  EXPECT_LT(residual(again, whole_of(b), b0), 1e-13);
  EXPECT_EQ(KOV_sparse_solve_free(id), 0);
  KOV_free(&b);
  for (KOV_array_t *x : {&A, &S, &G}) KOV_free_sparse(x);
}

// The package's steps from a coordinate matrix, outside the setup list.
TEST_F(SparseSolve, PackageStepsFromACoordinateMatrix) {
  const System s = random_system(80, 4, 19);
  const std::vector<double> b0 = sample_rhs(s.n, 0, 14);
  KOV_array_t A = matrix(s);
  KOV_array_t b = rhs(b0, s.n, 0);
  // The caller holds this setup itself, so there is no id. It must be released through its
  // address, which also resets the pointer to null.
  void *setup = nullptr;
  ASSERT_EQ(KOV_sp_factor(A, &setup), 0);
  ASSERT_EQ(KOV_sp_solve(setup, b), 0);
  EXPECT_LT(residual(s, whole_of(b), b0), 1e-12);
  EXPECT_EQ(KOV_sp_free_setup(&setup), 0);
  EXPECT_EQ(setup, nullptr);
  KOV_free(&b);
  KOV_free_sparse(&A);
}

// Bad input: the same code on every process, b unchanged.
TEST_F(SparseSolve, ArgumentRefusalsInOneTable) {
  const System s = random_system(30, 3, 61);
  System rect = s;
  KOV_array_t Aint = matrix(s, KOV_SPARSE_COO, KOV_TYPE_INT4);
  KOV_array_t Af = matrix(s, KOV_SPARSE_COO, KOV_TYPE_REAL4);
  KOV_array_t Ad = matrix(s);
  // The triples are those of s; only the declared extent grows, to 32 against 30, so the shape
  // alone is at fault.
  KOV_array_t Ar = matrix(rect, KOV_SPARSE_COO, KOV_TYPE_REAL8, s.n + 2);
  struct Case {
    const char *what;
    KOV_array_t A;
    int rank, n, type, code;
  };
  // Each row is meant to break one rule. The integer case gives b the integer type too, so it is
  // refused for the type itself and not for a mismatch between A and b.
  const Case cases[] = {
      {"integer A", Aint, 1, s.n, KOV_TYPE_INT4, KOV_ERR_ARG_DTYPE},
      {"float A, double b", Af, 1, s.n, KOV_TYPE_REAL8, KOV_ERR_ARG_DTYPE},
      {"rectangular A", Ar, 1, s.n, KOV_TYPE_REAL8, KOV_ERR_ARRNOTSQ},
      {"b of rank 3", Ad, 3, s.n, KOV_TYPE_REAL8, KOV_ERR_ARG_RANK},
      {"b of another extent", Ad, 1, s.n + 1, KOV_TYPE_REAL8, KOV_ERR_ARG_EXTENTS},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Only the first rank entries are read, so the trailing 2s matter just for the case of rank 3.
    int extents[3] = {c.n, 2, 2};
    KOV_array_t b = nullptr;
    ASSERT_EQ(KOV_declare(&b, c.rank, extents, static_cast<KOV_data_type>(c.type), nullptr, KOV_USE_MALLOC), 0);
    movers::fill_index(b);
    // Raw bytes are compared because b is integer in one case and double in the others. Each
    // process checks its own part.
    const std::vector<unsigned char> before = movers::local_bytes(b);
    int id = 0;
    const int rc = solve(c.A, b, 1, &id);
    EXPECT_EQ(rc, c.code);
    EXPECT_TRUE(same_everywhere(rc));
    EXPECT_EQ(movers::local_bytes(b), before);
    KOV_free(&b);
  }
  for (KOV_array_t *x : {&Aint, &Af, &Ad, &Ar}) KOV_free_sparse(x);
}

}  // namespace
