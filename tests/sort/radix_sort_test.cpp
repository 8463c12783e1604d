// The radix sorts, their key conversions and the stable linear-time rank,
// against std::sort, std::stable_sort and the order of bit patterns as the
// conversions' rules define it, written out here.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "sort_keys.h"
#include "vrenk_local_sort.h"
#include "vrenk_radix_sort.h"

using namespace sorttest;

namespace {

// Takes a count and a pointer to the first key, counted from zero, sorts in place and returns a
// status.
template <class K>
using Radix = int (*)(int, K *);

template <class K>
void check_radix(const char *name, Radix<K> sort, int ok) {
  for_each_case<K>(name, kCounts, [&](int n, Order, const std::vector<K> &in) {
    auto want = in;
    std::sort(want.begin(), want.end());
    Guarded<K> a(in);
    EXPECT_EQ(sort(n, a.zero_based()), ok);
    EXPECT_TRUE(same_values(a.values(), want));
    EXPECT_TRUE(same_patterns(a.values(), in));
    EXPECT_TRUE(a.guards_intact());
  });
}

// The pattern of a key as an unsigned integer of the same width. K must be 4 or 8 bytes wide,
// because the copy takes its size from the integer.
template <class K>
auto bits_of(K x) {
  std::conditional_t<sizeof(K) == 4, uint32_t, uint64_t> u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}
// The inverse of bits_of. The copy reads sizeof(K) bytes from u, so U must be at least as wide as
// K; callers cast to the matching width first.
template <class K, class U>
K of_bits(U u) {
  K x;
  std::memcpy(&x, &u, sizeof x);
  return x;
}

// The order of a float's pattern: negative patterns complemented, the
// others with the sign bit set, compared as unsigned.
template <class U>
U pattern_rank(U x) {
  const U top = U(1) << (8 * sizeof(U) - 1);
  // For floats, -2.0 is 0xC0000000 and becomes 0x3FFFFFFF, -1.0 is 0xBF800000 and becomes
  // 0x407FFFFF, -0.0 becomes 0x7FFFFFFF and +0.0 becomes 0x80000000. Unsigned comparison thus puts
  // the larger magnitude first among negatives and keeps -0.0 just below +0.0.
  return (x & top) ? U(~x) : U(x | top);
}

// Floats in their order as patterns, specials and NaN payloads included.
template <class K>
std::vector<K> specials_in_order() {
  using U = decltype(bits_of(K()));
  using L = std::numeric_limits<K>;
  const U top = U(1) << (8 * sizeof(U) - 1);
  const U qnan = bits_of(L::quiet_NaN());
  // Negative NaNs come before -infinity, and the larger payload goes first because complementing
  // reverses the order; hence 5 before 1 here, but 1 before 7 among the positive NaNs at the end.
  return {of_bits<K>(U(top | qnan | 5)),
          of_bits<K>(U(top | qnan | 1)),
          -L::infinity(),
          -L::max(),
          K(-1.5),
          std::nextafter(K(-1), -L::infinity()),
          K(-1),
          -L::min(),
          -L::denorm_min(),
          K(-0.0),
          K(0.0),
          L::denorm_min(),
          L::min(),
          K(1),
          std::nextafter(K(1), L::infinity()),
          L::max(),
          L::infinity(),
          of_bits<K>(U(qnan | 1)),
          of_bits<K>(U(qnan | 7))};
}

// Compares bits rather than values, because a NaN equals nothing and == cannot tell -0.0 from
// +0.0.
template <class K>
void check_specials(Radix<K> sort) {
  const auto want = specials_in_order<K>();
  for (uint64_t seed : {1u, 2u, 3u}) {
    auto v = want;
    std::shuffle(v.begin(), v.end(), std::mt19937_64(seed));
    // Pad with more copies so that both the short and the long paths run.
    std::vector<K> many;
    // The list has 19 keys, so this makes 3800.
    for (int r = 0; r < 200; ++r) many.insert(many.end(), v.begin(), v.end());
    for (std::vector<K> *in : {&v, &many}) {
      const int n = static_cast<int>(in->size());
      sort(n, in->data());
      // Index k maps back to its distinct key by k * 19 / n. With n = 3800 each key fills a run of
      // 200, so k = 399 gives 1 and k = 400 gives 2; with n = 19 the index is k itself.
      for (int k = 0; k < n; ++k)
        ASSERT_EQ(bits_of((*in)[k]), bits_of(want[static_cast<size_t>(k) * want.size() / n]))
            << "k=" << k;
    }
  }
}

}  // namespace

TEST(RadixSort, EveryWrapperEqualsStdSort) {
  check_radix<int32_t>("kov_radix_sort_int4", kov_radix_sort_int4, 0);
  check_radix<uint32_t>("kov_radix_sort_uint4", kov_radix_sort_uint4, 0);
  check_radix<float>("kov_radix_sort_real4", kov_radix_sort_real4, 0);
  check_radix<int64_t>("kov_radix_sort_int8", kov_radix_sort_int8, 0);
  // This wrapper is expected to return 1 where the other five return 0.
  check_radix<uint64_t>("kov_radix_sort_uint8", kov_radix_sort_uint8, 1);
  check_radix<double>("kov_radix_sort_real8", kov_radix_sort_real8, 0);
}

TEST(RadixSort, FloatsInTheOrderOfTheirPatterns) {
  check_specials<float>(kov_radix_sort_real4);
  check_specials<double>(kov_radix_sort_real8);
}

TEST(RadixSort, MostNegativeIntegersFirst) {
  // The extremes and their neighbours show whether the sign is handled: compared as plain unsigned
  // patterns, the negative keys would land after INT_MAX.
  std::vector<int32_t> i4 = {5, INT_MAX, -1, INT_MIN, 0, INT_MIN + 1};
  kov_radix_sort_int4(static_cast<int>(i4.size()), i4.data());
  EXPECT_EQ(i4, (std::vector<int32_t>{INT_MIN, INT_MIN + 1, -1, 0, 5, INT_MAX}));
  std::vector<int64_t> i8 = {5, INT64_MAX, -1, INT64_MIN, 0, INT64_MIN + 1};
  kov_radix_sort_int8(static_cast<int>(i8.size()), i8.data());
  EXPECT_EQ(i8, (std::vector<int64_t>{INT64_MIN, INT64_MIN + 1, -1, 0, 5, INT64_MAX}));
}

// Doubles that differ only in their low 32 bits, negative and positive,
// and keys that all share their top 16 bits, on both bucket paths.
TEST(RadixSort, LowBitsAndOneBucket) {
  // One step below -1.0, so the pattern is larger by one in its lowest bit while the value is
  // smaller. A sort that ignored the low half, or did not reverse negatives, would misplace it.
  const double below = std::nextafter(-1.0, -2.0);
  std::vector<double> d = {-1.0, below, 1.0, std::nextafter(1.0, 2.0), std::nextafter(below, -2.0)};
  kov_radix_sort_real8(static_cast<int>(d.size()), d.data());
  EXPECT_EQ(d, (std::vector<double>{std::nextafter(below, -2.0), below, -1.0, 1.0,
                                    std::nextafter(1.0, 2.0)}));
  std::mt19937_64 g(7);
  for (int n : {5, 1000, 5000, 300000}) {
    std::vector<uint64_t> u(static_cast<size_t>(n));
    // The shift leaves 48 random bits and clears the top 16, so the fixed prefix survives the OR.
    for (auto &x : u) x = 0xABCD000000000000ull | (g() >> 16);
    auto want = u;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(mrsort_uint8(n, u.data()), 1);
    EXPECT_EQ(u, want) << n;
    std::vector<double> r(static_cast<size_t>(n));
    // The random integer is below 2^44, so the amount subtracted is below 2^-6. That is too small
    // to reach the top four mantissa bits, and the top 16 bits stay 0xBFF0. The amounts are
    // multiples of 2^-50, which a double near 1 holds exactly.
    for (auto &x : r)
      x = -1.0 - std::ldexp(static_cast<double>(g() >> 20), -50);  // one binade, one bucket
    auto rwant = r;
    std::sort(rwant.begin(), rwant.end());
    kov_radix_sort_real8(n, r.data());
    EXPECT_EQ(r, rwant) << n;
  }
}

// Every pattern survives a sort, NaNs with their payloads, and lands in
// the order of patterns.
TEST(RadixSort, RandomPatternsSurviveInPatternOrder) {
  std::mt19937_64 g(11);
  const int n = 200000;
  std::vector<uint64_t> w(n);
  for (auto &x : w) x = g();
  std::vector<double> d(n);
  // Copies the raw words, so NaN patterns arrive unconverted; the floats below take the low 32
  // bits of the same words.
  std::memcpy(d.data(), w.data(), sizeof(double) * n);
  std::vector<float> f(n);
  for (int k = 0; k < n; ++k) f[k] = of_bits<float>(static_cast<uint32_t>(w[k]));
  const auto d0 = d;
  const auto f0 = f;
  kov_radix_sort_real8(n, d.data());
  kov_radix_sort_real4(n, f.data());
  EXPECT_TRUE(same_patterns(d, d0));
  EXPECT_TRUE(same_patterns(f, f0));
  for (int k = 1; k < n; ++k) {
    // Ranks are compared because < on the keys themselves is false for any NaN. Equality is
    // allowed, as patterns may repeat.
    ASSERT_LE(pattern_rank(bits_of(d[k - 1])), pattern_rank(bits_of(d[k])));
    ASSERT_LE(pattern_rank(bits_of(f[k - 1])), pattern_rank(bits_of(f[k])));
  }
}

namespace {

// Converts the words in place to unsigned keys and back, and expects the starting bits. The
// kernels take the count by pointer. A pair that did nothing would pass too, so the caller also
// checks converted values directly.
template <class K, class U>
void check_round_trip(void (*to)(const int *, K *), void (*back)(const int *, U *),
                      const std::vector<U> &specials) {
  std::vector<U> w = specials;
  std::mt19937_64 g(5);
  for (int k = 0; k < 10000000; ++k) w.push_back(static_cast<U>(g()));
  const auto w0 = w;
  const int n = static_cast<int>(w.size());
  to(&n, reinterpret_cast<K *>(w.data()));
  back(&n, w.data());
  EXPECT_TRUE(w == w0);
  // A zero or negative count must leave the buffer untouched.
  const int zero = 0, negative = -3;
  to(&zero, reinterpret_cast<K *>(w.data()));
  to(&negative, reinterpret_cast<K *>(w.data()));
  EXPECT_TRUE(w == w0);
}

}  // namespace

TEST(KeyConversions, EachPartnerRestoresEveryPattern) {
  const std::vector<uint32_t> s4 = {0,           1,           0x7fffffffu, 0x80000000u,
                                    0x80000001u, 0xffffffffu, 0x7f800000u, 0xff800000u,
                                    0x7fc00001u, 0xffc00005u};
  std::vector<uint64_t> s8 = {0,
                              1,
                              0x7fffffffffffffffull,
                              0x8000000000000000ull,
                              0xffffffffffffffffull,
                              0x7ff0000000000000ull,
                              0xfff0000000000000ull,
                              0x7ff8000000000001ull,
                              0xfff8000000000005ull,
                              0x00000000ffffffffull};
  check_round_trip(int4_to_uint4_, uint4_to_int4_, s4);
  check_round_trip(real4_to_uint4_, uint4_to_real4_, s4);
  check_round_trip(int8_to_uint8_, uint8_to_int8_, s8);
  check_round_trip(real8_to_uint8_, uint8_to_real8_, s8);
  // The rules themselves on a few keys.
  std::vector<int32_t> i = {INT_MIN, -1, 0, INT_MAX};
  // The sign bit is flipped: INT_MIN, 0x80000000, becomes 0, and -1, 0xffffffff, becomes
  // 0x7fffffff. The results sit in signed storage and are read back modulo 2^32.
  int n = 4;
  int4_to_uint4_(&n, i.data());
  EXPECT_EQ(std::vector<uint32_t>(i.begin(), i.end()),
            (std::vector<uint32_t>{0u, 0x7fffffffu, 0x80000000u, 0xffffffffu}));
  // Negative doubles are complemented and the others get the sign bit set, so -0.0 and +0.0 end up
  // as neighbouring unsigned keys.
  std::vector<double> d = {-0.0, 0.0, -2.0};
  n = 3;
  real8_to_uint8_(&n, d.data());
  EXPECT_EQ(bits_of(d[0]), 0x7fffffffffffffffull);
  EXPECT_EQ(bits_of(d[1]), 0x8000000000000000ull);
  EXPECT_EQ(bits_of(d[2]), ~0xc000000000000000ull);
}

// The 16-bit sorts: ascending keys, and the work vector ordered by the
// lowest digit alone (a stable sort by that digit).
TEST(Bsort16, KeysAscendingWorkByLowDigit) {
  std::mt19937_64 g(3);
  for (int n : {0, 1, 9, 100000}) {
    std::vector<uint32_t> k4(n), w4(n);
    std::vector<uint64_t> k8(n), w8(n);
    // Both widths share one draw; the 32-bit key is the low half of the 64-bit one.
    for (int k = 0; k < n; ++k) k4[k] = static_cast<uint32_t>(k8[k] = g());
    auto s4 = k4;
    auto s8 = k8;
    std::sort(s4.begin(), s4.end());
    std::sort(s8.begin(), s8.end());
    // The expected work vector. Keys with equal low 16 bits keep their input order, so 0x00020001
    // stays ahead of 0x00010001 if it came first.
    auto low4 = k4;
    std::stable_sort(low4.begin(), low4.end(),
                     [](uint32_t a, uint32_t b) { return (a & 0xffff) < (b & 0xffff); });
    bsort16_int4_(&n, k4.data(), w4.data());
    bsort16_int8_(&n, k8.data(), w8.data());
    EXPECT_EQ(k4, s4);
    EXPECT_EQ(k8, s8);
    EXPECT_EQ(w4, low4);
  }
}

namespace {

// Keys and ranks are passed as one-based pointers, one element before the first, and the ranks are
// one-based positions too. Keys 3, 1, 3 must give 2, 1, 3: the smallest is at position 2, and the
// tied threes keep their order.
template <class K>
void check_stable_rank(const char *name, int (*rank)(int, const K *, int32_t *),
                       int (*ins)(int, K *, int32_t *)) {
  for_each_case<K>(name, std::vector<int>{0, 1, 7, 64, 65, 1000, 1000000},
                   [&](int n, Order, const std::vector<K> &in) {
                     Guarded<K> a(in);
                     Guarded<int32_t> r(std::vector<int32_t>(static_cast<size_t>(n), 0));
                     EXPECT_EQ(rank(n, a.one_based(), r.one_based()), 1);
                     EXPECT_EQ(r.values(), stable_ranking(in));
                     // Ranking must not move or alter the keys, down to the sign of a zero.
                     EXPECT_TRUE(same_bits(a.values(), in));
                     EXPECT_TRUE(a.guards_intact() && r.guards_intact());
                     // Up to 1000 keys, the second routine must give the same ranking, ties
                     // included. It gets its own guarded output, so it cannot pass on the first
                     // routine's results.
                     if (n <= 1000) {
                       Guarded<int32_t> ri(std::vector<int32_t>(static_cast<size_t>(n), 0));
                       ins(n, a.one_based(), ri.one_based());
                       EXPECT_EQ(r.values(), ri.values());
                     }
                   });
}

}  // namespace

TEST(StableRank, EqualsStableSortOfIndices) {
  check_stable_rank<int32_t>("stable_rank_i4", stable_rank_i4, ins_rank_i4);
  check_stable_rank<int64_t>("stable_rank_i8", stable_rank_i8, ins_rank_i8);
  check_stable_rank<float>("stable_rank_r4", stable_rank_r4, ins_rank_r4);
  check_stable_rank<double>("stable_rank_r8", stable_rank_r8, ins_rank_r8);
}
