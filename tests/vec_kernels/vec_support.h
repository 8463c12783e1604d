// Values made from global coordinates, for the inner products, norms and
// vector kernels: every process can compute any element of any operand, so
// references are formed from the formulas alone, never from the library.
#pragma once

#include <complex>
#include <cstring>
#include <type_traits>
#include <vector>

#include "movers_support.h"

namespace vec {

using movers::desc;
using movers::for_each_local;

template <class E>
struct Code;
template <>
struct Code<float> {
  static constexpr int value = KOV_TYPE_REAL4;
};
template <>
struct Code<double> {
  static constexpr int value = KOV_TYPE_REAL8;
};
template <>
struct Code<std::complex<float>> {
  static constexpr int value = KOV_TYPE_CMPX8;
};
template <>
struct Code<std::complex<double>> {
  static constexpr int value = KOV_TYPE_CMPX16;
};

template <class E>
constexpr bool is_complex = !std::is_arithmetic_v<E>;

// Element `which` of an operand at linear index n: small positive reals
// (so that sums keep their relative accuracy), complex parts of both signs.
template <class E>
E value(long n, int which) {
  const double re = 1.0 + static_cast<double>((n * 7 + which * 3) % 13) / 8.0;
  if constexpr (is_complex<E>) {
    const double im = static_cast<double>((n * 5 + which) % 9) / 4.0 - 1.0;
    return E(static_cast<typename E::value_type>(re), static_cast<typename E::value_type>(im));
  } else {
    return static_cast<E>(re);
  }
}

// Fills every local element from its global coordinates.
template <class E, class F>
void fill(KOV_array_t a, F &&f) {
  VRENK_descriptor_p d = desc(a);
  for_each_local(d, [&](const long *g, unsigned char *p) {
    const E v = f(g);
    std::memcpy(p, &v, sizeof v);
  });
}

template <class E>
void fill_value(KOV_array_t a, int which) {
  VRENK_descriptor_p d = desc(a);
  fill<E>(a, [&](const long *g) { return value<E>(movers::linear(g, d->extents, d->rank), which); });
}

// The largest relative difference of any local element from want(g), over
// every process.
template <class E, class F>
double worst_relative(KOV_array_t a, F &&want) {
  double worst = 0;
  for_each_local(desc(a), [&](const long *g, unsigned char *p) {
    E got;
    std::memcpy(&got, p, sizeof got);
    const E w = want(g);
    const double scale = std::abs(w) > 0 ? std::abs(w) : 1.0;
    const double err = std::abs(got - w) / scale;
    worst = std::max(worst, err != err ? 1e300 : err);
  });
  MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return worst;
}

// Whether cond holds on every process.
inline bool everywhere(bool cond) {
  int all = cond;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all;
}

}  // namespace vec
