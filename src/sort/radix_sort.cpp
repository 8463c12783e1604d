// Radix sorts of zero-based key vectors.
//
// 4-byte keys: least significant digit first, two 16-bit digits, counted in
// one pass. 8-byte keys: one most-significant pass on the top 16 bits into
// a second vector, then each bucket finished on its own: short buckets by
// the unsigned quicksort, long ones (which the top bits alone do not split,
// such as doubles of one binade) by least-significant-digit passes over
// their low 48 bits, 11 bits at a time, the digits every key of the bucket
// shares skipped. A sort's result is the one ascending arrangement of the
// keys' patterns, so how a bucket is finished changes nothing but the time.
// The wrappers convert the keys in place to words whose unsigned order is
// their order, sort the words and convert them back.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "lsd_radix.hpp"
#include "radix_keys.hpp"
#include "vrenk_errors.h"
#include "vrenk_local_sort.h"
#include "vrenk_radix_sort.h"

using namespace kov::sort;

namespace {

constexpr int kDigit16 = 1 << 16;
constexpr int kBucketDigitBits = 11;
constexpr int kBucketPasses = (48 + kBucketDigitBits - 1) / kBucketDigitBits;
// Buckets of at least this many keys are finished by digit passes.
constexpr int64_t kLongBucket = 1024;
// Vectors of at most this many 4-byte keys are sorted by comparison.
constexpr int kShortVector = 64;

const auto identity = [](auto x) { return x; };

// Heap memory freed by scope.
struct Freed {
  void *p;
  ~Freed() { std::free(p); }
};

template <class T>
T *take(size_t count) {
  void *p = std::malloc(sizeof(T) * std::max<size_t>(count, 1));
  if (!p) KOV_i_error_malloc();
  return static_cast<T *>(p);
}

// bsort16 over 32- or 64-bit words: every 16-bit digit a pass.
template <class W>
void bsort16(int n, W *keys, W *work) {
  if (n <= 0) return;
  uint32_t *counts = take<uint32_t>(static_cast<size_t>(kDigit16) * sizeof(W) / 2);
  Freed hold{counts};
  lsd_radix<16, false>(keys, work, n, 0, 8 * sizeof(W), identity, counts);
}

// A 4-byte wrapper: to and back are the conversion rules.
template <class K, class To, class Back>
int radix4(int n, K *keys, To to, Back back) {
  if (n <= 1) return 0;
  auto *w = reinterpret_cast<uint32_t *>(keys);
  if (n <= kShortVector) {
    convert(&n, keys, to);
    std::sort(w, w + n);
    convert(&n, keys, back);
    return 0;
  }
  auto *work = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * static_cast<size_t>(n)));
  auto *counts = static_cast<uint32_t *>(std::malloc(sizeof(uint32_t) * 2 * kDigit16));
  Freed hw{work}, hc{counts};
  if (!work || !counts) return -1;
  convert(&n, keys, to);
  const uint32_t *sorted = lsd_radix<16, true>(w, work, n, 0, 32, identity, counts);
  if (sorted != w) std::memcpy(w, sorted, sizeof(uint32_t) * static_cast<size_t>(n));
  convert(&n, keys, back);
  return 0;
}

template <class K, class To, class Back>
int radix8(int n, K *keys, To to, Back back) {
  convert(&n, keys, to);
  const int rc = mrsort_uint8(n, reinterpret_cast<uint64_t *>(keys));
  convert(&n, keys, back);
  return rc;
}

}  // namespace

extern "C" {

void bsort16_int4_(const int *n, uint32_t *keys, uint32_t *work) {
  bsort16(*n, keys, work);
}
void bsort16_int8_(const int *n, uint64_t *keys, uint64_t *work) {
  bsort16(*n, keys, work);
}

int mrsort_uint8(int n, uint64_t *keys) {
  if (n <= 0) return 1;
  uint64_t *vec = take<uint64_t>(static_cast<size_t>(n));
  uint32_t *top = take<uint32_t>(kDigit16);
  uint32_t *counts = take<uint32_t>(static_cast<size_t>(kBucketPasses) << kBucketDigitBits);
  Freed hv{vec}, ht{top}, hc{counts};
  std::fill(top, top + kDigit16, 0u);
  for (int i = 0; i < n; ++i) ++top[keys[i] >> 48];
  uint32_t sum = 0;
  for (int d = 0; d < kDigit16; ++d) {
    const uint32_t c = top[d];
    top[d] = sum;
    sum += c;
  }
  for (int i = 0; i < n; ++i) vec[top[keys[i] >> 48]++] = keys[i];
  // Each counter now holds the end of its bucket; the key vector is free
  // to serve as the digit passes' second buffer.
  int64_t start = 0;
  for (int d = 0; d < kDigit16; ++d) {
    const int64_t end = top[d], size = end - start;
    if (size <= 0) continue;
    const uint64_t *done;
    if (size < kLongBucket) {
      quicksort_ui8(static_cast<int>(size), vec + start - 1);
      done = vec + start;
    } else {
      done = lsd_radix<kBucketDigitBits, true>(vec + start, keys + start, size, 0, 48, identity,
                                               counts);
    }
    if (done != keys + start)
      std::memcpy(keys + start, done, sizeof(uint64_t) * static_cast<size_t>(size));
    start = end;
  }
  return 1;
}

int kov_radix_sort_int4(int n, int32_t *keys) {
  return radix4(n, keys, signed_to_ordered<uint32_t>, signed_to_ordered<uint32_t>);
}
int kov_radix_sort_uint4(int n, uint32_t *keys) {
  return radix4(n, keys, identity, identity);
}
int kov_radix_sort_real4(int n, float *keys) {
  return radix4(n, keys, real_to_ordered<uint32_t>, ordered_to_real<uint32_t>);
}
int kov_radix_sort_int8(int n, int64_t *keys) {
  radix8(n, keys, signed_to_ordered<uint64_t>, signed_to_ordered<uint64_t>);
  return 0;
}
int kov_radix_sort_uint8(int n, uint64_t *keys) {
  return mrsort_uint8(n, keys);
}
int kov_radix_sort_real8(int n, double *keys) {
  radix8(n, keys, real_to_ordered<uint64_t>, ordered_to_real<uint64_t>);
  return 0;
}

}  // extern "C"
