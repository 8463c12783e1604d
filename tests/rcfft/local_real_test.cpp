// The one-process real transforms of rank 1 to 3, both precisions: the
// worked small cases exactly, then a table of shapes (random and edge
// shapes) with every packed slot against FFTW's r2c transform of the same
// data (extents reversed, since FFTW is row-major), the inverse of the
// forward (the element count times the data), and a second run on the same
// tables to catch state left behind.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "rcfft_reference.h"

namespace {

using rcfftest::Members;
using rcfftest::Shape;

template <class R>
class LocalReal : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LocalReal, Precisions);

// Forward transform of x in place with fresh tables, optionally followed
// by the inverse; returns what the entries left.
template <class R>
struct Transform {
  explicit Transform(const Shape &s) : shape(s), tables(s) {}
  void forward(std::vector<R> &x) { tables.run(x.data(), true); }
  void inverse(std::vector<R> &x) { tables.run(x.data(), false); }
  Shape shape;
  rcfftest::RealTables<R> tables;
};

TYPED_TEST(LocalReal, WorkedCases) {
  using R = TypeParam;
  {
    std::vector<R> x{1, 2, 3, 4};
    Transform<R> t(Shape{4});
    t.forward(x);
    EXPECT_EQ(x, (std::vector<R>{10, -2, -2, 2}));
    t.inverse(x);
    EXPECT_EQ(x, (std::vector<R>{4, 8, 12, 16}));
  }
  {
    const R a = 3, b = 5;
    std::vector<R> x{a, b};
    Transform<R>(Shape{2}).forward(x);
    EXPECT_EQ(x, (std::vector<R>{a + b, a - b}));
  }
  {
    const R a = 1, b = 2, c = 4, d = 8;
    std::vector<R> x{a, b, c, d};
    Transform<R>(Shape{2, 2}).forward(x);
    EXPECT_EQ(x, (std::vector<R>{a + b + c + d, a + b - c - d, a - b + c - d, a - b - c + d}));
  }
  {
    // 2 x 2 x 2: X(0,0,0), X(0,0,1), X(1,0,0), X(1,0,1), X(0,1,0), X(0,1,1),
    // X(1,1,0), X(1,1,1), each the signed sum of the eight values.
    std::vector<R> x{1, 2, 4, 8, 16, 32, 64, 128};
    const std::vector<R> in = x;
    Transform<R>(Shape{2, 2, 2}).forward(x);
    const int order[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}, {1, 0, 1},
                             {0, 1, 0}, {0, 1, 1}, {1, 1, 0}, {1, 1, 1}};
    for (int s = 0; s < 8; ++s) {
      R want = 0;
      for (int j = 0; j < 8; ++j) {
        const int bits = (order[s][0] & j) ^ (order[s][1] & (j >> 1)) ^ (order[s][2] & (j >> 2));
        want += (bits & 1) ? -in[j] : in[j];
      }
      EXPECT_EQ(x[s], want) << "slot " << s;
    }
  }
}

const Shape kShapes[] = {{2},       {4},       {6},       {64},         {1000},       {2, 2},
                         {32, 24},  {2, 6},    {6, 2},    {2, 2, 2},    {16, 8, 10},  {4, 4, 2},
                         {2, 6, 4}, {6, 2, 4}, {8, 6, 2}, {10, 12, 14}, {2, 2, 6}};

TYPED_TEST(LocalReal, EverySlotAgainstFftw) {
  using R = TypeParam;
  for (const Shape &s : kShapes) {
    SCOPED_TRACE(s.text());
    Transform<R> t(s);
    for (int run = 0; run < 2; ++run) {
      const std::vector<R> in = rcfftest::random_reals<R>(s.count(), 7 + run);
      std::vector<R> x = in;
      t.forward(x);
      const std::vector<double> want = rcfftest::packed_reference(s, in);
      EXPECT_LT(rcfftest::relative_error(x, want), Members<R>::tol);
      t.inverse(x);
      std::vector<double> scaled(in.begin(), in.end());
      for (double &v : scaled) v *= static_cast<double>(s.count());
      EXPECT_LT(rcfftest::relative_error(x, scaled), Members<R>::tol);
    }
  }
}

// Through the by-address kernels and the passes directly: the rank-2
// forward is the axis-0 stage then the row pass, so running the rank-3
// line pass on the 2-D results of each plane must match the 3-D forward.
TYPED_TEST(LocalReal, PassesComposeTheTransforms) {
  using R = TypeParam;
  using C = typename Members<R>::C;
  const Shape s{8, 6, 4};
  const std::vector<R> in = rcfftest::random_reals<R>(s.count(), 3);
  std::vector<R> whole = in, planes = in;
  rcfftest::RealTables<R> t3(s);
  t3.run(whole.data(), true);
  rcfftest::RealTables<R> t2(Shape{8, 6});
  for (int p = 0; p < 4; ++p) t2.run(planes.data() + 48 * p, true);
  int m = 4, n1 = 6, n2 = 4, dir = -1;
  Members<R>::bfft3(reinterpret_cast<C *>(planes.data()), &m, &n1, &n2, t3.slot[2], t3.slot[3], t3.slot[4],
                    &dir);
  EXPECT_EQ(whole, planes);
  dir = 1;
  Members<R>::bfft3(reinterpret_cast<C *>(planes.data()), &m, &n1, &n2, t3.slot[2], t3.slot[3], t3.slot[4],
                    &dir);
  for (int p = 0; p < 4; ++p) t2.run(planes.data() + 48 * p, false);
  std::vector<double> scaled(in.begin(), in.end());
  for (double &v : scaled) v *= 8.0 * 6 * 4;
  EXPECT_LT(rcfftest::relative_error(planes, scaled), Members<R>::tol);
}

}  // namespace
