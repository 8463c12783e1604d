// The packing kernels, both precisions: the split of the transform of two
// real sequences into their packed spectra (against FFTW's r2c of each),
// the merge after the split returning the input exactly, and the column
// pairing with the column-by-column split giving the packed spectrum of
// every real column, an odd last column left alone.
#include <gtest/gtest.h>

#include <vector>

#include "rcfft_reference.h"

namespace {

using rcfftest::cd;
using rcfftest::Members;

template <class R>
class Packing : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(Packing, Precisions);

// The rank-1 packed spectra of the m real columns of n elements of x,
// one after the other, from FFTW.
template <class R>
std::vector<double> packed_columns(const std::vector<R> &x, int n, int m) {
  std::vector<double> out;
  for (int i = 0; i < m; ++i) {
    const std::vector<R> col(x.begin() + i * n, x.begin() + (i + 1) * n);
    const std::vector<double> p = rcfftest::packed_reference(rcfftest::Shape{n}, col);
    out.insert(out.end(), p.begin(), p.end());
  }
  return out;
}

template <class C>
std::vector<double> reals_of(const std::vector<C> &z, std::size_t count) {
  std::vector<double> r;
  for (std::size_t i = 0; i < count / 2; ++i) {
    r.push_back(z[i].real);
    r.push_back(z[i].imag);
  }
  return r;
}

TYPED_TEST(Packing, SplitGivesBothPackedSpectra) {
  using R = TypeParam;
  using M = Members<R>;
  using C = typename M::C;
  for (int n : {2, 4, 8, 30, 256}) {
    SCOPED_TRACE(n);
    const std::vector<R> ab = rcfftest::random_reals<R>(2 * n, n);  // a, then b
    std::vector<cd> zin(n);
    for (int k = 0; k < n; ++k) zin[k] = cd(ab[k], ab[n + k]);
    const std::vector<cd> zd = rcfftest::full_dft(rcfftest::Shape{n}, zin, FFTW_FORWARD);
    std::vector<C> z(n), out(n);
    for (int k = 0; k < n; ++k) z[k] = C{static_cast<R>(zd[k].real()), static_cast<R>(zd[k].imag())};
    M::c2r(&n, z.data(), out.data());
    EXPECT_LT(rcfftest::relative_error(reals_of(out, 2 * n), packed_columns(ab, n, 2)), M::tol);
  }
}

TYPED_TEST(Packing, MergeUndoesSplitExactly) {
  using R = TypeParam;
  using M = Members<R>;
  using C = typename M::C;
  for (int n : {2, 8}) {
    std::vector<C> z(n), split(n), back(n, C{-7, -7});
    for (int k = 0; k < n; ++k) z[k] = C{static_cast<R>(3 * k - 5), static_cast<R>(11 - 2 * k * k)};
    M::c2r(&n, z.data(), split.data());
    M::c2r2(split.data(), back.data(), &n);
    for (int k = 0; k < n; ++k) {
      EXPECT_EQ(back[k].real, z[k].real) << n << " " << k;
      EXPECT_EQ(back[k].imag, z[k].imag) << n << " " << k;
    }
  }
  // n = 2: the two slots are (Re z0, Re z1) and (Im z0, Im z1).
  int two = 2;
  const C z2[2] = {C{1, 2}, C{3, 4}};
  C out2[3] = {C{9, 9}, C{9, 9}, C{9, 9}};
  M::c2r(&two, z2, out2);
  EXPECT_EQ(out2[0].real, 1);
  EXPECT_EQ(out2[0].imag, 3);
  EXPECT_EQ(out2[1].real, 2);
  EXPECT_EQ(out2[1].imag, 4);
  EXPECT_EQ(out2[2].real, 9);
}

TYPED_TEST(Packing, PairTransformReshuffle) {
  using R = TypeParam;
  using M = Members<R>;
  using C = typename M::C;
  for (int m : {2, 6, 5}) {
    const int n = 12;
    SCOPED_TRACE(m);
    const std::vector<R> x = rcfftest::random_reals<R>(n * m, m);
    const C fill{-3, -3};
    std::vector<C> w(n * (m / 2) + n, fill), dst(n * (m / 2) + n, fill);
    M::bstride2(x.data(), w.data(), &n, &m);
    for (int i = 0; i < m / 2; ++i) {
      std::vector<cd> col(n);
      for (int k = 0; k < n; ++k) {
        EXPECT_EQ(w[i * n + k].real, x[2 * i * n + k]);
        EXPECT_EQ(w[i * n + k].imag, x[(2 * i + 1) * n + k]);
        col[k] = cd(w[i * n + k].real, w[i * n + k].imag);
      }
      col = rcfftest::full_dft(rcfftest::Shape{n}, col, FFTW_FORWARD);
      for (int k = 0; k < n; ++k) w[i * n + k] = C{static_cast<R>(col[k].real()), static_cast<R>(col[k].imag())};
    }
    EXPECT_EQ(w[n * (m / 2)].real, fill.real);  // nothing for an odd last column
    M::reshufle(w.data(), dst.data(), &n, &m);
    const int even = m / 2 * 2;
    EXPECT_LT(rcfftest::relative_error(reals_of(dst, static_cast<std::size_t>(n) * even),
                                       packed_columns(x, n, even)),
              M::tol);
    EXPECT_EQ(dst[n * (m / 2)].real, fill.real);
  }
}

}  // namespace
