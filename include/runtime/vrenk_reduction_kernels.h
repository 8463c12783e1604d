// The local kernels of the reductions and the rule that combines their
// results across processes, shared by the whole-array reduction and the
// reduction along an axis.
//
// Every reduction's result is an element of what it reduces (a sum
// aside): MAX starts from the type's least value (INT_MIN, -infinity) and
// MIN from its greatest, complex MAX and MIN from the first element whose
// squared modulus is a number; NaNs are skipped, and only a reduction of
// NaNs alone gives a NaN. A process with nothing to reduce contributes
// that identity, for complex elements a marker NaN pair that every element
// beats in the combine.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <mpi.h>

#include "vrenk_elem_types.hpp"
#include "vrenk_elementwise.h"

namespace kov::ew {

// The complex contribution of an empty local part.
template <class T>
T empty_marker() {
  using R = component_t<T>;
  T z;
  if constexpr (sizeof(R) == 4) {
    const uint32_t bits = 0x7fc5a5a5u;
    std::memcpy(&z.real, &bits, 4);
    std::memcpy(&z.imag, &bits, 4);
  } else {
    const uint64_t bits = 0x7ff8a5a5a5a5a5a5ull;
    std::memcpy(&z.real, &bits, 8);
    std::memcpy(&z.imag, &bits, 8);
  }
  return z;
}

template <class T>
bool is_marker(const T &z) {
  const T m = empty_marker<T>();
  return std::memcmp(&z, &m, sizeof z) == 0;
}

// Whether the in-out element of a complex combine is replaced by the in
// element: a strictly better squared modulus, or an in-out element that
// has no ordered modulus (a NaN, the empty marker) against one that has,
// or the marker against a real element. Equal moduli keep the in-out
// element.
template <bool Max, class T>
bool replaces(const T &in, const T &io) {
  const auto a = sq(in), b = sq(io);
  if (Max ? a > b : a < b) return true;
  if (std::isnan(b)) return !std::isnan(a) || (is_marker(io) && !is_marker(in));
  return false;
}

template <class T>
constexpr T max_start() {
  if constexpr (std::is_integral_v<T>)
    return std::numeric_limits<T>::min();
  else
    return -std::numeric_limits<T>::infinity();
}
template <class T>
constexpr T min_start() {
  if constexpr (std::is_integral_v<T>)
    return std::numeric_limits<T>::max();
  else
    return std::numeric_limits<T>::infinity();
}

// Reduces x[0], x[stride], ... (n elements) in that order; op 5, 6 or 7.
template <class T>
T reduce_run(const T *x, int64_t n, int64_t stride, int op) {
  if constexpr (is_complex<T>) {
    if (op == KOV_OP_SUM) {
      T s{0, 0};
      for (int64_t i = 0; i < n; ++i) {
        s.real += x[i * stride].real;
        s.imag += x[i * stride].imag;
      }
      return s;
    }
    if (n == 0) return empty_marker<T>();
    int64_t i = 0;
    while (i < n && std::isnan(sq(x[i * stride]))) ++i;
    if (i == n) return x[0];
    T best = x[i * stride];
    auto bs = sq(best);
    const bool max = op == KOV_OP_MAX;
    for (++i; i < n; ++i) {
      const T z = x[i * stride];
      const auto s = sq(z);
      if (max ? s > bs : s < bs) best = z, bs = s;
    }
    return best;
  } else {
    if (op == KOV_OP_SUM) {
      T s = 0;
      for (int64_t i = 0; i < n; ++i) {
        if constexpr (std::is_integral_v<T>)
          s = wrap_add(s, x[i * stride]);
        else
          s += x[i * stride];
      }
      return s;
    }
    const bool max = op == KOV_OP_MAX;
    T m = max ? max_start<T>() : min_start<T>();
    if (max)
      for (int64_t i = 0; i < n; ++i) m = x[i * stride] > m ? x[i * stride] : m;
    else
      for (int64_t i = 0; i < n; ++i) m = x[i * stride] < m ? x[i * stride] : m;
    if constexpr (!std::is_integral_v<T>) {
      // Still the start value: every element was that value or a NaN. A
      // part of NaNs alone gives the one quiet NaN, whatever the bits of
      // its elements, as the combine across processes does.
      if (n > 0 && m == (max ? max_start<T>() : min_start<T>())) {
        bool seen = false;
        for (int64_t i = 0; i < n && !seen; ++i) seen = x[i * stride] == m;
        if (!seen) m = std::numeric_limits<T>::quiet_NaN();
      }
    }
    return m;
  }
}

// Real MAX and MIN across the processes of comm skip NaNs as the local
// scans do, so that a result does not depend on how the elements are
// spread over the processes (MPI_MAX and MPI_MIN give no rule for NaNs).
// Each process sends, for each of its count results, its best number (the
// start value when it has none) and, in a second half, whether it has one
// (1, or -1 for MIN, so that one MPI operation serves both halves); a
// result that no process has a number for is NaN, its elements being NaNs
// alone. `has_elements` says whether the local part held any element;
// out, when not null, receives the count results. Answers the MPI result.
template <class T>
int combine_extremes(const T *part, int64_t count, bool has_elements, int op, T *out,
                     MPI_Comm comm) {
  static_assert(std::is_floating_point_v<T>);
  const bool max = op == KOV_OP_MAX;
  const T start = max ? max_start<T>() : min_start<T>();
  std::vector<T> buf(static_cast<size_t>(2 * count));
  for (int64_t i = 0; i < count; ++i) {
    const bool number = has_elements && !std::isnan(part[i]);
    buf[i] = number ? part[i] : start;
    buf[count + i] = number ? (max ? T(1) : T(-1)) : T(0);
  }
  const int rc = MPI_Allreduce(MPI_IN_PLACE, buf.data(), static_cast<int>(2 * count),
                               Elem<T>::mpi(), max ? MPI_MAX : MPI_MIN, comm);
  if (out)
    for (int64_t i = 0; i < count; ++i)
      out[i] = buf[count + i] != 0 ? buf[i] : std::numeric_limits<T>::quiet_NaN();
  return rc;
}

}  // namespace kov::ew
