// Element-type conversion: the edge cases of the rule one by one, all 36
// pairs on signed, fractional, large and tiny values against the rule
// written here from its table, distributed dense arrays and coordinate
// matrices converted in place, and the refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "sparse_support.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_sparse_convert.h"

namespace {

using namespace sp;

class ArrayConvert : public movers::Session {};

template <class To, class From>
To one(From x) {
  To y;
  std::memset(static_cast<void *>(&y), 0x5a, sizeof y);
  kov_i_sg_convert(&x, &y, code_of<From>(), code_of<To>(), 1);
  return y;
}

TEST_F(ArrayConvert, EdgeCasesOfTheRule) {
  EXPECT_EQ(one<int32_t>(int64_t{(1LL << 32) + 5}), 5);
  EXPECT_EQ(one<int32_t>(int64_t{-1}), -1);
  EXPECT_EQ(one<int64_t>(int32_t{-1}), -1);
  EXPECT_EQ(one<int32_t>(-2.7), -2);
  EXPECT_EQ(one<int64_t>(-2.7), -2);
  EXPECT_EQ(one<int32_t>(2.9999), 2);
  EXPECT_EQ(one<int64_t>(2.9999), 2);
  const KOV_cmpx16 z{3.5, -1.0};
  EXPECT_EQ(one<double>(z), 3.5);
  EXPECT_EQ(one<int32_t>(z), 3);
  const KOV_cmpx16 w = one<KOV_cmpx16>(-0.1);
  EXPECT_EQ(w.real, -0.1);
  EXPECT_EQ(w.imag, 0.0);
  EXPECT_FALSE(std::signbit(w.imag));
  // A count of 0 or less writes nothing.
  double out[2] = {7, 7};
  const int32_t in[2] = {1, 2};
  for (int count : {0, -1}) {
    kov_i_sg_int4_2_real8_(in, out, &count);
    EXPECT_EQ(out[0], 7);
  }
  // An unknown code does nothing.
  EXPECT_EQ(kov_i_sg_convert(in, out, 3, KOV_TYPE_REAL8, 2), 0);
  EXPECT_EQ(out[0], 7);
}

// Source values of each type: signed, fractional, large and tiny, within
// every integer destination's range where a floating source meets one.
template <class T>
std::vector<T> samples() {
  if constexpr (std::is_same_v<T, int32_t>)
    return {0, -3, 7, 2147483647, -2147483647 - 1, 16777217};
  else if constexpr (std::is_same_v<T, int64_t>)
    return {(1LL << 32) + 5, -1, (1LL << 40) + 7, -(1LL << 35) + 3, 123456789012LL, (1LL << 53) + 1};
  else {
    using R = kov::real_t<T>;
    const std::vector<double> re = {-2.7, 2.9999, 0.5, -1, 2e9, 1e-30, 123456789.123, -0.0};
    std::vector<T> v;
    for (size_t k = 0; k < re.size(); ++k) {
      if constexpr (kov::is_complex_v<T>)
        v.push_back(T{static_cast<R>(re[k]), static_cast<R>(re[re.size() - 1 - k] * 3)});
      else
        v.push_back(static_cast<R>(re[k]));
    }
    return v;
  }
}

// The rule's table, written out: (real part, imaginary part) of the
// source, then by kind of destination.
template <class From, class To>
To by_table(const From &x) {
  if constexpr (std::is_same_v<From, To>) {
    return x;  // copied
  } else if constexpr (std::is_same_v<To, int32_t> && std::is_same_v<From, int64_t>) {
    // The value modulo 2^32, as a two's-complement int.
    const int64_t low = ((x % (1LL << 32)) + (1LL << 32)) % (1LL << 32);
    return static_cast<int32_t>(low >= (1LL << 31) ? low - (1LL << 32) : low);
  } else if constexpr (std::is_integral_v<To>) {
    // The real part toward zero; integers are exact in long double.
    long double re;
    if constexpr (kov::is_complex_v<From>)
      re = x.real;
    else
      re = static_cast<long double>(x);
    return static_cast<To>(std::trunc(re));
  } else if constexpr (kov::is_complex_v<To>) {
    using R = kov::real_t<To>;
    // Each part rounds once into R, straight from its own type.
    if constexpr (kov::is_complex_v<From>)
      return To{static_cast<R>(x.real), static_cast<R>(x.imag)};
    else
      return To{static_cast<R>(x), R(0)};
  } else if constexpr (kov::is_complex_v<From>) {
    return static_cast<To>(x.real);  // the real part alone
  } else {
    return static_cast<To>(x);
  }
}

template <class From, class To>
void pair_against_table() {
  const std::vector<From> src = samples<From>();
  std::vector<To> got(src.size() + 1), want;
  std::memset(static_cast<void *>(got.data()), 0x5a, sizeof(To) * got.size());
  const To guard = got.back();
  for (const From &x : src) want.push_back(by_table<From, To>(x));
  ASSERT_EQ(kov_i_sg_convert(src.data(), got.data(), code_of<From>(), code_of<To>(), static_cast<int>(src.size())), 0);
  for (size_t k = 0; k < src.size(); ++k)
    EXPECT_EQ(std::memcmp(&got[k], &want[k], sizeof(To)), 0)
        << "from " << code_of<From>() << " to " << code_of<To>() << " element " << k;
  EXPECT_EQ(std::memcmp(&got.back(), &guard, sizeof(To)), 0);
}

template <class From, class... To>
void from_each(kov::Types<To...>) {
  (pair_against_table<From, To>(), ...);
}

template <class... From>
void all_pairs(kov::Types<From...>) {
  (from_each<From>(kov::ArrayTypes{}), ...);
}

TEST_F(ArrayConvert, AllThirtySixPairsFollowTheTable) { all_pairs(kov::ArrayTypes{}); }

// A block-cyclic dense array of doubles into one of int4 and one of
// cmpx8 in the same layout; a layout where some processes hold nothing.
TEST_F(ArrayConvert, DenseArraysConvertWhatEachProcessHolds) {
  const int n = 37;
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = (i % 3 ? -1 : 1) * (i + 0.75);
  for (Layout at : {Layout{Layout::cyclic, 3, 1}, Layout{Layout::cyclic, 20, 0}, Layout{Layout::whole}}) {
    KOV_array_t src = line(v, at);
    KOV_array_t ints = line(std::vector<int32_t>(n, -9), at);
    KOV_array_t cmpx = line(std::vector<KOV_cmpx8>(n, KOV_cmpx8{-9, -9}), at);
    EXPECT_EQ(KOV_i_array_convert(src, ints), 0);
    EXPECT_EQ(KOV_array_convert(src, cmpx), 0);
    bool ok = true;
    movers::for_each_local(desc(ints), [&](const long *g, unsigned char *p) {
      int32_t x;
      std::memcpy(&x, p, 4);
      ok &= x == static_cast<int32_t>(std::trunc(v[g[0]]));
    });
    movers::for_each_local(desc(cmpx), [&](const long *g, unsigned char *p) {
      KOV_cmpx8 x;
      std::memcpy(&x, p, 8);
      ok &= x.real == static_cast<float>(v[g[0]]) && x.imag == 0;
    });
    EXPECT_TRUE(everywhere(ok));
    for (KOV_array_t *a : {&src, &ints, &cmpx}) KOV_free(a);
  }
}

// A coordinate matrix from three arrays of nnz entries (values of T).
template <class T>
KOV_array_t coo(int nnz, Layout at = {}) {
  std::vector<int32_t> r(nnz), c(nnz);
  std::vector<T> v(nnz);
  for (int k = 0; k < nnz; ++k) {
    r[k] = (k * 5) % 11;
    c[k] = (k * 3) % 7;
    if constexpr (kov::is_complex_v<T>)
      v[k] = T{static_cast<kov::real_t<T>>(k - 4.5), 1};
    else
      v[k] = static_cast<T>(k - 4.5);
  }
  Arrays in;
  in.index1 = line(r, at);
  in.index2 = line(c, at);
  in.values = line(v, at);
  KOV_array_t A = nullptr;
  EXPECT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_COO, 11, 7, in.index1, in.index2, in.values), 0);
  return A;
}

const Sparse_index_t *local_of(KOV_array_t A) { return static_cast<spdescCOO *>(sparse(A)->data)->local; }

TEST_F(ArrayConvert, CoordinateMatricesConvertTheirLocalEntries) {
  const int nnz = 23;
  KOV_array_t src = coo<KOV_cmpx16>(nnz), dst = coo<int64_t>(nnz);
  // Scramble the destination's indices, so that the copy shows.
  Sparse_index_t *d = const_cast<Sparse_index_t *>(local_of(dst));
  for (int k = 0; k < d->nnz; ++k) d->index1[k] = d->index2[k] = -1;
  ASSERT_EQ(KOV_array_convert(src, dst), 0);
  const Sparse_index_t *s = local_of(src);
  bool ok = d->nnz == s->nnz;
  for (int k = 0; ok && k < s->nnz; ++k) {
    const auto x = static_cast<const KOV_cmpx16 *>(s->values)[k];
    ok &= static_cast<const int64_t *>(d->values)[k] == static_cast<int64_t>(std::trunc(x.real));
    ok &= d->index1[k] == s->index1[k] && d->index2[k] == s->index2[k];
  }
  EXPECT_TRUE(everywhere(ok));
  KOV_free_sparse(&src);
  KOV_free_sparse(&dst);
}

// The refusals, each on every process and with the destination
// untouched: a CSR source (101), local records of other sizes (53), a
// grid handle as the destination (34).
TEST_F(ArrayConvert, Refusals) {
  KOV_array_t dst = coo<float>(23);
  const Sparse_index_t *d = local_of(dst);
  const std::vector<unsigned char> before(static_cast<const unsigned char *>(d->values),
                                          static_cast<const unsigned char *>(d->values) + 4 * d->nnz);
  auto untouched = [&] {
    return everywhere(std::memcmp(before.data(), d->values, before.size()) == 0);
  };
  {
    Arrays in;
    in.index1 = line(std::vector<int32_t>{0, 1, 2});
    in.index2 = line(std::vector<int32_t>{0, 1});
    in.values = line(std::vector<double>{1, 2});
    KOV_array_t csr = nullptr;
    ASSERT_EQ(KOV_declare_sparse(&csr, KOV_SPARSE_CSR, 2, 2, in.index1, in.index2, in.values), 0);
    EXPECT_EQ(KOV_array_convert(csr, dst), KOV_ERR_NOTSUPPORT);
    EXPECT_TRUE(untouched());
    KOV_free_sparse(&csr);
  }
  {
    // One entry more: some process's local record differs in size.
    KOV_array_t bigger = coo<double>(24);
    EXPECT_EQ(KOV_i_array_convert(bigger, dst), KOV_ERR_MATCH_EXTENTS);
    EXPECT_TRUE(untouched());
    KOV_free_sparse(&bigger);
    if (world_size() > 1) {
      // The same count in another split: blocks of 5 cyclically.
      KOV_array_t cyclic = coo<double>(23, Layout{Layout::cyclic, 5, 0});
      EXPECT_EQ(KOV_i_array_convert(cyclic, dst), KOV_ERR_MATCH_EXTENTS);
      EXPECT_TRUE(untouched());
      KOV_free_sparse(&cyclic);
    }
  }
  KOV_array_t src = line(std::vector<double>(5, 1.0));
  KOV_pgrid_t grid = movers::make_grid({world_size()});
  EXPECT_EQ(KOV_array_convert(src, reinterpret_cast<KOV_array_t>(grid)), KOV_ERR_ARG_OP);
  // Pairs that would be written past a local part: a sparse source into
  // a dense array, other extents, another layout; the array untouched.
  KOV_array_t ints = line(std::vector<int32_t>(5, -9));
  KOV_array_t longer = line(std::vector<double>(6, 1.0));
  // Blocks of 2 from coordinate 1 (from 0 on one process) differ from the
  // default blocks at every process count.
  KOV_array_t cyclic = line(std::vector<double>(5, 1.0), Layout{Layout::cyclic, 2, 1});
  EXPECT_EQ(KOV_array_convert(dst, ints), KOV_ERR_ARG_OP);
  EXPECT_EQ(KOV_array_convert(longer, ints), KOV_ERR_MATCH_EXTENTS);
  EXPECT_EQ(KOV_array_convert(cyclic, ints), KOV_ERR_MATCH_ALIGN);
  KOV_array_t fresh = line(std::vector<int32_t>(5, -9));
  EXPECT_TRUE(everywhere(local_bytes(ints) == local_bytes(fresh)));
  KOV_free(&fresh);
  for (KOV_array_t *a : {&src, &ints, &longer, &cyclic}) KOV_free(a);
  KOV_free_sparse(&dst);
}

}  // namespace
