// The one-process complex transforms of rank 1 to 3 and the expansion of
// packed real spectra, both precisions: forward and backward against
// FFTW's complex DFT for extents of every parity (1 included), backward
// after forward (the element count times the data), the worked expansions
// exactly, and the expansion of the packed forward result against FFTW's
// full DFT of the real data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "rcfft_reference.h"

namespace {

using rcfftest::cd;
using rcfftest::Members;
using rcfftest::Shape;

template <class R>
class LocalComplex : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(LocalComplex, Precisions);

// The tables of the complex transforms of a shape, made by the set-ups.
template <class R>
struct ComplexTables {
  using M = Members<R>;
  using C = typename M::C;
  explicit ComplexTables(const Shape &s) : shape(s) {
    if (s.rank() == 1) M::fft1d_i(&slot[0], s.n[0]);
    if (s.rank() == 2) M::fft2d_i(&slot[0], &slot[1], &slot[3], s.n[0], s.n[1]);
    if (s.rank() == 3) M::fft3d_i(&slot[0], &slot[1], &slot[2], &slot[3], s.n[0], s.n[1], s.n[2]);
  }
  ~ComplexTables() {
    for (C *p : slot) std::free(p);
  }
  ComplexTables(const ComplexTables &) = delete;
  ComplexTables &operator=(const ComplexTables &) = delete;
  void run(C *x, bool forward) {
    const auto &n = shape.n;
    if (shape.rank() == 1) (forward ? M::fft1df : M::fft1db)(n[0], x, slot[0]);
    if (shape.rank() == 2) (forward ? M::fft2df : M::fft2db)(x, n[0], n[1], slot[0], slot[1], slot[3]);
    if (shape.rank() == 3)
      (forward ? M::fft3df : M::fft3db)(x, n[0], n[1], n[2], slot[0], slot[1], slot[2], slot[3]);
  }
  Shape shape;
  C *slot[4] = {};
};

template <class C>
double error(const std::vector<C> &got, const std::vector<cd> &want) {
  double err = 0, scale = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    err = std::max(err, std::abs(cd(got[i].real, got[i].imag) - want[i]));
    scale = std::max(scale, std::abs(want[i]));
  }
  return err / std::max(scale, 1e-300);
}

const Shape kComplexShapes[] = {{1},    {7},    {12},      {3, 5},    {1, 7},    {6, 1},
                                {4, 6}, {9, 8}, {5, 1, 3}, {2, 3, 4}, {3, 4, 5}, {1, 1, 6}};

TYPED_TEST(LocalComplex, TransformsAgainstFftw) {
  using R = TypeParam;
  using C = typename Members<R>::C;
  for (const Shape &s : kComplexShapes) {
    SCOPED_TRACE(s.text());
    ComplexTables<R> t(s);
    const std::vector<R> re = rcfftest::random_reals<R>(s.count(), 1), im = rcfftest::random_reals<R>(s.count(), 2);
    std::vector<C> x(s.count());
    std::vector<cd> in(s.count());
    for (long i = 0; i < s.count(); ++i) {
      x[i] = C{re[i], im[i]};
      in[i] = cd(re[i], im[i]);
    }
    for (bool forward : {true, false}) {
      std::vector<C> y = x;
      t.run(y.data(), forward);
      EXPECT_LT(error(y, rcfftest::full_dft(s, in, forward ? FFTW_FORWARD : FFTW_BACKWARD)), Members<R>::tol);
      if (forward) {
        t.run(y.data(), false);
        std::vector<cd> scaled = in;
        for (cd &v : scaled) v *= static_cast<double>(s.count());
        EXPECT_LT(error(y, scaled), Members<R>::tol);
      }
    }
  }
}

TYPED_TEST(LocalComplex, WorkedExpansions) {
  using R = TypeParam;
  using M = Members<R>;
  using C = typename M::C;
  const R packed[4] = {10, -2, -2, 2};
  std::vector<C> full(4, C{9, 9});
  M::hc1d(packed, full.data(), 4);
  const R want[4][2] = {{10, 0}, {-2, 2}, {-2, 0}, {-2, -2}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(full[k].real, want[k][0]) << k;
    EXPECT_EQ(full[k].imag, want[k][1]) << k;
  }
  // 2 x 2: [X(0,0), X(0,1), X(1,0), X(1,1)] becomes X in storage order.
  const R p2[4] = {1, 2, 3, 4};
  std::vector<C> f2(4, C{9, 9});
  M::hc2d(p2, f2.data(), 2, 2);
  const R w2[4] = {1, 3, 2, 4};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(f2[k].real, w2[k]) << k;
    EXPECT_EQ(f2[k].imag, 0) << k;
  }
}

TYPED_TEST(LocalComplex, ExpansionEqualsFullDft) {
  using R = TypeParam;
  using M = Members<R>;
  using C = typename M::C;
  const Shape shapes[] = {{2}, {16}, {2, 2}, {6, 4}, {2, 6}, {8, 2}, {2, 2, 2}, {4, 6, 8}, {2, 4, 2}, {6, 2, 4}};
  for (const Shape &s : shapes) {
    SCOPED_TRACE(s.text());
    const std::vector<R> in = rcfftest::random_reals<R>(s.count(), 5);
    std::vector<R> x = in;
    rcfftest::RealTables<R>(s).run(x.data(), true);
    std::vector<C> full(s.count(), C{9, 9});
    if (s.rank() == 1) M::hc1d(x.data(), full.data(), s.n[0]);
    if (s.rank() == 2) M::hc2d(x.data(), full.data(), s.n[0], s.n[1]);
    if (s.rank() == 3) M::hc3d(x.data(), full.data(), s.n[0], s.n[1], s.n[2]);
    const std::vector<cd> want = rcfftest::full_dft(s, std::vector<cd>(in.begin(), in.end()), FFTW_FORWARD);
    EXPECT_LT(error(full, want), M::tol);
  }
}

}  // namespace

namespace {

// Every slot of a set-up is allocated; a work vector of a shape whose
// extents are all zero has no size and stays null, the tables do not.
TYPED_TEST(LocalComplex, SetupsOfEmptyShapes) {
  using R = TypeParam;
  using M = Members<R>;
  using C = typename M::C;
  C *s[5] = {};
  M::fft3drh_i(&s[0], &s[1], &s[2], &s[3], &s[4], 0, 0, 0);
  EXPECT_TRUE(s[0] && s[1] && s[2]);
  EXPECT_EQ(s[3], nullptr);
  EXPECT_EQ(s[4], nullptr);
  for (C *&p : s) std::free(std::exchange(p, nullptr));
  M::fft2drh_i(&s[0], &s[1], &s[2], &s[3], 0, 4);
  EXPECT_TRUE(s[0] && s[1] && s[2] && s[3]);
  for (C *&p : s) std::free(std::exchange(p, nullptr));
}

}  // namespace
