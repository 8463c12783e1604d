// The one-process Walsh layer: factor tables, the vector kernels of the
// six types against the product with the explicit +-1 matrix (entry (k, n)
// = (-1)^popcount(k AND n)), and the batch entry.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <random>
#include <type_traits>
#include <vector>

#include "vrenk_elem_types.hpp"
#include "vrenk_walsh.h"

namespace {

using Table = std::vector<int>;

// Word 0 holds n, word 1 the number of factors, and the factors follow, so the used part is 2 +
// t[1] words. The -7 filler would show up in the result if a counted factor were never written.
Table table_of(int n) {
  std::vector<int> t(VRENK_WALSH_TABLE_WORDS, -7);
  wffti1_(&n, t.data());
  return Table(t.begin(), t.begin() + 2 + t[1]);
}

// The listed factors multiply to n, and their order is checked too: 32 is 2 * 8 * 4, and 2^20 is
// six eights and a final 4.
TEST(WalshTables, FactorsInPassOrder) {
  const struct {
    int n;
    Table table;
  } cases[] = {
      {2, {2, 1, 2}},
      {4, {4, 1, 4}},
      {8, {8, 1, 8}},
      {16, {16, 2, 2, 8}},
      {32, {32, 2, 8, 4}},
      {64, {64, 2, 8, 8}},
      {128, {128, 3, 2, 8, 8}},
      {1024, {1024, 4, 2, 8, 8, 8}},
      {1 << 20, {1 << 20, 7, 8, 8, 8, 8, 8, 8, 4}},
      {1 << 30, {1 << 30, 10, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}},
      // Lengths the setups refuse get the factors the trial finds.
      {6, {6, 2, 2, 3}},
      {12, {12, 2, 3, 4}},
      {96, {96, 3, 3, 8, 4}},
  };
  for (const auto &c : cases) EXPECT_EQ(table_of(c.n), c.table) << "n = " << c.n;
}

TEST(WalshTables, PairFillsBothAndLeavesLengthOneAlone) {
  int a = 16, b = 1, ta[VRENK_WALSH_TABLE_WORDS], tb[VRENK_WALSH_TABLE_WORDS];
  std::memset(tb, 0x5a, sizeof tb);
  pwfftfi_(&a, &b, ta, tb);
  EXPECT_EQ(Table(ta, ta + 4), (Table{16, 2, 2, 8}));
  // Every byte was set to 0x5a, so an untouched int reads 0x5a5a5a5a; any other word means the
  // table for length one was written.
  for (int w : tb) EXPECT_EQ(w, 0x5a5a5a5a);
}

// The typed kernels by overload, to reach each named member.
void kernel(const int *n, int32_t *c, const int *t) { iwfftf_(n, c, t); }
void kernel(const int *n, int64_t *c, const int *t) { lwfftf_(n, c, t); }
void kernel(const int *n, float *c, const int *t) { swfftf_(n, c, t); }
void kernel(const int *n, double *c, const int *t) { dwfftf_(n, c, t); }
void kernel(const int *n, KOV_cmpx8 *c, const int *t) { cwfftf_(n, c, t); }
void kernel(const int *n, KOV_cmpx16 *c, const int *t) { zwfftf_(n, c, t); }

// Components of a vector of n elements of T, filled with values whose
// +-1 sums are exact: any integer for the integer types (the reference
// wraps like the kernel), small integers for the floating ones.
template <class T>
std::vector<T> random_vector(int n, std::mt19937_64 &rng) {
  using R = typename kov::Elem<T>::real;
  std::vector<T> v(n);
  R *r = reinterpret_cast<R *>(v.data());
  for (int i = 0; i < n * kov::Elem<T>::factor; ++i) {
    // Floating components become bits % 17 - 8, from -8 to 8. With up to 1024 elements one
    // transform stays within 8192 and a second within 2^23, below the 2^24 up to which float holds
    // every integer, so results can be compared exactly.
    const uint64_t bits = rng();
    if constexpr (std::is_integral_v<R>)
      r[i] = static_cast<R>(bits);
    else
      r[i] = static_cast<R>(static_cast<int>(bits % 17) - 8);
  }
  return v;
}

// The product with the +-1 matrix, component by component: integers in
// 64-bit unsigned arithmetic, cut to the width at the end (the sum modulo
// 2^width), floating values in double (exact for these data).
template <class T>
std::vector<T> reference(const std::vector<T> &x) {
  using R = typename kov::Elem<T>::real;
  constexpr int F = kov::Elem<T>::factor;
  const int n = static_cast<int>(x.size());
  const R *in = reinterpret_cast<const R *>(x.data());
  std::vector<T> y(n);
  R *out = reinterpret_cast<R *>(y.data());
  for (int f = 0; f < F; ++f)
    for (int k = 0; k < n; ++k) {
      if constexpr (std::is_integral_v<R>) {
        uint64_t s = 0;
        for (int m = 0; m < n; ++m) {
          // Widening through int64_t keeps the sign, so -1 becomes 2^64 - 1 and the unsigned sum
          // stays right modulo 2^64 without signed overflow.
          const uint64_t v = static_cast<uint64_t>(static_cast<int64_t>(in[m * F + f]));
          // An odd number of common bits gives minus: k = 3 and m = 1 share one bit and subtract,
          // k = 3 and m = 3 share two and add.
          s += (std::popcount(static_cast<unsigned>(k & m)) & 1) ? -v : v;
        }
        out[k * F + f] = static_cast<R>(static_cast<std::make_unsigned_t<R>>(s));
      } else {
        double s = 0;
        for (int m = 0; m < n; ++m) s += (std::popcount(static_cast<unsigned>(k & m)) & 1) ? -in[m * F + f] : in[m * F + f];
        out[k * F + f] = static_cast<R>(s);
      }
    }
  return y;
}

template <class T>
bool same(const std::vector<T> &a, const std::vector<T> &b) {
  // Comparing bytes is stricter than == for floating types, as +0 and -0 differ; the sizes are
  // compared first so that memcmp stays within both vectors.
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <class T>
void check_every_length() {
  std::mt19937_64 rng(kov::Elem<T>::code);
  for (int n = 2; n <= 1024; n *= 2) {
    const Table t = table_of(n);
    const std::vector<T> x = random_vector<T>(n, rng);
    std::vector<T> y = x;
    kernel(&n, y.data(), t.data());
    EXPECT_TRUE(same(y, reference(x))) << "type " << kov::Elem<T>::code << " n = " << n;
    // Twice gives n times the input (exactly, for these data).
    kernel(&n, y.data(), t.data());
    std::vector<T> nx = x;
    using R = typename kov::Elem<T>::real;
    R *r = reinterpret_cast<R *>(nx.data());
    for (int i = 0; i < n * kov::Elem<T>::factor; ++i) {
      // The expected product is formed in unsigned arithmetic, which wraps like the kernel, where
      // a signed multiplication could overflow.
      if constexpr (std::is_integral_v<R>)
        r[i] = static_cast<R>(static_cast<std::make_unsigned_t<R>>(r[i]) * static_cast<unsigned>(n));
      else
        r[i] = r[i] * static_cast<R>(n);
    }
    EXPECT_TRUE(same(y, nx)) << "twice, type " << kov::Elem<T>::code << " n = " << n;
  }
}

TEST(WalshKernels, EveryPowerOfTwoAgainstTheMatrix) {
  check_every_length<int32_t>();
  check_every_length<int64_t>();
  check_every_length<float>();
  check_every_length<double>();
  check_every_length<KOV_cmpx8>();
  check_every_length<KOV_cmpx16>();
}

TEST(WalshKernels, ClosedForms) {
  int n = 4;
  Table t = table_of(n);
  double d4[4] = {1, 2, 3, 4};
  dwfftf_(&n, d4, t.data());
  // Entry k subtracts the elements whose index shares an odd number of bits with k: entry 1 is 1 -
  // 2 + 3 - 4 = -2 and entry 3 is 1 - 2 - 3 + 4 = 0.
  EXPECT_EQ(std::vector<double>(d4, d4 + 4), (std::vector<double>{10, -2, -4, 0}));
  n = 8;
  t = table_of(n);
  int32_t i8[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  iwfftf_(&n, i8, t.data());
  EXPECT_EQ(std::vector<int32_t>(i8, i8 + 8), (std::vector<int32_t>{36, -4, -8, 0, -16, 0, 0, 0}));
  n = 2;
  t = table_of(n);
  int32_t wrap4[2] = {INT32_MAX, 1};
  iwfftf_(&n, wrap4, t.data());
  EXPECT_EQ(wrap4[0], INT32_MIN);
  EXPECT_EQ(wrap4[1], INT32_MAX - 1);
  int64_t wrap8[2] = {INT64_MAX, 1};
  // The table depends on the length, not on the element type, so the one for 2 serves the 64-bit
  // and complex kernels too.
  lwfftf_(&n, wrap8, t.data());
  EXPECT_EQ(wrap8[0], INT64_MIN);
  EXPECT_EQ(wrap8[1], INT64_MAX - 1);
  KOV_cmpx8 c[2] = {{1, 2}, {3, 4}};
  cwfftf_(&n, c, t.data());
  EXPECT_EQ(c[0].real, 4);
  EXPECT_EQ(c[0].imag, 6);
  EXPECT_EQ(c[1].real, -2);
  EXPECT_EQ(c[1].imag, -2);
}

// At length one the transform is the identity, so the null table must not be touched.
TEST(WalshKernels, LengthOneReadsNoTable) {
  int n = 1;
  double d = 3.5;
  KOV_cmpx16 z = {1.25, -2};
  dwfftf_(&n, &d, nullptr);
  zwfftf_(&n, &z, nullptr);
  EXPECT_EQ(d, 3.5);
  EXPECT_EQ(z.real, 1.25);
  EXPECT_EQ(z.imag, -2);
}

TEST(WalshKernels, FactorsInAnotherOrderGiveTheSameIntegers) {
  std::mt19937_64 rng(7);
  const struct {
    int n;
    Table table;
  } cases[] = {{64, {64, 3, 4, 4, 4}}, {64, {64, 6, 2, 2, 2, 2, 2, 2}}, {1024, {1024, 4, 8, 8, 2, 8}},
               {1024, {1024, 5, 4, 8, 4, 2, 4}}};
  // Each table is written by hand with factors whose product is n, such as 8 * 8 * 2 * 8 = 1024.
  // Integer sums modulo 2^64 do not depend on the order of the passes, so the bytes must match
  // even when values wrap.
  for (const auto &c : cases) {
    const auto x = random_vector<int64_t>(c.n, rng);
    auto y = x;
    int n = c.n;
    lwfftf_(&n, y.data(), c.table.data());
    EXPECT_TRUE(same(y, reference(x))) << "table starting " << c.table[2];
  }
}

TEST(WalshKernels, NoPassReachesPastTheLength) {
  // A table made for 64 on a vector of 16: wrong values, but nothing
  // beyond the 16 elements changes.
  std::vector<int32_t> v(32, 1);
  int n = 16;
  const Table t = table_of(64);
  // The vector owns 32 ints, so a pass running on would land in the checked upper half; it would
  // show there because sums and differences of ones are 2 and 0, not 1.
  iwfftf_(&n, v.data(), t.data());
  for (int i = 16; i < 32; ++i) EXPECT_EQ(v[i], 1);
}

TEST(WalshBatch, ConsecutiveVectorsAndUnknownTypes) {
  const Table t = table_of(4);
  std::vector<double> x = {1, 2, 3, 4, 0, 1, 0, 0, 2, 2, 2, 2};
  EXPECT_EQ(kov_i_biwfftf(4, 3, x.data(), t.data(), KOV_TYPE_REAL8), 0);
  EXPECT_EQ(x, (std::vector<double>{10, -2, -4, 0, 1, -1, 1, -1, 8, 0, 0, 0}));
  std::vector<double> before = x;
  EXPECT_EQ(kov_i_biwfftf(4, 3, x.data(), t.data(), 4096), KOV_ERR_ARG_DTYPE);
  EXPECT_EQ(kov_i_biwfftf(4, 0, x.data(), t.data(), KOV_TYPE_REAL8), 0);
  EXPECT_EQ(kov_i_biwfftf(4, -2, x.data(), t.data(), KOV_TYPE_REAL8), 0);
  // An unknown type and a count of zero or less all leave the data alone, though only the type is
  // an error.
  EXPECT_EQ(x, before);
  int n = 4, count = 1, type = KOV_TYPE_INT4, code = -1;
  int32_t v[4] = {1, 2, 3, 4};
  // This form takes the lengths, type and status by address; code starts at -1 so that success has
  // to be stored, not just left over.
  kov_i_biwfftf_(&n, &count, v, t.data(), &type, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(v[0], 10);
  type = 7;
  kov_i_biwfftf_(&n, &count, v, t.data(), &type, &code);
  EXPECT_EQ(code, KOV_ERR_ARG_DTYPE);
  // A second transform would have made this 10 - 2 - 4 + 0 = 4.
  EXPECT_EQ(v[0], 10);
}

}  // namespace
