// Element values of any of the six types for the operations' tests: a
// value is written as (re, im) doubles or a 64-bit integer and compared
// within a number of units in the last place of the element's precision.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include "vrenk_types.h"

namespace ops {

// Carries one element as a type-neutral V between the tests and the library's raw storage. Going
// in, bytes packs a V into the layout of the chosen type and fill copies it over the local
// elements; coming out, value unpacks storage into a V, near compares it with the expected one and
// show prints it. The type code decides which members of V count, so packing, unpacking and
// comparing must be given the same one.
struct V {
  double re = 0, im = 0;
  int64_t i = 0;
};

inline V I(int64_t i) { return V{0, 0, i}; }
inline V R(double re) { return V{re, 0, 0}; }
inline V C(double re, double im) { return V{re, im, 0}; }

inline int size_of(int type) {
  switch (type) {
    case KOV_TYPE_INT4:
    case KOV_TYPE_REAL4: return 4;
    case KOV_TYPE_CMPX16: return 16;
    default: return 8;
  }
}

// Narrows before copying, so the bytes equal what the array stores: R(0.1) as REAL4 gives the four
// bytes of 0.1f. A complex element is two consecutive parts, the imaginary one at offset 4 or 8.
inline std::vector<unsigned char> bytes(int type, V v) {
  std::vector<unsigned char> b(size_of(type));
  auto put = [&](auto x, int at) { std::memcpy(b.data() + at, &x, sizeof x); };
  switch (type) {
    case KOV_TYPE_INT4: put(static_cast<int32_t>(v.i), 0); break;
    case KOV_TYPE_INT8: put(v.i, 0); break;
    case KOV_TYPE_REAL4: put(static_cast<float>(v.re), 0); break;
    case KOV_TYPE_REAL8: put(v.re, 0); break;
    case KOV_TYPE_CMPX8: put(static_cast<float>(v.re), 0), put(static_cast<float>(v.im), 4); break;
    default: put(v.re, 0), put(v.im, 8); break;
  }
  return b;
}

// Copying through memcpy lets p have any alignment. Members the type does not use stay 0.
inline V value(int type, const unsigned char *p) {
  V v;
  auto get = [&](auto x, int at) {
    std::memcpy(&x, p + at, sizeof x);
    return x;
  };
  switch (type) {
    case KOV_TYPE_INT4: v.i = get(int32_t{}, 0); break;
    case KOV_TYPE_INT8: v.i = get(int64_t{}, 0); break;
    case KOV_TYPE_REAL4: v.re = get(float{}, 0); break;
    case KOV_TYPE_REAL8: v.re = get(double{}, 0); break;
    case KOV_TYPE_CMPX8: v.re = get(float{}, 0), v.im = get(float{}, 4); break;
    default: v.re = get(double{}, 0), v.im = get(double{}, 8); break;
  }
  return v;
}

template <class F>
bool within(F got, F want, int ulps) {
  if (std::isnan(want)) return std::isnan(got);
  // Equal infinities pass here, before the spacing below turns into inf - inf. Zeros must agree in
  // sign too: -0.0 against 0.0 fails whatever ulps is.
  if (got == want) return std::signbit(got) == std::signbit(want) || want != 0;
  const F a = std::fabs(want);
  // Spacing to the next value away from zero: for want = 1.0f it is 2^-23, so ulps = 2 allows a
  // difference of 2^-22.
  const F ulp = std::nextafter(a, std::numeric_limits<F>::infinity()) - a;
  return std::fabs(got - want) <= ulps * ulp;
}

inline bool near(int type, V got, V want, int ulps) {
  switch (type) {
    case KOV_TYPE_INT4:
    case KOV_TYPE_INT8: return got.i == want.i;
    case KOV_TYPE_REAL4: return within<float>(float(got.re), float(want.re), ulps);
    case KOV_TYPE_REAL8: return within<double>(got.re, want.re, ulps);
    case KOV_TYPE_CMPX8:
      return within<float>(float(got.re), float(want.re), ulps) && within<float>(float(got.im), float(want.im), ulps);
    default: return within<double>(got.re, want.re, ulps) && within<double>(got.im, want.im, ulps);
  }
}

inline std::string show(int type, V v) {
  if (type == KOV_TYPE_INT4 || type == KOV_TYPE_INT8) return std::to_string(v.i);
  char s[96];
  std::snprintf(s, sizeof s, "(%.17g, %.17g)", v.re, v.im);
  return s;
}

inline VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

inline int64_t local_count(KOV_array_t a) {
  // A zero subgrid size makes the product 0, so the loops over local elements do nothing on a
  // process that holds none.
  int64_t n = 1;
  for (int k = 0; k < desc(a)->rank; ++k) n *= desc(a)->subgrid_sizes[k];
  return n;
}

// Sets every local element of a to v.
inline void fill(KOV_array_t a, V v) {
  const auto b = bytes(desc(a)->type, v);
  auto *p = static_cast<unsigned char *>(desc(a)->local_data_address);
  for (int64_t e = 0; e < local_count(a); ++e) std::memcpy(p + e * b.size(), b.data(), b.size());
}

// Local elements of a that are not v within ulps, summed over the world.
inline long all_off(KOV_array_t a, V want, int ulps) {
  const int type = desc(a)->type;
  const auto *p = static_cast<const unsigned char *>(desc(a)->local_data_address);
  long bad = 0;
  for (int64_t e = 0; e < local_count(a); ++e)
    if (!near(type, value(type, p + e * size_of(type)), want, ulps)) ++bad;
  long all = 0;
  // Collective: every process must get here, also one without local elements, which adds 0.
  MPI_Allreduce(&bad, &all, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return all;
}

// Reads the storage unconditionally, so the caller checks local_count first.
inline V first_local(KOV_array_t a) {
  return value(desc(a)->type, static_cast<const unsigned char *>(desc(a)->local_data_address));
}

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8, KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

}  // namespace ops
