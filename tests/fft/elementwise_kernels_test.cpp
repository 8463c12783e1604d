// The element-wise spectrum kernels over the six element types: every
// member against its formula (each real product rounded in the element's
// precision, integers wrapping), with the output apart from, equal to and
// equal to both inputs; n below 1 touches nothing; the strided aypx; the
// single-complex quotient's two roads; the mode-switched multiplies.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "vrenk_fft_kernels.h"

namespace {

template <class T>
struct Members;
#define MEMBERS(L, suffix, T)                \
  template <>                                \
  struct Members<T> {                        \
    static constexpr auto mul2 = L##mul2_;   \
    static constexpr auto mul3 = L##mul3_;   \
    static constexpr auto cmul2 = L##cmul2_; \
    static constexpr auto cmul3 = L##cmul3_; \
    static constexpr auto sub3 = L##sub3_;   \
    static constexpr auto add3 = L##add3_;   \
    static constexpr auto div3 = L##div3_;   \
    static constexpr auto div2 = L##div2_;   \
    static constexpr auto aypx = L##aypx_;   \
  };
KOV_ARRAY_TYPES(MEMBERS)
#undef MEMBERS

template <class T>
constexpr bool kComplex = std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>;
template <class T>
constexpr bool kInteger = std::is_integral_v<T>;

// Integer results reduced modulo 2^bits from exact 128-bit values.
template <class T>
T wrapped(__int128 v) {
  return static_cast<T>(static_cast<std::make_unsigned_t<T>>(v));
}

// The formulas, written out per kind of type.
template <class T>
T ref_add(T x, T y) {
  if constexpr (kComplex<T>)
    return T{x.real + y.real, x.imag + y.imag};
  else if constexpr (kInteger<T>)
    return wrapped<T>(__int128(x) + y);
  else
    return x + y;
}
template <class T>
T ref_sub(T x, T y) {
  if constexpr (kComplex<T>)
    return T{x.real - y.real, x.imag - y.imag};
  else if constexpr (kInteger<T>)
    return wrapped<T>(__int128(x) - y);
  else
    return x - y;
}
template <class T>
T ref_mul(T x, T y) {
  if constexpr (kComplex<T>) {
    const auto rr = x.real * y.real, ii = x.imag * y.imag, ri = x.real * y.imag,
               ir = y.real * x.imag;
    return T{rr - ii, ri + ir};
  } else if constexpr (kInteger<T>) {
    return wrapped<T>(__int128(x) * y);
  } else {
    return x * y;
  }
}
template <class T>
T ref_cmul(T x, T y) {
  if constexpr (kComplex<T>) {
    const auto rr = x.real * y.real, ii = x.imag * y.imag, ir = y.real * x.imag,
               ri = x.real * y.imag;
    return T{rr + ii, ir - ri};
  } else {
    return ref_mul(x, y);
  }
}
template <class T>
T ref_div(T x, T y) {
  if constexpr (std::is_same_v<T, KOV_cmpx8>) {
    if (y.imag == 0.0f) return T{x.real / y.real, x.imag / y.real};
    const double xr = x.real, xi = x.imag, yr = y.real, yi = y.imag;
    const double s = 1.0 / (yi * yi + yr * yr);
    return T{float((xr * yr + xi * yi) * s), float((xi * yr - xr * yi) * s)};
  } else if constexpr (std::is_same_v<T, KOV_cmpx16>) {
    // Checked with a tolerance: long double, exact enough here.
    using L = long double;
    const L d = L(y.real) * y.real + L(y.imag) * y.imag;
    return T{double((L(x.real) * y.real + L(x.imag) * y.imag) / d),
             double((L(x.imag) * y.real - L(x.real) * y.imag) / d)};
  } else if constexpr (kInteger<T>) {
    return wrapped<T>(__int128(x) / y);
  } else {
    return x / y;
  }
}

template <class T>
bool same_bits(const T &a, const T &b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// Agreement within a few units of the last place of the larger part.
bool close(const KOV_cmpx16 &a, const KOV_cmpx16 &b) {
  const double scale = std::max(std::fabs(b.real), std::fabs(b.imag));
  return std::fabs(a.real - b.real) <= 4e-16 * scale && std::fabs(a.imag - b.imag) <= 4e-16 * scale;
}

template <class T>
std::string show(const T &v) {
  if constexpr (kComplex<T>)
    return "(" + std::to_string(v.real) + ", " + std::to_string(v.imag) + ")";
  else
    return std::to_string(v);
}

// Operands that exercise each type: integers over their whole range (so
// that sums and products wrap) with the most negative value over -1 among
// the quotients, reals and complex parts in [-4, 4] with divisors away from
// zero.
template <class T>
T sample(std::mt19937_64 &g, bool divisor) {
  if constexpr (kInteger<T>) {
    std::uniform_int_distribution<T> any(std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max());
    T v = any(g);
    if (divisor && v == 0) v = 7;
    return v;
  } else {
    using R = kov::real_t<T>;
    std::uniform_real_distribution<R> part(divisor ? R(0.5) : R(-4), R(4));
    std::bernoulli_distribution negative(0.5);
    auto one = [&] { return negative(g) ? -part(g) : part(g); };
    if constexpr (kComplex<T>) {
      return T{one(), one()};
    } else {
      return one();
    }
  }
}

template <class T>
struct Op {
  const char *name;
  void (*two)(T *, const T *, const int *);               // x := f(x, y)
  void (*three)(const T *, const T *, T *, const int *);  // z := f(x, y)
  T (*want)(T, T);
  bool divides;
};

template <class T>
std::vector<Op<T>> ops() {
  using M = Members<T>;
  return {
      {"mul2", M::mul2, nullptr, ref_mul<T>, false},
      {"mul3", nullptr, M::mul3, ref_mul<T>, false},
      {"cmul2", M::cmul2, nullptr, ref_cmul<T>, false},
      {"cmul3", nullptr, M::cmul3, ref_cmul<T>, false},
      {"sub3", nullptr, M::sub3, ref_sub<T>, false},
      {"add3", nullptr, M::add3, ref_add<T>, false},
      {"div3", nullptr, M::div3, ref_div<T>, true},
      {"div2", M::div2, nullptr, ref_div<T>, true},
  };
}

template <class T>
class ElementwiseKernels : public testing::Test {};
using Six = testing::Types<int64_t, int, float, double, KOV_cmpx8, KOV_cmpx16>;
TYPED_TEST_SUITE(ElementwiseKernels, Six);

// Each member on 37 elements: inputs and output apart, the output the
// first input, and all three one array; each element as its formula says.
TYPED_TEST(ElementwiseKernels, EveryMemberFollowsItsFormula) {
  using T = TypeParam;
  const int n = 37;
  std::mt19937_64 g(12345);
  for (const Op<T> &op : ops<T>()) {
    std::vector<T> x(n), y(n), z(n);
    for (int i = 0; i < n; ++i) {
      x[i] = sample<T>(g, op.divides);  // x is also the divisor when all three are one
      y[i] = sample<T>(g, op.divides);
      z[i] = sample<T>(g, false);
    }
    if constexpr (kInteger<T>) {
      x[3] = std::numeric_limits<T>::min();
      y[3] = -1;
    }
    for (int alias = 0; alias < 3; ++alias) {
      // alias 0: apart; 1: the output is x; 2: x, y and the output one.
      std::vector<T> a = x, b = alias == 2 ? x : y, c = z;
      T *out = alias == 0 && op.three ? c.data() : a.data();
      const T *second = alias == 2 ? a.data() : b.data();
      if (op.two)
        op.two(a.data(), second, &n);
      else
        op.three(a.data(), second, out, &n);
      for (int i = 0; i < n; ++i) {
        const T want = op.want(x[i], alias == 2 ? x[i] : y[i]);
        bool ok = same_bits(out[i], want);
        if constexpr (std::is_same_v<T, KOV_cmpx16>)
          if (op.divides) ok = close(out[i], want);
        ASSERT_TRUE(ok) << op.name << " alias " << alias << " element " << i << ": " << show(out[i])
                        << " want " << show(want);
      }
      if (op.three && alias == 0) {
        for (int i = 0; i < n; ++i)
          ASSERT_TRUE(same_bits(a[i], x[i]) && same_bits(b[i], y[i])) << op.name;
      }
    }
  }
}

// n = 0 and n < 0: no element is read or written (and none past the
// arrays' ends, which AddressSanitizer would see).
TYPED_TEST(ElementwiseKernels, NoElementsTouchNothing) {
  using T = TypeParam;
  std::mt19937_64 g(7);
  for (int n : {0, -1, INT_MIN}) {
    T x = sample<T>(g, true), y = sample<T>(g, true), z = sample<T>(g, true);
    const T x0 = x, y0 = y, z0 = z;
    for (const Op<T> &op : ops<T>()) {
      if (op.two)
        op.two(&x, &y, &n);
      else
        op.three(&x, &y, &z, &n);
    }
    const int one = 1;
    Members<T>::aypx(&n, &x, &x, &one, &y, &one);
    EXPECT_TRUE(same_bits(x, x0) && same_bits(y, y0) && same_bits(z, z0)) << n;
  }
}

// y(1 + k incy) := a y(1 + k incy) + x(1 + k incx) for k < n; the elements
// between the strided ones and x stay.
TYPED_TEST(ElementwiseKernels, AypxWalksBothIncrements) {
  using T = TypeParam;
  std::mt19937_64 g(99);
  const int n = 5;
  for (int incx : {1, 2, 3})
    for (int incy : {1, 2}) {
      std::vector<T> x(n * incx), y(n * incy + 3);
      for (T &v : x) v = sample<T>(g, false);
      for (T &v : y) v = sample<T>(g, false);
      const T a = sample<T>(g, false);
      const std::vector<T> x0 = x, y0 = y;
      Members<T>::aypx(&n, &a, x.data(), &incx, y.data(), &incy);
      for (size_t i = 0; i < y.size(); ++i) {
        const bool hit = i % incy == 0 && i / incy < static_cast<size_t>(n);
        const T want = hit ? ref_add(ref_mul(a, y0[i]), x0[i / incy * incx]) : y0[i];
        ASSERT_TRUE(same_bits(y[i], want))
            << "incx " << incx << " incy " << incy << " y(" << i + 1 << ")";
      }
      for (size_t i = 0; i < x.size(); ++i) ASSERT_TRUE(same_bits(x[i], x0[i]));
    }
}

const float kInf = std::numeric_limits<float>::infinity();

TEST(ElementwiseKernelCases, SaypxPairsYWithEveryOtherX) {
  const float x[] = {1, 100, 2, 100, 3, 100}, a = 10;
  float y[] = {1, 2, 3, 50};
  const int n = 3, incx = 2, incy = 1;
  saypx_(&n, &a, x, &incx, y, &incy);
  EXPECT_EQ(y[0], 11);
  EXPECT_EQ(y[1], 22);
  EXPECT_EQ(y[2], 33);
  EXPECT_EQ(y[3], 50);
}

TEST(ElementwiseKernelCases, ConjugatedSquareHasPositiveZeroImaginary) {
  std::vector<KOV_cmpx8> c = {{3, -4}, {-1.5f, 2.25f}, {1e-3f, -7}, {-5, -5}};
  std::vector<KOV_cmpx16> z = {{3, -4}, {-1.5, 2.25}, {1e-3, -7}, {-5, -5}};
  const std::vector<KOV_cmpx16> orig = z;
  const int n = 4;
  ccmul2_(c.data(), c.data(), &n);
  zcmul2_(z.data(), z.data(), &n);
  for (int i = 0; i < n; ++i) {
    const double r = orig[i].real, m = orig[i].imag;
    EXPECT_EQ(z[i].real, r * r + m * m);
    EXPECT_EQ(c[i].real, float(r) * float(r) + float(m) * float(m));
    EXPECT_TRUE(z[i].imag == 0 && !std::signbit(z[i].imag)) << i;
    EXPECT_TRUE(c[i].imag == 0 && !std::signbit(c[i].imag)) << i;
  }
}

TEST(ElementwiseKernelCases, SingleComplexQuotientRoads) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Row {
    const char *what;
    KOV_cmpx8 x, y, want;
  };
  // 1e20 squared overflows float, not the double the second road uses:
  // (1e20 + 3e20 i) / (1e20 + 1e20 i) = 2 + i.
  const Row rows[] = {
      {"by (2, 0) halves", {3, -5}, {2, 0}, {1.5f, -2.5f}},
      {"by (2, -0) halves", {3, -5}, {2, -0.0f}, {1.5f, -2.5f}},
      {"by (0, 0)", {1, -1}, {0, 0}, {kInf, -kInf}},
      {"large divisor", {1e20f, 3e20f}, {1e20f, 1e20f}, {2, 1}},
      {"general", {1, 2}, {3, 4}, {11.0f / 25, 2.0f / 25}},
  };
  for (const Row &r : rows) {
    KOV_cmpx8 x = r.x, z{};
    const int n = 1;
    cdiv3_(&r.x, &r.y, &z, &n);
    cdiv2_(&x, &r.y, &n);
    EXPECT_FLOAT_EQ(z.real, r.want.real) << r.what;
    EXPECT_FLOAT_EQ(z.imag, r.want.imag) << r.what;
    EXPECT_TRUE(same_bits(x, z)) << r.what;
  }
  // Zero over zero is NaN; a NaN imaginary divisor is not taken for zero,
  // so the general formula makes both parts NaN.
  KOV_cmpx8 x[] = {{0, 1}, {4, 6}};
  const KOV_cmpx8 y[] = {{0, 0}, {2, nan}};
  const int n = 2;
  cdiv2_(x, y, &n);
  EXPECT_TRUE(std::isnan(x[0].real));
  EXPECT_EQ(x[0].imag, kInf);
  EXPECT_TRUE(std::isnan(x[1].real) && std::isnan(x[1].imag));
}

TEST(ElementwiseKernelCases, DoubleComplexQuotientAvoidsOverflow) {
  const KOV_cmpx16 x = {1e300, 3e300}, y = {1e300, 1e300};
  KOV_cmpx16 z{};
  const int n = 1;
  zdiv3_(&x, &y, &z, &n);
  EXPECT_DOUBLE_EQ(z.real, 2);
  EXPECT_DOUBLE_EQ(z.imag, 1);
}

TEST(ElementwiseKernelCases, IntegerEdges) {
  const int n = 3;
  const int x[] = {INT_MIN, INT_MAX, -7}, y[] = {-1, 1, 2};
  int q[3], s[3], p[3];
  idiv3_(x, y, q, &n);
  iadd3_(x, y, s, &n);
  imul3_(x, x, p, &n);
  EXPECT_EQ(q[0], INT_MIN);
  EXPECT_EQ(q[2], -3);
  EXPECT_EQ(s[1], INT_MIN);
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[1], 1);
  const int64_t lx[] = {INT64_MIN, INT64_MAX}, ly[] = {-1, 1};
  int64_t lq[2], ld[2];
  const int two = 2;
  ldiv3_(lx, ly, lq, &two);
  lsub3_(ly, lx, ld, &two);
  EXPECT_EQ(lq[0], INT64_MIN);
  EXPECT_EQ(ld[0], INT64_MAX);
  EXPECT_EQ(ld[1], INT64_MIN + 2);
}

// The mode-switched multiplies: which mode conjugates, which multiplies
// plainly and which leaves x.
TEST(ElementwiseKernelCases, ModeSwitchedMultiplies) {
  enum Effect { kPlain, kConj, kNone };
  struct Row {
    const char *name;
    void (*single)(KOV_cmpx8 *, const KOV_cmpx8 *, const int *, const int *);
    void (*twin)(KOV_cmpx16 *, const KOV_cmpx16 *, const int *, const int *);
    int mode;
    Effect effect;
  };
  const Row rows[] = {
      {"cmul_", cmul_, zmul_, 1, kConj},           {"cmul_", cmul_, zmul_, 0, kPlain},
      {"cmul_", cmul_, zmul_, -1, kPlain},         {"cmul_", cmul_, zmul_, 2, kPlain},
      {"vvmulsc_", vvmulsc_, vvmuldc_, 1, kPlain}, {"vvmulsc_", vvmulsc_, vvmuldc_, -1, kConj},
      {"vvmulsc_", vvmulsc_, vvmuldc_, 2, kNone},  {"vvmulsc_", vvmulsc_, vvmuldc_, 0, kNone},
      {"vvmuls_", vvmuls_, vvmuld_, 1, kPlain},    {"vvmuls_", vvmuls_, vvmuld_, 2, kConj},
      {"vvmuls_", vvmuls_, vvmuld_, -1, kNone},    {"vvmuls_", vvmuls_, vvmuld_, 0, kNone},
  };
  std::mt19937_64 g(5);
  const int n = 9;
  for (const Row &r : rows) {
    std::vector<KOV_cmpx8> x(n), w(n);
    std::vector<KOV_cmpx16> zx(n), zw(n);
    for (int i = 0; i < n; ++i) {
      x[i] = sample<KOV_cmpx8>(g, false);
      w[i] = sample<KOV_cmpx8>(g, false);
      zx[i] = sample<KOV_cmpx16>(g, false);
      zw[i] = sample<KOV_cmpx16>(g, false);
    }
    const auto x0 = x;
    const auto zx0 = zx;
    r.single(x.data(), w.data(), &n, &r.mode);
    r.twin(zx.data(), zw.data(), &n, &r.mode);
    for (int i = 0; i < n; ++i) {
      const KOV_cmpx8 want = r.effect == kNone   ? x0[i]
                             : r.effect == kConj ? ref_cmul(x0[i], w[i])
                                                 : ref_mul(x0[i], w[i]);
      const KOV_cmpx16 zwant = r.effect == kNone   ? zx0[i]
                               : r.effect == kConj ? ref_cmul(zx0[i], zw[i])
                                                   : ref_mul(zx0[i], zw[i]);
      ASSERT_TRUE(same_bits(x[i], want)) << r.name << " mode " << r.mode;
      ASSERT_TRUE(same_bits(zx[i], zwant)) << r.name << " double mode " << r.mode;
    }
  }
}

}  // namespace
