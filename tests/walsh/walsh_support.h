// The Walsh tests' reference: the product with the explicit +-1 matrix
// (entry (k, n) = (-1)^popcount(k AND n)), computed from values made from
// each element's global index. Every component is an integer (full width
// for the integer types, small for the floating ones), so sums in 64-bit
// unsigned arithmetic give the integer types' wrapped results and the
// floating types' exact ones.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "movers_support.h"

namespace walshtest {

using movers::desc;
using movers::for_each_local;
using movers::world_size;

inline int components(int type) { return type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16 ? 2 : 1; }

// Component f of global element n of data set `salt`.
inline uint64_t component(int type, long n, int f, int salt) {
  uint64_t z = static_cast<uint64_t>(n) * 2 + f + (static_cast<uint64_t>(salt) << 40) + 0x9e3779b97f4a7c15ULL;
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  switch (type) {
    case KOV_TYPE_INT4: return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(z)));
    case KOV_TYPE_INT8: return z;
    default: return static_cast<uint64_t>(static_cast<int64_t>(z % 9) - 4);
  }
}

// The element bytes of integer components.
inline void store(int type, const uint64_t *c, unsigned char *p) {
  for (int f = 0; f < components(type); ++f) {
    const int64_t v = static_cast<int64_t>(c[f]);
    switch (type) {
      case KOV_TYPE_INT4: { const int32_t x = static_cast<int32_t>(static_cast<uint32_t>(c[f])); std::memcpy(p, &x, 4); break; }
      case KOV_TYPE_INT8: std::memcpy(p, &v, 8); break;
      case KOV_TYPE_REAL4: case KOV_TYPE_CMPX8: { const float x = static_cast<float>(v); std::memcpy(p + 4 * f, &x, 4); break; }
      default: { const double x = static_cast<double>(v); std::memcpy(p + 8 * f, &x, 8); break; }
    }
  }
}

inline bool odd(long k, long m) { return std::popcount(static_cast<unsigned long>(k & m)) & 1; }

// A global data set: n0 x n1 elements (n1 = 1 for a vector), column-major,
// F components each.
struct Data {
  int type, n0, n1;
  std::vector<uint64_t> v;  // (i + n0 j) * F + f
  uint64_t at(long i, long j, int f) const { return v[(i + n0 * j) * components(type) + f]; }
};

inline Data input(int type, int n0, int n1, int salt) {
  const int F = components(type);
  Data d{type, n0, n1, std::vector<uint64_t>(static_cast<size_t>(n0) * n1 * F)};
  for (long e = 0; e < static_cast<long>(n0) * n1; ++e)
    for (int f = 0; f < F; ++f) d.v[e * F + f] = component(type, e, f, salt);
  return d;
}

// The transform along axis 0 (columns of length n0), and the full one.
inline Data columns(const Data &x) {
  const int F = components(x.type);
  Data y = x;
  for (long j = 0; j < x.n1; ++j)
    for (long k = 0; k < x.n0; ++k)
      for (int f = 0; f < F; ++f) {
        uint64_t s = 0;
        for (long m = 0; m < x.n0; ++m) s += odd(k, m) ? -x.at(m, j, f) : x.at(m, j, f);
        y.v[(k + x.n0 * j) * F + f] = s;
      }
  return y;
}

inline Data transposed(const Data &x) {
  const int F = components(x.type);
  Data y{x.type, x.n1, x.n0, std::vector<uint64_t>(x.v.size())};
  for (long j = 0; j < x.n1; ++j)
    for (long i = 0; i < x.n0; ++i)
      for (int f = 0; f < F; ++f) y.v[(j + x.n1 * i) * F + f] = x.at(i, j, f);
  return y;
}

// The rank-2 transform as the double sum over the +-1 matrices of both
// axes (a vector is the n0 x 1 case); cached, the inputs being fixed.
inline const Data &transform(int type, int n0, int n1, int salt) {
  static std::map<std::vector<int>, Data> cache;
  const std::vector<int> key{type, n0, n1, salt};
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  const Data x = input(type, n0, n1, salt);
  const int F = components(type);
  Data y = x;
  for (long k1 = 0; k1 < n1; ++k1)
    for (long k0 = 0; k0 < n0; ++k0)
      for (int f = 0; f < F; ++f) {
        uint64_t s = 0;
        for (long j = 0; j < n1; ++j)
          for (long i = 0; i < n0; ++i) s += (odd(k0, i) != odd(k1, j)) ? -x.at(i, j, f) : x.at(i, j, f);
        y.v[(k0 + n0 * k1) * F + f] = s;
      }
  return cache.emplace(key, std::move(y)).first->second;
}

// Element e of an array's linear column-major order from its coordinates.
inline long linear_of(VRENK_descriptor_p d, const long *g) { return d->rank == 1 ? g[0] : g[0] + d->extents[0] * g[1]; }

// Writes data set x into a (viewed in a's linear order).
inline void fill(KOV_array_t a, const Data &x) {
  VRENK_descriptor_p d = desc(a);
  const int F = components(x.type);
  for_each_local(d, [&](const long *g, unsigned char *p) { store(d->type, &x.v[linear_of(d, g) * F], p); });
}

// Elements of a, summed over every process, that differ from x.
inline long differences(KOV_array_t a, const Data &x) {
  VRENK_descriptor_p d = desc(a);
  const int F = components(x.type);
  long bad = 0;
  for_each_local(d, [&](const long *g, unsigned char *p) {
    unsigned char want[16];
    store(d->type, &x.v[linear_of(d, g) * F], want);
    bad += std::memcmp(p, want, d->size) != 0;
  });
  return movers::all_mismatches(bad);
}

}  // namespace walshtest
