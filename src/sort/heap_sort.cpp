// Heap sort and heap rank: one kernel per form over the key type, the rows
// of the _md members a policy of the rank kernel.
//
// Both build a max-heap bottom-up, then repeatedly take the maximum off
// into the end of the shrinking heap. No allocation, no recursion, at most
// proportional to n log n whatever the order. The rank form moves index
// entries only (the keys stay in place) and lets the entry it holds aside
// sink past every child that is not smaller: it stops at a smaller or
// unordered child, so NaN keys stop a sift and the index stays a
// permutation. The in-place sort sinks only past strictly greater children.
#include <cstdint>
#include <cstring>

#include "sort_key_types.h"
#include "vrenk_local_sort.h"

namespace {

// Rank members without rows.
struct NoRows {
  void hold(int64_t) const {}
  void put(int64_t) const {}
  void move(int64_t, int64_t) const {}
};

// Rows of m int32 per index position, one-based, and a scratch row: a row
// follows its index entry wherever the entry moves.
struct Rows {
  int32_t *rows;
  int32_t *scratch;
  int m;
  int32_t *row(int64_t k) const { return rows + (k - 1) * m + 1; }
  void hold(int64_t k) const { copy(scratch + 1, row(k)); }
  void put(int64_t k) const { copy(row(k), scratch + 1); }
  void move(int64_t to, int64_t from) const { copy(row(to), row(from)); }
  void copy(int32_t *to, const int32_t *from) const {
    if (m > 0) std::memcpy(to, from, sizeof(int32_t) * static_cast<size_t>(m));
  }
};

template <class K, class R>
void heap_rank(int n, const K *a, int32_t *ix, R rows) {
  if (n < 1) return;
  for (int k = 1; k <= n; ++k) ix[k] = k;
  if (n == 1) return;
  int64_t lo = n / 2 + 1, hi = n;
  for (;;) {
    int32_t t;
    if (lo > 1) {
      --lo;
      t = ix[lo];
      rows.hold(lo);
    } else {
      t = ix[hi];
      rows.hold(hi);
      ix[hi] = ix[1];
      rows.move(hi, 1);
      if (--hi == 1) {
        ix[1] = t;
        rows.put(1);
        return;
      }
    }
    const K q = a[t];
    int64_t i = lo, j = 2 * lo;
    while (j <= hi) {
      if (j < hi && a[ix[j]] < a[ix[j + 1]]) ++j;
      if (!(q <= a[ix[j]])) break;  // a smaller or unordered child
      ix[i] = ix[j];
      rows.move(i, j);
      i = j;
      j += j;
    }
    ix[i] = t;
    rows.put(i);
  }
}

template <class K>
void heap_sort(int n, K *a) {
  if (n <= 1) return;
  int64_t lo = n / 2 + 1, hi = n;
  for (;;) {
    K t;
    if (lo > 1) {
      t = a[--lo];
    } else {
      t = a[hi];
      a[hi] = a[1];
      if (--hi == 1) {
        a[1] = t;
        return;
      }
    }
    int64_t i = lo, j = 2 * lo;
    while (j <= hi) {
      if (j < hi && a[j] < a[j + 1]) ++j;
      if (!(t < a[j])) break;  // an equal or unordered child stops the sift
      a[i] = a[j];
      i = j;
      j += j;
    }
    a[i] = t;
  }
}

}  // namespace

extern "C" {

#define KOV_HEAP_FORMS(suffix, K)                                                   \
  void heap_rank_##suffix(int n, const K *keys, int32_t *index) {                   \
    heap_rank(n, keys, index, NoRows{});                                            \
  }                                                                                 \
  void heap_rank_##suffix##_md(int n, const K *keys, int32_t *index, int32_t *rows, \
                               int32_t *scratch, int m) {                           \
    heap_rank(n, keys, index, Rows{rows, scratch, m});                              \
  }                                                                                 \
  void heap_sort_##suffix(int n, K *keys) {                                         \
    heap_sort(n, keys);                                                             \
  }

KOV_SORT_KEY_TYPES(KOV_HEAP_FORMS)

#undef KOV_HEAP_FORMS

}  // extern "C"
