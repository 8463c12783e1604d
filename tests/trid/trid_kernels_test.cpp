// The interleaved real tridiagonal kernels against LAPACK ?gttrf and
// ?gtts2 called on each instance alone: factors, pivots, INFO and
// solutions must be the same bits, for orders that leave the row loops
// short or empty, instance counts that leave remainders of the lockstep
// groups, diagonally dominant systems, systems that interchange rows
// everywhere or here and there, and exactly singular ones. The instances
// sit at strides larger than their order, and the padding in between
// must come out untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "vrenk_trid_kernels.h"

extern "C" {
void sgttrf_(const int *, float *, float *, float *, float *, int *, int *);
void dgttrf_(const int *, double *, double *, double *, double *, int *, int *);
void sgtts2_(const int *, const int *, const int *, const float *, const float *, const float *, const float *,
             const int *, float *, const int *);
void dgtts2_(const int *, const int *, const int *, const double *, const double *, const double *,
             const double *, const int *, double *, const int *);
}

namespace {

enum Kind { kDominant, kPivoting, kMixed, kSingular };

const char *kind_name(Kind k) {
  const char *names[] = {"dominant", "pivoting", "mixed", "singular"};
  return names[k];
}

// A value in [-1, 1) from a position and a salt, reproducible.
double wobble(long i, long q, long salt) {
  unsigned long h = static_cast<unsigned long>(i) * 2654435761UL + static_cast<unsigned long>(q) * 40503UL +
                    static_cast<unsigned long>(salt) * 97UL;
  h ^= h >> 13;
  h *= 0x5bd1e995UL;
  h ^= h >> 15;
  return static_cast<double>(h % 2001) / 1000.0 - 1.0;
}

struct Stack {
  int n;
  long count, stride, stride2, bstride;
  int nrhs, ldb;
};

template <class T>
struct Data {
  std::vector<T> dl, d, du, du2, b;
  std::vector<int32_t> ipiv;
};

// Instance q's diagonals for a kind; B's entries; padding holds a marker.
template <class T>
Data<T> make(const Stack &s, Kind kind) {
  Data<T> x;
  const T pad = T(-7.25);
  x.dl.assign(s.stride * s.count, pad);
  x.d.assign(s.stride * s.count, pad);
  x.du.assign(s.stride * s.count, pad);
  x.du2.assign(std::max<long>(s.stride2 * s.count, 1), pad);
  x.ipiv.assign(s.stride * s.count, -3);
  x.b.assign(std::max<long>(s.bstride * s.count, 1), pad);
  for (long q = 0; q < s.count; ++q) {
    T *dl = x.dl.data() + q * s.stride, *d = x.d.data() + q * s.stride, *du = x.du.data() + q * s.stride;
    for (int i = 0; i < s.n; ++i) {
      const double a = wobble(i, q, 1), c = wobble(i, q, 2), e = wobble(i, q, 3);
      d[i] = T(a);
      if (i + 1 < s.n) {
        dl[i] = T(c);
        du[i] = T(e);
      }
      if (kind == kDominant) d[i] = T(4.0 + a);
      if (kind == kPivoting && i + 1 < s.n) dl[i] = T(std::abs(a) + 1.5 + 0.5 * c);
    }
    if (kind == kSingular && q % 3 != 1) {
      // DL(k-1) = 0 leaves D(k) alone; D(k) = DL(k) = 0 keeps it zero.
      const int k = static_cast<int>((s.n / 2 + q) % s.n);
      d[k] = T(0);
      if (k > 0) dl[k - 1] = T(0);
      if (k + 1 < s.n) dl[k] = T(0);
    }
    for (int j = 0; j < s.nrhs; ++j)
      for (int i = 0; i < s.n; ++i) x.b[q * s.bstride + static_cast<long>(j) * s.ldb + i] = T(wobble(i, q, 10 + j));
  }
  return x;
}

template <class T>
void lapack_factor(int n, T *dl, T *d, T *du, T *du2, int *ipiv, int *info) {
  if constexpr (std::is_same_v<T, float>)
    sgttrf_(&n, dl, d, du, du2, ipiv, info);
  else
    dgttrf_(&n, dl, d, du, du2, ipiv, info);
}

template <class T>
void lapack_solve(int n, int nrhs, const T *dl, const T *d, const T *du, const T *du2, const int *ipiv, T *b,
                  int ldb) {
  const int no_transpose = 0;
  if constexpr (std::is_same_v<T, float>)
    sgtts2_(&no_transpose, &n, &nrhs, dl, d, du, du2, ipiv, b, &ldb);
  else
    dgtts2_(&no_transpose, &n, &nrhs, dl, d, du, du2, ipiv, b, &ldb);
}

template <class T>
int kernel_factor(const Stack &s, Data<T> &x, int *info) {
  if constexpr (std::is_same_v<T, float>)
    return VRENK_i_gttrf_s(s.n, s.count, x.dl.data(), x.d.data(), x.du.data(), s.stride, x.du2.data(), s.stride2,
                           x.ipiv.data(), info);
  else
    return VRENK_i_gttrf_d(s.n, s.count, x.dl.data(), x.d.data(), x.du.data(), s.stride, x.du2.data(), s.stride2,
                           x.ipiv.data(), info);
}

template <class T>
void kernel_solve(const Stack &s, Data<T> &x) {
  if constexpr (std::is_same_v<T, float>)
    VRENK_i_gtts2_s(s.n, s.nrhs, s.count, x.dl.data(), x.d.data(), x.du.data(), s.stride, x.du2.data(), s.stride2,
                    x.ipiv.data(), x.b.data(), s.ldb, s.bstride);
  else
    VRENK_i_gtts2_d(s.n, s.nrhs, s.count, x.dl.data(), x.d.data(), x.du.data(), s.stride, x.du2.data(), s.stride2,
                    x.ipiv.data(), x.b.data(), s.ldb, s.bstride);
}

template <class T>
bool same_bits(const std::vector<T> &a, const std::vector<T> &b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

template <class T>
void run_case(int n, long count, int nrhs, Kind kind) {
  const Stack s{n, count, n + 2L, std::max(n - 2, 0) + 1L, (n + 1L) * nrhs + 3, nrhs, n + 1};
  SCOPED_TRACE(std::string(std::is_same_v<T, float> ? "float" : "double") + " n=" + std::to_string(n) +
               " count=" + std::to_string(count) + " nrhs=" + std::to_string(nrhs) + " " + kind_name(kind));
  Data<T> ref = make<T>(s, kind), got = make<T>(s, kind);
  // The reference: LAPACK on each instance alone; the padding's pivots
  // keep their marker, as the kernels must leave them.
  std::vector<int> ref_info(count), ref_first(1, 0);
  for (long q = 0; q < count; ++q) {
    std::vector<int> piv(std::max(n, 1));
    lapack_factor(n, ref.dl.data() + q * s.stride, ref.d.data() + q * s.stride, ref.du.data() + q * s.stride,
                  ref.du2.data() + q * s.stride2, piv.data(), &ref_info[q]);
    for (int i = 0; i < n; ++i) ref.ipiv[q * s.stride + i] = piv[i];
    if (ref_info[q] != 0 && ref_first[0] == 0) ref_first[0] = ref_info[q];
  }
  std::vector<int> info(count, -99);
  const int first = kernel_factor(s, got, info.data());
  EXPECT_EQ(first, ref_first[0]);
  EXPECT_EQ(info, ref_info);
  EXPECT_TRUE(same_bits(got.d, ref.d));
  EXPECT_TRUE(same_bits(got.dl, ref.dl));
  EXPECT_TRUE(same_bits(got.du, ref.du));
  EXPECT_TRUE(same_bits(got.du2, ref.du2));
  EXPECT_EQ(got.ipiv, ref.ipiv);
  // Long pivoting chains may underflow to zero in float: no claim there.
  if (kind == kDominant || kind == kSingular) {
    EXPECT_EQ(first != 0, kind == kSingular);
  }
  // The solve from the reference factors on both sides, so a mismatch is
  // the solve's own; singular factors give infinities, compared as bits.
  got = ref;
  for (long q = 0; q < count; ++q)
    lapack_solve(n, nrhs, ref.dl.data() + q * s.stride, ref.d.data() + q * s.stride, ref.du.data() + q * s.stride,
                 ref.du2.data() + q * s.stride2, ref.ipiv.data() + q * s.stride, ref.b.data() + q * s.bstride,
                 s.ldb);
  kernel_solve(s, got);
  EXPECT_TRUE(same_bits(got.b, ref.b));
}

template <class T>
class TridKernels : public ::testing::Test {};

using Reals = ::testing::Types<float, double>;
TYPED_TEST_SUITE(TridKernels, Reals);

TYPED_TEST(TridKernels, SameBitsAsLapack) {
  for (int n : {1, 2, 3, 5, 64, 1000})
    for (long count : {1L, 3L, 4L, 5L, 9L})
      for (int nrhs : {1, 3})
        for (Kind kind : {kDominant, kPivoting, kMixed, kSingular}) run_case<TypeParam>(n, count, nrhs, kind);
}

// No instances, or order 0: nothing is touched and INFO is 0.
TYPED_TEST(TridKernels, EmptyStacks) {
  const Stack s{0, 3, 2, 1, 2, 1, 1};
  Data<TypeParam> x = make<TypeParam>(s, kDominant), y = x;
  std::vector<int> info(3, -1);
  EXPECT_EQ(kernel_factor(s, x, info.data()), 0);
  EXPECT_EQ(info, std::vector<int>(3, 0));
  kernel_solve(s, x);
  EXPECT_TRUE(same_bits(x.d, y.d) && same_bits(x.b, y.b));
  const Stack none{5, 0, 7, 4, 7, 1, 6};
  Data<TypeParam> z = make<TypeParam>(none, kDominant);
  EXPECT_EQ(kernel_factor(none, z, nullptr), 0);
  kernel_solve(none, z);
}

}  // namespace
