// Overflow-checked arithmetic for sizes, strides and byte counts: every
// product of extents, subgrid sizes, strides or element sizes is formed
// with these, so that a layout too large to address is refused instead of
// wrapping round to a small number.
#pragma once

#include <cstdint>

namespace kov {

// *out = a * b; false when the product does not fit in T.
template <class T>
inline bool mul(T a, T b, T *out) {
  return !__builtin_mul_overflow(a, b, out);
}

// *out = factor times the product of the n entries of v, as a signed 64-bit
// count (the type the library forms element and byte counts and offsets
// in); false when an entry is negative or the product does not fit.
inline bool product(int n, const int *v, int64_t factor, int64_t *out) {
  int64_t p = factor;
  for (int i = 0; i < n; ++i)
    if (v[i] < 0 || !mul<int64_t>(p, v[i], &p)) return false;
  *out = p;
  return true;
}

}  // namespace kov
