// The entry: its checks in one table (code, the same on every process, D
// and V untouched), the instance loop against one call per instance, and
// the code of an exhausted iteration count.
#include <gtest/gtest.h>

#include <string>

#include "eigen_support.h"
#include "test_support.h"

namespace {

using namespace eig;

class Entry : public movers::Session {};

constexpr double kSentinel = 7;

struct Fixture {
  KOV_array_t A = nullptr, V = nullptr, D = nullptr;
  bool sparse_a = false;
  ~Fixture() {
    if (A) sparse_a ? KOV_free_sparse(&A) : KOV_free(&A);
    if (V) KOV_free(&V);
    if (D) KOV_free(&D);
  }
};

struct CheckCase {
  const char *what;
  std::vector<int> a, v, d;  // extents (a empty: a sparse 10 x 10; {-1}: a grid handle)
  int v_type, kind, nev, ncv;
  int axes[5];
  int code;
};

TEST_F(Entry, Checks) {
  const int RI = KOV_TYPE_INT4, R8 = KOV_TYPE_REAL8;
  const std::vector<CheckCase> cases = {
      {"V of rank 1", {10, 10}, {10}, {5}, R8, KOV_EIGEN_SYM, 2, 4, {0, 1, 0, 1, 0}, KOV_ERR_ARG_RANK},
      {"V of rank 1 with kind 3", {10, 10}, {10}, {5}, R8, 3, 2, 4, {0, 1, 0, 1, 0}, KOV_ERR_ARG_RANK},
      {"SYM ncv = 2 nev - 1", {10, 10}, {10, 3}, {3}, R8, KOV_EIGEN_SYM, 3, 5, {0, 1, 0, 1, 0}, KOV_ERR_PARAM_INVALID},
      {"SYM ncv = n + 1", {10, 10}, {10, 3}, {3}, R8, KOV_EIGEN_SYM, 3, 11, {0, 1, 0, 1, 0}, KOV_ERR_PARAM_INVALID},
      {"SYM nev 6 of 10", {10, 10}, {10, 6}, {6}, R8, KOV_EIGEN_SYM, 6, 10, {0, 1, 0, 1, 0}, KOV_ERR_PARAM_INVALID},
      {"GEN with 12 x 10", {12, 10}, {12, 2}, {2, 2}, R8, KOV_EIGEN_GEN, 2, 5, {0, 1, 0, 1, 0}, KOV_ERR_PARAM_INVALID},
      {"kind 3", {10, 10}, {10, 2}, {2}, R8, 3, 2, 4, {0, 1, 0, 1, 0}, KOV_ERR_EIGITER_MATCOD},
      {"integer V", {10, 10}, {10, 2}, {2}, RI, KOV_EIGEN_SYM, 2, 4, {0, 1, 0, 1, 0}, KOV_ERR_PARAM_INVALID},
      {"grid as A", {-1}, {10, 2}, {2}, R8, KOV_EIGEN_SYM, 2, 4, {0, 1, 0, 1, 0}, KOV_ERR_PARAM_INVALID},
      {"A's row axis above its column axis", {10, 10, 2}, {10, 2, 2}, {2, 2}, R8, KOV_EIGEN_SYM, 2, 4, {1, 0, 0, 1, 0},
       KOV_ERR_ARG_AXISNUM},
      {"V's row axis equal to its column axis", {10, 10, 2}, {10, 2, 2}, {2, 2}, R8, KOV_EIGEN_SYM, 2, 4,
       {0, 1, 0, 0, 0}, KOV_ERR_ARG_AXISNUM},
      {"sparse A with V of rank 3", {}, {10, 2, 2}, {2, 2}, R8, KOV_EIGEN_SYM, 2, 4, {0, 1, 0, 1, 0}, KOV_ERR_ARG_RANK},
      {"V's column axis outside its rank", {10, 10, 2}, {10, 2, 2}, {2, 2}, R8, KOV_EIGEN_SYM, 2, 4, {0, 1, 0, 3, 0},
       KOV_ERR_ARG_AXISNUM},
      {"D's axis outside its rank", {10, 10, 2}, {10, 2, 2}, {2, 2}, R8, KOV_EIGEN_SYM, 2, 4, {0, 1, 0, 1, 2},
       KOV_ERR_ARG_AXISNUM},
      {"unequal instance counts", {10, 10, 2}, {10, 2, 3}, {2, 3}, R8, KOV_EIGEN_SYM, 2, 4, {0, 1, 0, 1, 0},
       KOV_ERR_MATCH_EXTENTS},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    KOV_pgrid_t grid = nullptr;
    if (c.a.empty()) {
      f.A = sparse_of(laplacian(10));
      f.sparse_a = true;
    } else if (c.a[0] == -1) {
      grid = movers::make_grid({world_size()});
    } else {
      f.A = filled<double>(c.a, 1.0);
    }
    if (c.v_type == KOV_TYPE_INT4)
      f.V = filled<int>(c.v, 7);
    else
      f.V = filled<double>(c.v, kSentinel);
    f.D = filled<double>(c.d, kSentinel);
    double tol = 0;
    const int code = KOV_eigen_iter(grid ? grid : f.A, c.nev, c.ncv, static_cast<KOV_eigen_iter_type>(c.kind), "LA",
                                    f.V, f.D, 100, &tol, c.axes[0], c.axes[1], c.axes[2], c.axes[3], c.axes[4]);
    EXPECT_EQ(code, c.code);
    EXPECT_TRUE(agreed(code));
    for (double x : gather<double>(f.D)) EXPECT_EQ(x, kSentinel);
    if (c.v_type != KOV_TYPE_INT4) {
      for (double x : gather<double>(f.V)) EXPECT_EQ(x, kSentinel);
    }
    if (grid) KOV_free_process_grid(&grid);
  }
}

// The refusals' reports at a non-zero safety level: a position where the
// check names one, none for an unknown kind.
TEST_F(Entry, ReportsNameThePositionOrNone) {
  struct Report {
    int kind, v_rank;
    const char *text;
  };
  for (const Report r : {Report{3, 2, "error = KOV_ERR_EIGITER_MATCOD\n"},
                         Report{KOV_EIGEN_SYM, 1, "error = KOV_ERR_ARG_RANK for arguments 6\n"}}) {
    Fixture f;
    f.A = filled<double>({10, 10}, 1.0);
    f.V = r.v_rank == 2 ? filled<double>({10, 2}, kSentinel) : filled<double>({10}, kSentinel);
    f.D = filled<double>({2}, kSentinel);
    double tol = 0;
    ASSERT_EQ(KOV_set_safety(2), 0);
    std::string text;
    {
      kovtest::Capture err(2);
      KOV_eigen_iter(f.A, 2, 4, static_cast<KOV_eigen_iter_type>(r.kind), "LA", f.V, f.D, 10, &tol, 0, 1, 0, 1, 0);
      text = err.text();
    }
    ASSERT_EQ(KOV_set_safety(0), 0);
    const std::string want = "KOV error: KOV_eigen_iter (process " + std::to_string(world_rank()) + "), " + r.text;
    EXPECT_EQ(text, want);
  }
}

// ncv between 2 nev and n passes at its limits: n = 10, nev = 5, ncv = 10;
// and GEN with a 10 x 12 A passes the shape check.
TEST_F(Entry, ChecksPassAtTheirLimits) {
  {
    Fixture f;
    const Matrix<double> L = laplacian(10);
    f.A = dense_of(L);
    f.V = filled<double>({10, 5}, kSentinel);
    f.D = filled<double>({5}, kSentinel);
    double tol = 0;
    EXPECT_EQ(KOV_eigen_iter(f.A, 5, 10, KOV_EIGEN_SYM, "LA", f.V, f.D, 300, &tol, 5, 5, 5, 5, 5), 0);
    std::vector<double> got = gather<double>(f.D), want = sym_values(L);
    std::sort(got.begin(), got.end());
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(got[i], want[5 + i], 1e-10);
  }
  {
    Fixture f;
    f.A = filled<double>({10, 12}, 1.0);
    f.V = filled<double>({10, 2}, kSentinel);
    f.D = filled<double>({2, 2}, kSentinel);
    double tol = 0;
    const int code = KOV_eigen_iter(f.A, 2, 5, KOV_EIGEN_GEN, "LM", f.V, f.D, 2, &tol, 0, 1, 0, 1, 0);
    EXPECT_NE(code, KOV_ERR_PARAM_INVALID);
    EXPECT_TRUE(agreed(code));
  }
}

// A rank-3 operand of three instances along its last axis (instance j the
// Laplacian times j + 1) equals three rank-2 calls, each instance's values
// landing in D's column j and D's entries beyond nev untouched. The instance axis comes first in V and D, so
// that the operands' named axes differ in place.
TEST_F(Entry, InstanceLoopEqualsOneCallPerInstance) {
  const int n = 30, nev = 3, ncv = 10, k = 3;
  const Matrix<double> L = laplacian(n);
  Fixture f;
  f.A = dense_array<double>({n, n, k}, [&](const long *g) { return (g[2] + 1) * L.at(int(g[0]), int(g[1])); });
  f.V = filled<double>({k, n, nev}, kSentinel);
  f.D = filled<double>({k, nev + 1}, kSentinel);  // one entry more per instance than nev
  double tol = 0;
  ASSERT_EQ(KOV_eigen_iter(f.A, nev, ncv, KOV_EIGEN_SYM, "LA", f.V, f.D, 300, &tol, 0, 1, 1, 2, 1), 0);
  const std::vector<double> d = gather<double>(f.D), v = gather<double>(f.V);
  for (int j = 0; j < k; ++j) {
    EXPECT_EQ(d[j + k * nev], kSentinel) << "D beyond nev, instance " << j;
    Fixture one;
    Matrix<double> Aj = L;
    for (double &x : Aj.a) x *= j + 1;
    one.A = dense_of(Aj);
    one.V = filled<double>({n, nev}, kSentinel);
    one.D = filled<double>({nev}, kSentinel);
    ASSERT_EQ(KOV_eigen_iter(one.A, nev, ncv, KOV_EIGEN_SYM, "LA", one.V, one.D, 300, &tol, 0, 1, 0, 1, 0), 0);
    const std::vector<double> dj = gather<double>(one.D), vj = gather<double>(one.V);
    for (int i = 0; i < nev; ++i) {
      EXPECT_NEAR(d[j + k * i], dj[i], 1e-12 * (j + 1)) << j << " " << i;
      for (int r = 0; r < n; ++r) EXPECT_NEAR(v[j + k * (r + n * i)], vj[r + n * i], 1e-10);
    }
  }
}

// One restart is too few: 109, with D holding the approximations.
TEST_F(Entry, ExhaustedIterationsKeepApproximations) {
  const Matrix<double> L = laplacian(200);
  Fixture f;
  f.A = sparse_of(L);
  f.sparse_a = true;
  f.V = filled<double>({200, 4}, kSentinel);
  f.D = filled<double>({4}, kSentinel);
  double tol = 1e-14;
  const int code = KOV_eigen_iter(f.A, 4, 9, KOV_EIGEN_SYM, "SM", f.V, f.D, 1, &tol, 0, 1, 0, 1, 0);
  EXPECT_EQ(code, KOV_ERR_MAXITER);
  EXPECT_TRUE(agreed(code));
  for (double x : gather<double>(f.D)) {
    EXPECT_NE(x, kSentinel);
    EXPECT_TRUE(std::isfinite(x));
  }
}

// A diagonal operator with three distinct values, the largest simple:
// three Lanczos steps span an invariant subspace that holds the values 2
// and 3, so with "SA", nev 2 and ncv 4 both shifts ARPACK could apply have
// zero Ritz estimates while the second wanted value (from the fourth,
// unconverged basis vector) is not yet found: no shift can be applied,
// 314.
TEST_F(Entry, NoApplicableShifts) {
  const int n = 12;
  Matrix<double> A(n, n);
  for (int i = 0; i < n; ++i) A.at(i, i) = i < 5 ? 1 : i < n - 1 ? 2 : 3;
  for (const bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse" : "dense");
    Fixture f;
    f.A = sparse ? sparse_of(A) : dense_of(A);
    f.sparse_a = sparse;
    f.V = filled<double>({n, 2}, kSentinel);
    f.D = filled<double>({2}, kSentinel);
    double tol = 1e-12;
    const int code = KOV_eigen_iter(f.A, 2, 4, KOV_EIGEN_SYM, "SA", f.V, f.D, 50, &tol, 0, 1, 0, 1, 0);
    EXPECT_EQ(code, KOV_ERR_EIGITER_NOSHF);
    EXPECT_TRUE(agreed(code));
  }
}

}  // namespace
