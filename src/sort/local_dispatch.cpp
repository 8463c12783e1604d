// The one-process dispatchers of the parallel sort: a run of keys sorted
// in place (quicksort, or the radix sort with options word 0 set), a run
// of label tuples put into the stable order of their keys, and a run of
// equal-length vectors sorted or ranked one by one.
//
// A run of floats without ranks puts its NaNs behind the numbers before the
// quicksort orders the numbers. Stable orders come from the linear-time stable rank kernel; a tuple run
// is then gathered through the ranking. Zero-based keys are handed to the
// one-based kernels as the address one element before the first.
#include <algorithm>
#include <cstring>

#include "psort_types.hpp"
#include "vrenk_psort.h"

namespace {

using namespace kov::sort;

bool radix(const int *options) { return options && options[0] != 0; }

template <class K>
void sort_run(int64_t n, K *keys, int32_t *coords, int c, const int *options) {
  if (n <= 0) return;
  const int len = static_cast<int>(n);
  if (!coords) {
    if (radix(options)) {
      Kernels<K>::radix(len, keys);
      return;
    }
    // Comparisons with a NaN fail both ways, which would leave the
    // quicksort's run unordered: NaNs go behind the numbers first.
    int numbers = len;
    if constexpr (std::is_floating_point_v<K>) {
      numbers = static_cast<int>(std::partition(keys, keys + len, [](K x) { return x == x; }) - keys);
    }
    Kernels<K>::quicksort(numbers, keys - 1);
    return;
  }
  if (c <= 0) return;
  Buffer<int32_t> ranks(n), copy(n * c);
  Kernels<K>::stable_rank(len, keys - 1, ranks.data() - 1);
  std::memcpy(copy.data(), coords, sizeof(int32_t) * static_cast<size_t>(n * c));
  for (int64_t k = 0; k < n; ++k)
    std::memcpy(coords + k * c, copy.data() + static_cast<int64_t>(ranks[k] - 1) * c,
                sizeof(int32_t) * static_cast<size_t>(c));
}

}  // namespace

extern "C" {

void VRENK_i_nodal_sort(int64_t n, void *keys, int32_t *coordinates, int type, int c,
                        const int *options) {
  dispatch(type, [&](auto e) {
    using K = typename decltype(e)::type;
    sort_run(n, static_cast<K *>(keys), coordinates, c, options);
  });
}

int KOV_i_nodal_sort_detailed(int n, void *keys, int32_t *ranks, int type, int64_t v,
                              const int *options) {
  dispatch(type, [&](auto e) {
    using K = typename decltype(e)::type;
    if (n <= 0) return;
    for (int64_t i = 0; i < v; ++i) {
      K *vec = static_cast<K *>(keys) + i * n;
      if (ranks)
        Kernels<K>::stable_rank(n, vec - 1, ranks + i * n - 1);
      else
        sort_run(n, vec, nullptr, 0, options);
    }
  });
  return 0;
}

void VRENK_i_nodal_rank(int n, void *keys, int32_t *ranks, int type) {
  dispatch(type, [&](auto e) {
    using K = typename decltype(e)::type;
    Kernels<K>::quickrank(n, static_cast<K *>(keys) - 1, ranks - 1);
  });
}

}  // extern "C"
