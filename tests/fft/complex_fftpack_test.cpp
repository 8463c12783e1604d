// The complex FFTPACK-form routines against a direct DFT in long double,
// both precisions, lengths of every kind of factor: forward and backward,
// backward after forward (n times the data), data at odd element offsets
// and at addresses off FFTW's alignment, and the caller's area around the
// table untouched (guards; with AddressSanitizer, areas of exactly 4n + 128
// elements).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fft_reference.h"
#include "vrenk_fftpack.h"

namespace {

using ffttest::cld;

template <class C>
struct Routines;
template <>
struct Routines<KOV_cmpx8> {
  static constexpr auto init = cffti_;
  static constexpr auto forward = cfftf_;
  static constexpr auto backward = cfftb_;
  static constexpr double tol = 1e-5;
};
template <>
struct Routines<KOV_cmpx16> {
  static constexpr auto init = zffti_;
  static constexpr auto forward = zfftf_;
  static constexpr auto backward = zfftb_;
  static constexpr double tol = 1e-13;
};

const int kLengths[] = {1, 2, 3, 5, 7, 12, 97, 1009, 4096, 3 * 5 * 7 * 64};

template <class C>
std::vector<C> data_of(int n, int salt) {
  std::vector<C> x(n);
  for (int i = 0; i < n; ++i) x[i] = {static_cast<decltype(C::real)>(ffttest::value(2 * i, salt)),
                                      static_cast<decltype(C::real)>(ffttest::value(2 * i + 1, salt))};
  return x;
}

template <class C>
std::vector<cld> wide(const C *x, int n) {
  std::vector<cld> w(n);
  for (int i = 0; i < n; ++i) w[i] = cld(x[i].real, x[i].imag);
  return w;
}

// The table at complex element n of a guarded area of 4n + 128 elements.
template <class C>
struct TableArea {
  explicit TableArea(int n) : n(n), area(4 * static_cast<std::size_t>(n) + 128, 8) {
    Routines<C>::init(&n, table());
  }
  C *table() { return area.data() + n; }
  // The caller's scratch line in front of the table and everything past
  // the area's end are untouched.
  bool intact() const { return area.intact(0, static_cast<std::size_t>(n)); }
  int n;
  ffttest::Guarded<C> area;
};

template <class C>
void against_direct(int n) {
  SCOPED_TRACE(testing::Message() << "n = " << n << ", " << sizeof(C) << "-byte elements");
  TableArea<C> t(n);
  const std::vector<C> x = data_of<C>(n, n);
  const std::vector<cld> xw = wide(x.data(), n);

  std::vector<C> f = x;
  Routines<C>::forward(&n, f.data(), t.table());
  EXPECT_LT(ffttest::worst(f.data(), ffttest::direct_dft(xw, -1)), Routines<C>::tol);

  std::vector<C> b = x;
  Routines<C>::backward(&n, b.data(), t.table());
  EXPECT_LT(ffttest::worst(b.data(), ffttest::direct_dft(xw, +1)), Routines<C>::tol);

  Routines<C>::backward(&n, f.data(), t.table());
  std::vector<cld> nx(xw);
  for (cld &v : nx) v *= static_cast<long double>(n);
  EXPECT_LT(ffttest::worst(f.data(), nx), Routines<C>::tol);
  EXPECT_TRUE(t.intact());
}

TEST(ComplexFftpack, FloatAgainstDirectDft) {
  for (int n : kLengths) against_direct<KOV_cmpx8>(n);
}

TEST(ComplexFftpack, DoubleAgainstDirectDft) {
  for (int n : kLengths) against_direct<KOV_cmpx16>(n);
}

// The data at an odd element offset inside a larger array, and, through a
// byte offset of one real, at an element-aligned address off FFTW's
// alignment (the double elements then sit 8 bytes off, the float ones 4).
template <class C>
void at_offsets(int n) {
  using R = decltype(C::real);
  SCOPED_TRACE(testing::Message() << "n = " << n << ", " << sizeof(C) << "-byte elements");
  TableArea<C> t(n);
  const std::vector<C> x = data_of<C>(n, 7 * n);
  const std::vector<cld> want = ffttest::direct_dft(wide(x.data(), n), -1);
  for (int reals_off : {2 * 3, 2 * 3 + 1}) {
    SCOPED_TRACE(testing::Message() << "offset " << reals_off << " reals");
    ffttest::Guarded<R> big(2 * static_cast<std::size_t>(n) + 16, 4);
    C *c = reinterpret_cast<C *>(big.data() + reals_off);
    std::memcpy(static_cast<void *>(c), x.data(), n * sizeof(C));
    Routines<C>::forward(&n, c, t.table());
    EXPECT_LT(ffttest::worst(c, want), Routines<C>::tol);
    // Nothing around the n elements moved.
    EXPECT_TRUE(big.intact(0, reals_off));
    EXPECT_TRUE(big.intact(reals_off + 2 * static_cast<std::size_t>(n), 2 * static_cast<std::size_t>(n) + 16));
  }
}

TEST(ComplexFftpack, OddOffsetsAndUnalignedData) {
  for (int n : {5, 12, 97, 1009, 4096}) {
    at_offsets<KOV_cmpx8>(n);
    at_offsets<KOV_cmpx16>(n);
  }
}

// Areas of exactly 4n + 128 elements: with AddressSanitizer any access
// outside them by init or a transform stops the test.
template <class C>
void exact_area(int n) {
  C *area = static_cast<C *>(std::malloc((4 * static_cast<std::size_t>(n) + 128) * sizeof(C)));
  ASSERT_NE(area, nullptr);
  Routines<C>::init(&n, area + n);
  // The scratch line itself as the data, as the axis kernels use it.
  for (int i = 0; i < n; ++i) area[i] = {1, 0};
  Routines<C>::forward(&n, area, area + n);
  Routines<C>::backward(&n, area, area + n);
  for (int i = 0; i < n; ++i) EXPECT_NEAR(area[i].real, n, n * Routines<C>::tol);
  std::free(area);
}

TEST(ComplexFftpack, ExactAreas) {
  for (int n : kLengths) {
    exact_area<KOV_cmpx8>(n);
    exact_area<KOV_cmpx16>(n);
  }
}

TEST(ComplexFftpack, NonPositiveLengthsTouchNothing) {
  for (int n : {0, -1, -1000}) {
    ffttest::Guarded<KOV_cmpx16> area(64, 8), data(16, 8);
    zffti_(&n, area.data());
    zfftf_(&n, data.data(), area.data());
    zfftb_(&n, data.data(), area.data());
    ffttest::Guarded<KOV_cmpx8> farea(64, 8), fdata(16, 8);
    cffti_(&n, farea.data());
    cfftf_(&n, fdata.data(), farea.data());
    cfftb_(&n, fdata.data(), farea.data());
    EXPECT_TRUE(area.intact(0, 64) && data.intact(0, 16) && farea.intact(0, 64) && fdata.intact(0, 16));
  }
}

// The 64-bit-length routines are not provided: their callers see null and
// take the 32-bit ones.
TEST(ComplexFftpack, SixtyFourBitRoutinesAbsent) {
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&cffti_64_), 0u);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(&zfftb_64_), 0u);
}

}  // namespace
