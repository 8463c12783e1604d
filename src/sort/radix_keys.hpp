// Keys as unsigned words whose unsigned order is the keys' order: the bit
// views of the key vectors and the three conversion rules.
#pragma once

#include <cstdint>
#include <cstring>
#include <type_traits>

namespace kov::sort {

// The unsigned word of a key's width. The kernels view a key vector only
// through its words, from the conversion in to the conversion out.
template <class K>
using word_of = std::conditional_t<sizeof(K) == 4, uint32_t, uint64_t>;

template <class U>
constexpr U top_bit = U(1) << (8 * sizeof(U) - 1);

// Signed integers: flip the sign bit (its own inverse).
template <class U>
U signed_to_ordered(U x) {
  return x ^ top_bit<U>;
}

// IEEE floats: a negative key is complemented whole, a positive one gets
// its sign bit set, so every pattern (NaNs included) has its place: a NaN
// with the sign bit first, then -inf .. -0.0, +0.0 .. +inf, a NaN without
// the sign bit last.
template <class U>
U real_to_ordered(U x) {
  return (x & top_bit<U>) ? ~x : (x | top_bit<U>);
}
template <class U>
U ordered_to_real(U x) {
  return (x & top_bit<U>) ? (x & ~top_bit<U>) : ~x;
}

// The ordered word of a key of type K (int32_t, int64_t, uint32_t,
// uint64_t, float, double).
template <class K>
auto ordered_word(K key) {
  using U = std::conditional_t<sizeof(K) == 4, uint32_t, uint64_t>;
  U x;
  std::memcpy(&x, &key, sizeof x);
  if constexpr (std::is_floating_point_v<K>)
    return real_to_ordered(x);
  else if constexpr (std::is_signed_v<K>)
    return signed_to_ordered(x);
  else
    return x;
}

// Applies rule to keys 0..n-1 viewed as unsigned words, in place.
template <class K, class Rule>
void convert(const int *n, K *keys, Rule rule) {
  auto *w = reinterpret_cast<word_of<K> *>(keys);
  for (int i = 0; i < *n; ++i) w[i] = rule(w[i]);
}

}  // namespace kov::sort
