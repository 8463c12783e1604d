// Closed-form operands for the multiply tests: every element of an operand
// is a pseudo-random value of its global linear index and the operand's
// seed, so that each process can build any instance of any operand whole
// and form the reference product with the serial BLAS.
#pragma once

#include <complex>
#include <cstdint>
#include <cstring>
#include <vector>

#include "movers_support.h"

namespace mm {

using cd = std::complex<double>;

inline bool is_complex(int type) {
  return type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16;
}
inline bool is_single(int type) {
  return type == KOV_TYPE_REAL4 || type == KOV_TYPE_CMPX8;
}

// A value in [-1, 1] (both parts for the complex types), already rounded
// to the element type's precision.
inline cd value(int type, int seed, long n) {
  auto h = [](uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return static_cast<int>(x % 2001) - 1000;
  };
  const uint64_t key =
      static_cast<uint64_t>(n) * 1315423911ull + static_cast<uint64_t>(seed) * 2654435761ull;
  const int qr = h(key), qi = is_complex(type) ? h(key ^ 0x9e3779b97f4a7c15ull) : 0;
  if (type == KOV_TYPE_INT4) return cd(qr / 125, 0);
  // Single-precision values are formed in float arithmetic, so that they
  // are exactly what the arrays hold.
  if (is_single(type))
    return cd(static_cast<float>(qr) / 1000.0f, static_cast<float>(qi) / 1000.0f);
  return cd(qr / 1000.0, qi / 1000.0);
}

inline void store(int type, unsigned char *p, cd v) {
  switch (type) {
    case KOV_TYPE_INT4: {
      int32_t x = static_cast<int32_t>(v.real());
      std::memcpy(p, &x, 4);
      break;
    }
    case KOV_TYPE_REAL4: {
      float x = static_cast<float>(v.real());
      std::memcpy(p, &x, 4);
      break;
    }
    case KOV_TYPE_REAL8: {
      double x = v.real();
      std::memcpy(p, &x, 8);
      break;
    }
    case KOV_TYPE_CMPX8: {
      std::complex<float> x(v);
      std::memcpy(p, &x, 8);
      break;
    }
    default:
      std::memcpy(p, &v, 16);
  }
}

inline cd load(int type, const unsigned char *p) {
  switch (type) {
    case KOV_TYPE_INT4: {
      int32_t x;
      std::memcpy(&x, p, 4);
      return cd(x, 0);
    }
    case KOV_TYPE_REAL4: {
      float x;
      std::memcpy(&x, p, 4);
      return cd(x, 0);
    }
    case KOV_TYPE_REAL8: {
      double x;
      std::memcpy(&x, p, 8);
      return cd(x, 0);
    }
    case KOV_TYPE_CMPX8: {
      std::complex<float> x;
      std::memcpy(&x, p, 8);
      return cd(x);
    }
    default: {
      cd x;
      std::memcpy(&x, p, 16);
      return x;
    }
  }
}

inline void fill(KOV_array_t a, int seed) {
  VRENK_descriptor_p d = movers::desc(a);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    store(d->type, p, value(d->type, seed, movers::linear(g, d->extents, d->rank)));
  });
}

inline long elements(const std::vector<int> &extents) {
  long n = 1;
  for (int e : extents) n *= e;
  return n;
}

}  // namespace mm
