// The least-significant-digit radix pass loop every radix kernel uses: all
// digits counted in one pass over the items, then one stable scatter per
// digit, the items moving between two buffers.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

namespace kov::sort {

// Sorts items a[0..n) stably by bits lo..hi-1 of key(item), in digits of
// DigitBits, alternating between a and tmp; counts holds one table of
// 2^DigitBits counters per digit. Answers the buffer that holds the
// result. With Skip, a digit that every item shares costs no pass (so the
// result may stay in a); without it every digit is a pass.
template <int DigitBits, bool Skip, class T, class KeyOf>
T *lsd_radix(T *a, T *tmp, int64_t n, int lo, int hi, KeyOf key, uint32_t *counts) {
  constexpr uint32_t kRadix = 1u << DigitBits, kMask = kRadix - 1;
  const int passes = (hi - lo + DigitBits - 1) / DigitBits;
  std::fill(counts, counts + static_cast<int64_t>(passes) * kRadix, 0u);
  for (int64_t i = 0; i < n; ++i) {
    const auto k = key(a[i]);
    for (int p = 0; p < passes; ++p) ++counts[p * kRadix + ((k >> (lo + p * DigitBits)) & kMask)];
  }
  for (int p = 0; p < passes; ++p) {
    uint32_t *c = counts + p * kRadix;
    const int shift = lo + p * DigitBits;
    if (Skip && n > 0 && c[(key(a[0]) >> shift) & kMask] == n) continue;
    uint32_t sum = 0;
    for (uint32_t d = 0; d < kRadix; ++d) sum += std::exchange(c[d], sum);
    for (int64_t i = 0; i < n; ++i) tmp[c[(key(a[i]) >> shift) & kMask]++] = a[i];
    std::swap(a, tmp);
  }
  return a;
}

}  // namespace kov::sort
