// The elements of a checked section, in section order (first index
// fastest), and their count.
#pragma once

#include <cstdint>

#include "vrenk_types.h"

namespace trell {

inline int64_t section_count(int count, const int *lb, const int *ub, const int *st) {
  int64_t n = 1;
  for (int i = 0; i < count; ++i)
    n *= (static_cast<int64_t>(ub[i]) - lb[i] + st[i]) / st[i];
  return n;
}

// Calls fn(coordinates) for every element; count is 1 to VRENK_MAX_RANK.
template <class Fn>
void walk_section(int count, const int *lb, const int *ub, const int *st, Fn &&fn) {
  int index[VRENK_MAX_RANK + 1];
  for (int i = 0; i < count; ++i) index[i] = lb[i];
  for (;;) {
    fn(static_cast<const int *>(index));
    int k = 0;
    for (; k < count; ++k) {
      const int64_t next = static_cast<int64_t>(index[k]) + st[k];
      if (next <= ub[k]) {
        index[k] = static_cast<int>(next);
        break;
      }
      index[k] = lb[k];
    }
    if (k == count) return;
  }
}

}  // namespace trell
