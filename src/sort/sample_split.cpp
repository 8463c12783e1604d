// The sampling and splitting steps of the sample sort: the sample
// generator, the random sample of a process's keys, the splitters process
// 0 takes from the sorted samples, the bucket search and the split of the
// local keys into one bucket per process.
//
// The split counts first and then places: every key's bucket is found
// once, the buckets' sizes fix their offsets in one key buffer (and one
// label buffer for a grade), and a second pass copies each key (and its
// labels) there in local order. The bookkeeping is sized by the bucket
// count, so any number of processes is served.
#include <cmath>
#include <cstring>

#include "psort_types.hpp"
#include "vrenk_global.h"
#include "vrenk_psort.h"

namespace {

using namespace kov::sort;

constexpr uint64_t kMultiplier = 302875106592253ull;  // 13^13
constexpr uint64_t kSampleSeed = 117123;

// How many splitters lie strictly below key, by bisection of the half-open
// range [0, n). `below(s, key)` is the comparison of the type: for floats
// "not key <= s", which sends a NaN key up.
template <class K, class Below>
int find_index(int n, const K *s, K key, Below below) {
  if (n <= 0) return 0;
  if (n == 1) return key > s[0] ? 1 : 0;
  unsigned lo = 0, hi = static_cast<unsigned>(n);
  for (;;) {
    const unsigned mid = (lo + hi) / 2;
    if (below(s[mid], key)) {
      lo = mid + 1;
      if (lo >= hi) break;
    } else {
      if (lo >= mid) break;
      hi = mid;
    }
  }
  return static_cast<int>(lo);
}

template <class K>
int bucket_of(int n, const K *s, K key) {
  if constexpr (std::is_floating_point_v<K>)
    return find_index(n, s, key, [](K x, K k) { return !(k <= x); });
  else
    return find_index(n, s, key, [](K x, K k) { return x < k; });
}

// The splitters that the picks leave missing, rising evenly from base
// towards the largest value of the type. Integers measure the distance
// exactly in unsigned arithmetic; floats in their own, where a base that
// is not below the largest value keeps every added splitter at the base.
template <class K>
void fill_up(K *out, int from, int to, K base) {
  const int gaps = to - from;
  if (gaps <= 0) return;
  const K top = std::numeric_limits<K>::max();
  if constexpr (std::is_integral_v<K>) {
    using U = std::make_unsigned_t<K>;
    const U step = static_cast<U>(static_cast<U>(top) - static_cast<U>(base)) / static_cast<U>(gaps);
    U at = static_cast<U>(base);
    for (int i = from; i < to; ++i) out[i] = static_cast<K>(at += step);
  } else {
    const K step = base < top ? (top - base) / static_cast<K>(gaps) : K(0);
    K at = base;
    for (int i = from; i < to; ++i) out[i] = at = at + step;
  }
}

template <class K>
void extract(const K *sample, K *out, int64_t total, int P, int s) {
  int w = 0;
  if (s > 0)
    for (int64_t i = s; i < total && w < P - 1; i += s) out[w++] = sample[i];
  if (w >= P - 1) return;
  // Without a pick, the fill starts from the largest sample, or from the
  // type's smallest value when there is no sample at all.
  const K base = w > 0 ? out[w - 1] : total > 0 ? sample[total - 1] : std::numeric_limits<K>::lowest();
  fill_up(out, w, P - 1, base);
}

template <class K>
spackets_s *split(int64_t u, const K *keys, int n, const K *splitters, const int32_t *coords,
                  bool grade, int c) {
  spackets_s *p = VRENK_i_alloc_spackets(n + 1, grade);
  const int buckets = n + 1;
  Buffer<int32_t> where(u);
  for (int64_t i = 0; i < u; ++i) {
    const int j = bucket_of(n, splitters, keys[i]);
    where[i] = j;
    ++p->elements[j];
  }
  Buffer<int64_t> next(buckets);
  int64_t offset = 0;
  for (int j = 0; j < buckets; ++j) {
    next[j] = offset;
    offset += p->elements[j];
  }
  K *store = static_cast<K *>(scratch(sizeof(K) * static_cast<size_t>(u)));
  p->key_store = reinterpret_cast<char *>(store);
  int32_t *labels = nullptr;
  if (grade) {
    labels = static_cast<int32_t *>(scratch(sizeof(int32_t) * static_cast<size_t>(u * (c > 0 ? c : 0))));
    p->coord_store = labels;
  }
  for (int j = 0; j < buckets; ++j) {
    p->data[j] = reinterpret_cast<char *>(store + next[j]);
    if (grade) {
      p->coords[j] = p->elements[j] * c;
      p->coordinates[j] = labels + next[j] * c;
    }
  }
  for (int64_t i = 0; i < u; ++i) {
    const int64_t at = next[where[i]]++;
    store[at] = keys[i];
    if (grade && c > 0)
      std::memcpy(labels + at * c, coords + i * c, sizeof(int32_t) * static_cast<size_t>(c));
  }
  return p;
}

template <class T>
T *table(int count) {
  auto *t = static_cast<T *>(std::calloc(static_cast<size_t>(count), sizeof(T)));
  if (!t) KOV_i_error_malloc();
  return t;
}

}  // namespace

extern "C" {

double kov_i_drand64(uint64_t *state) {
  *state *= kMultiplier;
  const uint64_t mantissa = (*state >> 7) & ((uint64_t{1} << 52) - 1);
  const uint64_t bits = 0x3ff0000000000000ull | mantissa;
  double x;
  std::memcpy(&x, &bits, sizeof x);
  return x - 1.0;
}

void kov_i_pick_random_sample(int rank, int64_t u, const void *keys, int s, void *sample,
                              int type) {
  dispatch(type, [&](auto e) {
    using K = typename decltype(e)::type;
    uint64_t state = static_cast<uint64_t>(rank) * kSampleSeed;
    const K *k = static_cast<const K *>(keys);
    K *out = static_cast<K *>(sample);
    for (int i = 0; i < s; ++i) {
      auto index = static_cast<int64_t>(std::floor(static_cast<double>(u) * kov_i_drand64(&state)));
      if (index >= u) index = u - 1;
      out[i] = k[index];
    }
  });
}

void kov_i_sort_extract_splitters(const void *sample, void *out, int type, int64_t total, int P,
                                  int s) {
  dispatch(type, [&](auto e) {
    using K = typename decltype(e)::type;
    extract(static_cast<const K *>(sample), static_cast<K *>(out), total, P, s);
  });
}

int VRENK_i_find_index_i(int n, const int32_t *splitters, int32_t key) {
  return bucket_of(n, splitters, key);
}
int VRENK_i_find_index_i8(int n, const int64_t *splitters, int64_t key) {
  return bucket_of(n, splitters, key);
}
int VRENK_i_find_index_s(int n, const float *splitters, float key) {
  return bucket_of(n, splitters, key);
}
int VRENK_i_find_index_d(int n, const double *splitters, double key) {
  return bucket_of(n, splitters, key);
}

spackets_s *VRENK_i_alloc_spackets(int count, int grade) {
  auto *p = table<spackets_s>(1);
  p->count = count;
  if (count > 0) {
    p->source = table<int32_t>(count);
    p->destination = table<int32_t>(count);
    p->elements = table<int64_t>(count);
    p->data = table<char *>(count);
    for (int j = 0; j < count; ++j) {
      p->source[j] = VRENK_myrank;
      p->destination[j] = j;
    }
    if (grade) {
      p->coords = table<int64_t>(count);
      p->coordinates = table<int32_t *>(count);
    }
  }
  return p;
}

void VRENK_i_free_spackets(spackets_s *p) {
  if (!p) return;
  std::free(p->source);
  std::free(p->destination);
  std::free(p->elements);
  std::free(p->coords);
  std::free(p->data);
  std::free(p->coordinates);
  std::free(p->key_store);
  std::free(p->coord_store);
  std::free(p);
}

spackets_s *VRENK_i_split_data(int64_t u, const void *keys, int n, const void *splitters, int type,
                               const int32_t *coordinates, int grade, int c) {
  spackets_s *out = nullptr;
  dispatch(type, [&](auto e) {
    using K = typename decltype(e)::type;
    out = split(u, static_cast<const K *>(keys), n, static_cast<const K *>(splitters), coordinates,
                grade != 0, c);
    out->elem_size = sizeof(K);
  });
  return out;
}

}  // extern "C"
