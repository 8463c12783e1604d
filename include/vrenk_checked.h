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

// *out = factor times the product of the n entries of v, as a 64-bit count
// (a byte count of the address space); false when an entry is negative or
// the product does not fit.
inline bool product(int n, const int *v, uint64_t factor, uint64_t *out) {
  uint64_t p = factor;
  for (int i = 0; i < n; ++i)
    if (v[i] < 0 || !mul<uint64_t>(p, static_cast<uint64_t>(v[i]), &p)) return false;
  *out = p;
  return true;
}

}  // namespace kov
