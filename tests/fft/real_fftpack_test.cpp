// The real FFTPACK-form routines: small closed forms, FFTW's r2c transform
// remapped to FFTPACK's half-complex order as the reference for lengths
// odd, even, prime-rich and large, backward after forward (n times the
// data), the by-value initialisers, and tables of exactly 2n + 15 reals
// with nothing past them touched.
#include <gtest/gtest.h>
#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fft_reference.h"
#include "vrenk_fftpack.h"

namespace {

template <class R>
struct Routines;
template <>
struct Routines<float> {
  static constexpr auto init = rffti_;
  static constexpr auto init_by_value = rffti;
  static constexpr auto forward = rfftf_;
  static constexpr auto backward = rfftb_;
  static constexpr double tol = 1e-5;
};
template <>
struct Routines<double> {
  static constexpr auto init = dffti_;
  static constexpr auto init_by_value = dffti;
  static constexpr auto forward = dfftf_;
  static constexpr auto backward = dfftb_;
  static constexpr double tol = 1e-13;
};

// The table: exactly 2n + 15 reals between guards.
template <class R>
struct RealTable {
  explicit RealTable(int n, bool by_value = false) : area(2 * static_cast<std::size_t>(n) + 15, 8) {
    if (by_value)
      Routines<R>::init_by_value(n, area.data());
    else
      Routines<R>::init(&n, area.data());
  }
  R *get() { return area.data(); }
  ffttest::Guarded<R> area;
};

// The spectrum of x by FFTW's r2c transform in double, in FFTPACK order.
std::vector<double> reference(const std::vector<double> &x) {
  const int n = static_cast<int>(x.size());
  std::vector<double> in(x);
  std::vector<fftw_complex> out(n / 2 + 1);
  fftw_plan p = fftw_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  std::vector<double> h(n);
  h[0] = out[0][0];
  for (int k = 1; 2 * k < n; ++k) {
    h[2 * k - 1] = out[k][0];
    h[2 * k] = out[k][1];
  }
  if (n % 2 == 0) h[n - 1] = out[n / 2][0];
  return h;
}

template <class R>
double worst_real(const R *got, const std::vector<double> &want) {
  double err = 0, scale = 0;
  for (std::size_t i = 0; i < want.size(); ++i) {
    err = std::max(err, std::abs(static_cast<double>(got[i]) - want[i]));
    scale = std::max(scale, std::abs(want[i]));
  }
  return err / std::max(scale, 1e-300);
}

template <class R>
void closed_forms() {
  int four = 4, two = 2;
  RealTable<R> t4(4), t2(2);
  R x[4] = {1, 2, 3, 4};
  Routines<R>::forward(&four, x, t4.get());
  EXPECT_EQ(x[0], 10);
  EXPECT_EQ(x[1], -2);
  EXPECT_EQ(x[2], 2);
  EXPECT_EQ(x[3], -2);
  R y[2] = {R(0.75), R(-2.5)};
  Routines<R>::forward(&two, y, t2.get());
  EXPECT_EQ(y[0], R(0.75) + R(-2.5));
  EXPECT_EQ(y[1], R(0.75) - R(-2.5));
  EXPECT_TRUE(t4.area.guards_intact() && t2.area.guards_intact());
}

TEST(RealFftpack, ClosedForms) {
  closed_forms<float>();
  closed_forms<double>();
}

template <class R>
void against_fftw(int n) {
  SCOPED_TRACE(testing::Message() << "n = " << n << ", " << sizeof(R) << "-byte reals");
  RealTable<R> t(n);
  std::vector<R> x(n);
  std::vector<double> xd(n);
  for (int i = 0; i < n; ++i) xd[i] = x[i] = static_cast<R>(ffttest::value(i, n));
  const std::vector<double> want = reference(xd);
  // Twice, through an aligned and through an odd-offset copy of the data.
  for (int off : {0, 1}) {
    ffttest::Guarded<R> data(static_cast<std::size_t>(n) + 1, 4);
    R *r = data.data() + off;
    std::memcpy(r, x.data(), n * sizeof(R));
    Routines<R>::forward(&n, r, t.get());
    EXPECT_LT(worst_real(r, want), Routines<R>::tol);
    Routines<R>::backward(&n, r, t.get());
    std::vector<double> nx(xd);
    for (double &v : nx) v *= n;
    EXPECT_LT(worst_real(r, nx), Routines<R>::tol);
    EXPECT_TRUE(data.intact(off ? 0 : n, off ? 1 : n + 1));
  }
  EXPECT_TRUE(t.area.guards_intact());
}

const int kLengths[] = {1, 2, 3, 6, 15, 1000, 1 << 16};

TEST(RealFftpack, FloatAgainstFftw) {
  for (int n : kLengths) against_fftw<float>(n);
}

TEST(RealFftpack, DoubleAgainstFftw) {
  for (int n : kLengths) against_fftw<double>(n);
}

// A table made by the by-value initialiser serves the transforms as one
// made by the by-address one: the same results, bit for bit.
template <class R>
void by_value(int n) {
  RealTable<R> a(n), b(n, true);
  std::vector<R> x(n), y;
  for (int i = 0; i < n; ++i) x[i] = static_cast<R>(ffttest::value(i, 3));
  y = x;
  Routines<R>::forward(&n, x.data(), a.get());
  Routines<R>::forward(&n, y.data(), b.get());
  EXPECT_EQ(std::memcmp(x.data(), y.data(), n * sizeof(R)), 0) << "n = " << n;
  Routines<R>::backward(&n, x.data(), a.get());
  Routines<R>::backward(&n, y.data(), b.get());
  EXPECT_EQ(std::memcmp(x.data(), y.data(), n * sizeof(R)), 0) << "n = " << n;
}

TEST(RealFftpack, ByValueInitialisers) {
  for (int n : {1, 7, 64, 1000}) {
    by_value<float>(n);
    by_value<double>(n);
  }
}

// Tables of exactly 2n + 15 reals at every alignment an element may have:
// with AddressSanitizer any access past them stops the test.
template <class R>
void exact_tables(int n) {
  const std::size_t words = 2 * static_cast<std::size_t>(n) + 15;
  for (int shift = 0; shift < 4; ++shift) {
    R *base = static_cast<R *>(std::malloc((words + shift) * sizeof(R)));
    ASSERT_NE(base, nullptr);
    R *table = base + shift;
    std::vector<R> x(n, R(1));
    Routines<R>::init(&n, table);
    Routines<R>::forward(&n, x.data(), table);
    EXPECT_EQ(x[0], R(n));
    Routines<R>::backward(&n, x.data(), table);
    EXPECT_NEAR(x[n - 1], R(n), n * Routines<R>::tol);
    std::free(base);
  }
}

TEST(RealFftpack, ExactTables) {
  for (int n : {1, 2, 3, 15, 1000}) {
    exact_tables<float>(n);
    exact_tables<double>(n);
  }
}

TEST(RealFftpack, NonPositiveLengthsTouchNothing) {
  for (int n : {0, -3}) {
    ffttest::Guarded<double> table(32, 4), data(8, 4);
    dffti_(&n, table.data());
    dffti(n, table.data());
    dfftf_(&n, data.data(), table.data());
    dfftb_(&n, data.data(), table.data());
    ffttest::Guarded<float> ftable(32, 4), fdata(8, 4);
    rffti_(&n, ftable.data());
    rffti(n, ftable.data());
    rfftf_(&n, fdata.data(), ftable.data());
    rfftb_(&n, fdata.data(), ftable.data());
    EXPECT_TRUE(table.intact(0, 32) && data.intact(0, 8) && ftable.intact(0, 32) && fdata.intact(0, 8));
  }
}

}  // namespace
