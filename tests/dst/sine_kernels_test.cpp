// The one-process sine kernels in both precisions: lines of every length
// in a table and a slab against FFTW's RODFT00, the worked small lines,
// the transform applied twice, odd lengths left alone, and each table
// serving a second transform unchanged.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sine_reference.h"
#include "vrenk_dst_kernels.h"

namespace {

using dsttest::relative_error;
using dsttest::sine_reference;
using dsttest::tolerance;
using dsttest::value_at;

template <class R>
class SineKernels : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SineKernels, Precisions);

template <class R>
std::vector<R> table_for(int n) {
  std::vector<R> w(static_cast<size_t>(kov::dst::table_elements(n)), R(-7));
  kov::dst::Kernels<R>::table(&n, w.data());
  return w;
}

template <class R>
std::vector<R> filled(long long count, long long offset = 0) {
  std::vector<R> x(static_cast<size_t>(count));
  for (long long g = 0; g < count; ++g) x[g] = static_cast<R>(value_at(g + offset));
  return x;
}

template <class R>
std::vector<double> widened(const std::vector<R> &x) {
  return std::vector<double>(x.begin(), x.end());
}

TYPED_TEST(SineKernels, WorkedLines) {
  using R = TypeParam;
  using K = kov::dst::Kernels<R>;
  {
    int n = 4;
    auto w = table_for<R>(n);
    std::vector<R> x{9, 1, 0, 0};
    K::line(&n, x.data(), w.data());
    const double want[] = {0, 0.7071068, 1, 0.7071068};
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(x[k], want[k], 1e-6) << k;
    EXPECT_EQ(x[0], R(0));
  }
  {
    int n = 2;
    auto w = table_for<R>(n);
    std::vector<R> x{R(3.5), R(-2.25)};
    K::line(&n, x.data(), w.data());
    EXPECT_EQ(x[0], R(0));
    EXPECT_NEAR(x[1], -2.25, 1e-6);
  }
}

TYPED_TEST(SineKernels, LinesAgainstFftw) {
  using R = TypeParam;
  using K = kov::dst::Kernels<R>;
  for (int n : {2, 4, 6, 16, 30, 1024}) {
    auto w = table_for<R>(n);
    for (int run = 0; run < 2; ++run) {  // the second run on the same table
      auto x = filled<R>(n, 11 * run);
      const auto want = sine_reference(widened(x), {n});
      K::line(&n, x.data(), w.data());
      EXPECT_EQ(x[0], R(0)) << n;
      EXPECT_LT(relative_error(x.data(), want), tolerance<R>()) << "n " << n << " run " << run;
    }
  }
}

TYPED_TEST(SineKernels, TwiceScalesByHalfTheLength) {
  using R = TypeParam;
  using K = kov::dst::Kernels<R>;
  for (int n : {4, 16, 64}) {
    auto w = table_for<R>(n);
    const auto in = filled<R>(n);
    auto x = in;
    K::line(&n, x.data(), w.data());
    K::line(&n, x.data(), w.data());
    EXPECT_EQ(x[0], R(0));
    std::vector<double> want(n, 0.0);
    for (int k = 1; k < n; ++k) want[k] = 0.5 * n * in[k];
    EXPECT_LT(relative_error(x.data(), want), 4 * tolerance<R>()) << n;
  }
}

TYPED_TEST(SineKernels, OddLengthsChangeNothing) {
  using R = TypeParam;
  using K = kov::dst::Kernels<R>;
  for (int n : {1, 3, 15}) {
    std::vector<R> w(static_cast<size_t>(kov::dst::table_elements(n)), R(-7));
    K::table(&n, w.data());
    for (R v : w) ASSERT_EQ(v, R(-7)) << n;
    auto x = filled<R>(n);
    const auto in = x;
    K::line(&n, x.data(), w.data());
    EXPECT_EQ(x, in) << n;
  }
}

TYPED_TEST(SineKernels, SlabAgainstFftw) {
  using R = TypeParam;
  using K = kov::dst::Kernels<R>;
  const int shapes[][2] = {{16, 8}, {2, 6}, {12, 2}, {10, 24}};
  for (const auto &s : shapes) {
    int p = s[0], q = s[1];
    auto w1 = table_for<R>(p), w2 = table_for<R>(q);
    std::vector<R> work(static_cast<size_t>(p) * q);
    for (int run = 0; run < 2; ++run) {
      auto a = filled<R>(static_cast<long long>(p) * q, 5 * run);
      const auto want = sine_reference(widened(a), {p, q});
      K::slab(&p, &q, a.data(), work.data(), w1.data(), w2.data());
      for (int j = 0; j < q; ++j) EXPECT_EQ(a[static_cast<size_t>(j) * p], R(0));
      for (int i = 0; i < p; ++i) EXPECT_EQ(a[i], R(0));
      EXPECT_LT(relative_error(a.data(), want), tolerance<R>()) << p << "x" << q;
    }
  }
}

}  // namespace
