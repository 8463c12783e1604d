// The stable ranking of ins_rank_* for long vectors: (key word, position)
// pairs sorted by least-significant-digit radix passes, 11 bits at a time,
// which keep equal keys in their order of entry. A key's word is its
// ordered unsigned form with -0.0 taken as +0.0, so that the two zeros tie
// as they do under <; for keys without NaNs the ranking is then the one
// straight insertion gives. Time and the two pair buffers are linear in n;
// short vectors go to straight insertion itself.
#include <cstdint>
#include <cstdlib>

#include "lsd_radix.hpp"
#include "radix_keys.hpp"
#include "sort_key_types.h"
#include "vrenk_errors.h"
#include "vrenk_local_sort.h"

using namespace kov::sort;

namespace {

constexpr int kDigitBits = 11;
constexpr int kShortVector = 64;  // at most this many keys: straight insertion

template <class K>
auto tie_word(K key) {
  if constexpr (std::is_floating_point_v<K>)
    if (key == K(0)) key = K(0);
  return ordered_word(key);
}

// 4-byte keys: the word above the zero-based position in one 64-bit item.
// 8-byte keys: the word and the position side by side.
struct Pair8 {
  uint64_t word;
  int32_t at;
};

template <class K>
class PairBuffers {
 public:
  using Item = std::conditional_t<sizeof(K) == 4, uint64_t, Pair8>;
  explicit PairBuffers(int n) {
    for (auto &b : buf_) {
      b = static_cast<Item *>(std::malloc(sizeof(Item) * static_cast<size_t>(n)));
      if (!b) KOV_i_error_malloc();
    }
  }
  ~PairBuffers() {
    for (auto *b : buf_) std::free(b);
  }
  PairBuffers(const PairBuffers &) = delete;
  PairBuffers &operator=(const PairBuffers &) = delete;
  Item *operator[](int k) { return buf_[k]; }

 private:
  Item *buf_[2] = {nullptr, nullptr};
};

template <class K>
int stable_rank(int n, const K *keys, int32_t *ranks, int (*insertion)(int, K *, int32_t *)) {
  if (n <= kShortVector) return insertion(n, const_cast<K *>(keys), ranks);
  PairBuffers<K> b(n);
  constexpr int bits = 8 * sizeof(K);
  constexpr int passes = (bits + kDigitBits - 1) / kDigitBits;
  uint32_t counts[passes << kDigitBits];
  if constexpr (sizeof(K) == 4) {
    uint64_t *a = b[0];
    for (int i = 0; i < n; ++i)
      a[i] = (static_cast<uint64_t>(tie_word(keys[i + 1])) << 32) | uint32_t(i);
    const uint64_t *r = lsd_radix<kDigitBits, true>(
        a, b[1], n, 32, 64, [](uint64_t x) { return x; }, counts);
    for (int i = 0; i < n; ++i) ranks[i + 1] = static_cast<int32_t>(r[i] & 0xffffffffu) + 1;
  } else {
    Pair8 *a = b[0];
    for (int i = 0; i < n; ++i) a[i] = Pair8{tie_word(keys[i + 1]), i};
    const Pair8 *r = lsd_radix<kDigitBits, true>(
        a, b[1], n, 0, 64, [](const Pair8 &p) { return p.word; }, counts);
    for (int i = 0; i < n; ++i) ranks[i + 1] = r[i].at + 1;
  }
  return 1;
}

}  // namespace

extern "C" {

#define KOV_STABLE_RANK(suffix, K)                                 \
  int stable_rank_##suffix(int n, const K *keys, int32_t *ranks) { \
    return stable_rank(n, keys, ranks, ins_rank_##suffix);         \
  }

KOV_SORT_KEY_TYPES(KOV_STABLE_RANK)

#undef KOV_STABLE_RANK

}  // extern "C"
