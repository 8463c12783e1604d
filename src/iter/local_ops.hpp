// Element-wise work on the local parts of rank-1 arrays laid out alike:
// the local elements as a typed span and the quotient q := q / d, complex
// quotients through LAPACK's robust division.
#pragma once

#include <cstdint>

#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_types.h"

namespace kov::iter {

inline int local_length(VRENK_descriptor_p v) { return v->subgrid_sizes[0]; }

template <class T>
T *local(VRENK_descriptor_p v) {
  return static_cast<T *>(v->local_data_address);
}

// a / b: the plain quotient for the real types, ?ladiv for the complex.
template <class T>
T quotient(const T &a, const T &b) {
  if constexpr (kov::is_complex_v<T>) {
    T c{};
    kov::la::ladiv(&a.real, &a.imag, &b.real, &b.imag, &c.real, &c.imag);
    return c;
  } else {
    return a / b;
  }
}

template <class T>
void divide(int n, T *q, const T *d) {
  for (int i = 0; i < n; ++i) q[i] = quotient(q[i], d[i]);
}

}  // namespace kov::iter
