// Stable ranking by straight insertion. The kernel sorts a private copy of
// the keys (the copy the call keeps anyway so that the caller's keys come
// back as they were), moving each key's companion with it: its rank, or
// its row of m integers. The downward scan passes only strictly greater
// keys, so equal keys keep their order of entry; a NaN key stops every
// scan that meets it and the ranks stay a permutation.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "sort_key_types.h"
#include "vrenk_errors.h"
#include "vrenk_local_sort.h"

namespace {

// The call's copy of keys 1..n, one-based like the keys; freed by scope.
template <class K>
class KeyCopy {
 public:
  KeyCopy(int n, const K *keys)
      : p_(static_cast<K *>(std::malloc(sizeof(K) * static_cast<size_t>(n)))) {
    if (!p_) KOV_i_error_malloc();
    std::memcpy(p_, keys + 1, sizeof(K) * static_cast<size_t>(n));
  }
  ~KeyCopy() { std::free(p_); }
  KeyCopy(const KeyCopy &) = delete;
  KeyCopy &operator=(const KeyCopy &) = delete;
  K *one_based() { return p_ - 1; }

 private:
  K *p_;
};

// Ranks as the companion.
struct RankCompanion {
  int32_t *r;
  int32_t held = 0;
  void hold(int j) { held = r[j]; }
  void move(int to, int from) { r[to] = r[from]; }
  void put(int i) { r[i] = held; }
};

// Rows of m int32 as the companion, the held one in the scratch row.
struct RowCompanion {
  int32_t *rows;
  int32_t *scratch;
  int m;
  int32_t *row(int k) const { return rows + static_cast<int64_t>(k - 1) * m + 1; }
  void copy(int32_t *to, const int32_t *from) const {
    std::memcpy(to, from, sizeof(int32_t) * static_cast<size_t>(m));
  }
  void hold(int j) { copy(scratch + 1, row(j)); }
  void move(int to, int from) { copy(row(to), row(from)); }
  void put(int i) { copy(row(i), scratch + 1); }
};

template <class K, class C>
void insertion(int n, K *a, C comp) {
  for (int j = 2; j <= n; ++j) {
    const K key = a[j];
    comp.hold(j);
    int i = j - 1;
    for (; i >= 1 && a[i] > key; --i) {
      a[i + 1] = a[i];
      comp.move(i + 1, i);
    }
    a[i + 1] = key;
    comp.put(i + 1);
  }
}

template <class K>
int rank(int n, const K *keys, int32_t *ranks) {
  if (n < 1) return 1;
  for (int k = 1; k <= n; ++k) ranks[k] = k;
  KeyCopy<K> copy(n, keys);
  insertion(n, copy.one_based(), RankCompanion{ranks});
  return 1;
}

template <class K>
int rank_rows(int n, const K *keys, int32_t *rows, int32_t *scratch, int m) {
  if (n < 1 || m < 1) return 1;
  KeyCopy<K> copy(n, keys);
  insertion(n, copy.one_based(), RowCompanion{rows, scratch, m});
  return 1;
}

}  // namespace

extern "C" {

#define KOV_INS_RANK_FORMS(suffix, K)                                                           \
  int ins_rank_##suffix(int n, K *keys, int32_t *ranks) {                                       \
    return rank(n, keys, ranks);                                                                \
  }                                                                                             \
  int ins_rank_md_##suffix(int n, K *keys, int32_t * /*work*/, int32_t *rows, int32_t *scratch, \
                           int m) {                                                             \
    return rank_rows(n, keys, rows, scratch, m);                                                \
  }

KOV_SORT_KEY_TYPES(KOV_INS_RANK_FORMS)

#undef KOV_INS_RANK_FORMS

}  // extern "C"
