// The global and per-axis 2-norms against the BLAS norms of whole vectors
// made from the same formulas, near the overflow and underflow thresholds
// too, and their refusals.
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "vec_support.h"

extern "C" {
double dnrm2_(const int *n, const double *x, const int *incx);
// Both norms follow the Fortran convention, so even the length and the stride go by address; the
// complex one returns a real double.
double dznrm2_(const int *n, const std::complex<double> *x, const int *incx);
}

namespace {

using namespace vec;
using movers::make_array;
using movers::make_grid;
using movers::Session;
using movers::world_size;

class Norm2 : public Session {};

// The two extents multiply to p for each choice, so the grid uses every process. Choices other
// than 0 and 1 give a truly two-dimensional grid just for 4 processes (2 x 2) and 6 (3 x 2); with
// 5 they fall back to 5 x 1.
std::vector<int> grid2(int p, int which) {
  if (which == 0) return {p, 1};
  if (which == 1) return {1, p};
  if (p == 4) return {2, 2};
  if (p == 6) return {3, 2};
  return {p, 1};
}

// Column j of the (1000, 7) arrays, scaled by `scale`.
double column_value(long i, long j, double scale) { return scale * value<double>(i + 1000 * j, 1) * (j % 2 ? -1 : 1); }

TEST_F(Norm2, ColumnsOfARealArrayAgainstDnrm2) {
  const int p = world_size();
  const int m = 1000, n = 7;
  struct Case {
    int shape;
    std::vector<int> blocks, starts;
    double scale;
  };
  // Each case gives the grid choice, block sizes, starting coordinates and scale. Squaring an
  // entry near 1e200 would give about 1e400, past the double range, and one near 1e-200 would
  // square to zero, so a plain sum of squares fails those cases.
  const Case cases[] = {{0, {64, 7}, {0, 0}, 1.0},   {1, {1000, 2}, {0, 1}, 1.0}, {2, {33, 3}, {1, 1}, 1.0},
                        {2, {100, 1}, {0, 0}, 1e200}, {0, {7, 7}, {1, 0}, 1e-200}, {1, {1000, 1}, {0, 0}, 1e-200}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " scale " << c.scale);
    const std::vector<int> shape = grid2(p, c.shape);
    KOV_pgrid_t grid = make_grid(shape);
    // A starting coordinate of 1 names no process in a grid dimension of extent 1, so it drops to
    // 0 there; on a 4 x 1 grid the starts {1, 1} become {1, 0}.
    std::vector<int> st = {shape[0] > 1 ? c.starts[0] : 0, shape[1] > 1 ? c.starts[1] : 0};
    KOV_array_t a = make_array(grid, {m, n}, KOV_TYPE_REAL8, c.blocks, st);
    fill<double>(a, [&](const long *g) { return column_value(g[0], g[1], c.scale); });
    KOV_array_t r = nullptr;
    int rn = n;
    ASSERT_EQ(KOV_declare(&r, 1, &rn, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
    fill<double>(r, [](const long *) { return -5.0; });  // overwritten, never added to
    // Axis 0 is the one summed away, so the result needs one entry for each of the 7 columns.
    ASSERT_TRUE(everywhere(KOV_2_norm(r, a, 0) == 0));
    std::vector<double> want(n);
    std::vector<double> col(m);
    const int one = 1;
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < m; ++i) col[i] = column_value(i, j, c.scale);
      want[j] = dnrm2_(&m, col.data(), &one);
      // A zero reference would make worst_relative fall back to an absolute difference, where a
      // result near 1e-200 passes whatever its digits, so the reference must be finite and
      // positive.
      ASSERT_TRUE(std::isfinite(want[j]) && want[j] > 0);
    }
    EXPECT_LE(worst_relative<double>(r, [&](const long *g) { return want[g[0]]; }), 1e-14);
    KOV_free(&a);
    KOV_free(&r);
    KOV_free_process_grid(&grid);
  }
}

TEST_F(Norm2, RowsOfComplexAndFloatArrays) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid(grid2(p, 2));
  const int m = 5, n = 37;
  KOV_array_t z = make_array(grid, {m, n}, KOV_TYPE_CMPX16, {2, 5});
  KOV_array_t s = make_array(grid, {m, n}, KOV_TYPE_REAL4, {2, 5});
  fill_value<std::complex<double>>(z, 2);
  fill_value<float>(s, 3);
  KOV_array_t rz = nullptr, rs = nullptr;
  int rm = m;
  // Norms are real even for complex input, so the result for z is REAL8; axis 1 leaves one entry
  // per row, hence extent m.
  ASSERT_EQ(KOV_declare(&rz, 1, &rm, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&rs, 1, &rm, KOV_TYPE_REAL4, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_TRUE(everywhere(KOV_2_norm(rz, z, 1) == 0));
  ASSERT_TRUE(everywhere(KOV_2_norm(rs, s, 1) == 0));
  const int one = 1;
  std::vector<std::complex<double>> row(n);
  EXPECT_LE(worst_relative<double>(rz,
                                   [&](const long *g) {
                                     // The row is rebuilt with the column-major index g[0] + m *
                                     // j, which has to match the numbering used by fill_value:
                                     // element (2, 3) has index 2 + 5 * 3 = 17.
                                     for (long j = 0; j < n; ++j)
                                       row[j] = value<std::complex<double>>(g[0] + m * j, 2);
                                     return dznrm2_(&n, row.data(), &one);
                                   }),
            1e-14);
  EXPECT_LE(worst_relative<float>(rs,
                                  [&](const long *g) {
                                    // Summing in double and rounding once at the end keeps the
                                    // reference error well under the 1e-6 allowed for float.
                                    double sum = 0;
                                    for (long j = 0; j < n; ++j) sum += std::pow(value<float>(g[0] + m * j, 3), 2);
                                    return static_cast<float>(std::sqrt(sum));
                                  }),
            1e-6);
  for (KOV_array_t *x : {&z, &s, &rz, &rs}) KOV_free(x);
  KOV_free_process_grid(&grid);
}

TEST_F(Norm2, GlobalNormOfEveryType) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid({p});
  const int n = 211;
  auto check = [&](auto e, double tol) {
    using E = decltype(e);
    for (int scale_exp : {0, 200, -200}) {
      KOV_array_t a = make_array(grid, {n}, Code<E>::value, {9}, {p > 1 ? 1 : 0});
      // Single-precision types use exponent 0 in all three rounds, since 1e200 does not fit in a
      // float; abs yields the real type of E, so complex<double> is scaled like double.
      const double scale = std::pow(10.0, std::is_same_v<decltype(std::abs(E())), double> ? scale_exp : 0);
      fill<E>(a, [&](const long *g) { return value<E>(g[0], 4) * static_cast<decltype(std::abs(E()))>(scale); });
      long double sum = 0;
      for (long i = 0; i < n; ++i) sum += std::norm(std::complex<long double>(value<E>(i, 4)));
      // The root is taken of the unscaled sum and multiplied by the scale afterwards, so the
      // reference never squares a number near 1e200.
      const double want = std::sqrt(static_cast<double>(sum)) * scale;
      decltype(std::abs(E())) got = 0;
      ASSERT_TRUE(everywhere(KOV_gbl_2_norm(&got, a) == 0));
      EXPECT_TRUE(everywhere(std::isfinite(got) && std::fabs(got - want) <= tol * want)) << got << " vs " << want;
      KOV_free(&a);
    }
  };
  check(float{}, 1e-6);
  check(double{}, 1e-14);
  check(std::complex<float>{}, 1e-6);
  check(std::complex<double>{}, 1e-14);
  KOV_free_process_grid(&grid);
}

TEST_F(Norm2, Refusals) {
  const int p = world_size();
  KOV_pgrid_t grid = make_grid(grid2(p, 2));
  KOV_pgrid_t line = make_grid({p});
  // Reducing axis 0 of this 6 x 5 matrix leaves 5 entries and axis 1 leaves 6, so v and r4 have
  // the right length for axis 1 and r5 does not.
  KOV_array_t a = make_array(grid, {6, 5}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t v = make_array(line, {6}, KOV_TYPE_REAL8, {2});
  KOV_array_t iv = make_array(line, {6}, KOV_TYPE_INT4, {2});
  KOV_array_t r4 = make_array(line, {6}, KOV_TYPE_REAL4, {2});
  KOV_array_t r5 = make_array(line, {5}, KOV_TYPE_REAL8, {2});
  fill_value<double>(a, 1);
  fill_value<double>(v, 1);
  EXPECT_TRUE(everywhere(KOV_2_norm(v, v, 0) == KOV_ERR_ARG_RANK));
  EXPECT_TRUE(everywhere(KOV_2_norm(a, a, 0) == KOV_ERR_MATCH_RANK));
  EXPECT_TRUE(everywhere(KOV_2_norm(v, a, 2) == KOV_ERR_ARG_AXISNUM));
  EXPECT_TRUE(everywhere(KOV_2_norm(r4, a, 1) == KOV_ERR_MATCH_DTYPE));
  EXPECT_TRUE(everywhere(KOV_2_norm(r5, a, 1) == KOV_ERR_MATCH_EXTENTS));
  // The sentinel shows that a refused call leaves the output alone; 3.25 is exact in binary, so
  // plain equality is enough.
  double held = 3.25;
  EXPECT_TRUE(everywhere(KOV_gbl_2_norm(&held, iv) == KOV_ERR_ARG_DTYPE));
  EXPECT_EQ(held, 3.25);
  EXPECT_TRUE(everywhere(KOV_gbl_2_norm(&held, a) == KOV_ERR_ARG_RANK));
  EXPECT_EQ(held, 3.25);
  for (KOV_array_t *x : {&a, &v, &iv, &r4, &r5}) KOV_free(x);
  KOV_free_process_grid(&grid);
  KOV_free_process_grid(&line);
}

}  // namespace
