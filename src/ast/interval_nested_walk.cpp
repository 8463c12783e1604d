// The nested walk over interval lists: one list per axis, the last axis
// outermost and axis 0 innermost, so that axis 0 varies fastest in the
// order of calls whatever the array's majorness. The element address
// advances by a fixed byte step along each axis; ownership was decided per
// block when the lists were built, so the walk tests nothing per element.
// Byte offsets and steps are pointer-wide, so local parts of 2^31 bytes and
// more are walked correctly.
#include <cstddef>

#include "vrenk_intervals.h"

namespace {

// The walk down to axis 0, whose every non-empty run goes to leaf(first
// element, element count, byte step) with index[0] at the run's first
// global index.
template <class Leaf>
struct Walk {
  intervals_p *lists;
  const int *lstrides;
  int shift;
  int *index;
  int base_index;
  Leaf leaf;

  void axis(int k, unsigned char *base) const {
    const intervals_p L = lists[k];
    const std::ptrdiff_t bs = static_cast<std::ptrdiff_t>(lstrides[k]) << shift;
    const std::ptrdiff_t step = bs * L->stride;
    for (int r = 0; r < L->ni; ++r) {
      const int n = (L->lsend[r] - L->lsstart[r] + L->stride - 1) / L->stride;
      if (n <= 0) continue;
      unsigned char *p = base + L->lsstart[r] * bs;
      index[k] = L->lstart[r] + base_index;
      if (k == 0) {
        leaf(p, n, L->stride, step);
        continue;
      }
      for (int t = 0; t < n; ++t) {
        axis(k - 1, p);
        index[k] += L->stride;
        p += step;
      }
    }
  }
};

template <class Leaf>
Walk<Leaf> walk(intervals_p *lists, const int *lstrides, int shift, int *index, int base_index,
                Leaf leaf) {
  return Walk<Leaf>{lists, lstrides, shift, index, base_index, leaf};
}

}  // namespace

extern "C" {

int do_intervals(int axis, int, intervals_p *lists, VRENK_index_fn fn, void *arg, const int *,
                 const int *lstrides, int shift, int *index, void *base, int index_base) {
  if (axis < 0) return 0;
  // One call per element, index[0] advancing along the run.
  walk(lists, lstrides, shift, index, index_base,
       [=](unsigned char *p, int n, int stride, std::ptrdiff_t step) {
         for (int t = 0; t < n; ++t, p += step) {
           fn(p, index, arg);
           index[0] += stride;
         }
       })
      .axis(axis, static_cast<unsigned char *>(base));
  return 0;
}

int do_interval_runs(int axis, intervals_p *lists, VRENK_run_fn fn, void *arg, const int *lstrides,
                     int shift, int *index, void *base, int index_base) {
  if (axis < 0) return 0;
  walk(lists, lstrides, shift, index, index_base,
       [=](unsigned char *p, int n, int stride, std::ptrdiff_t step) {
         fn(p, index, n, stride, step, arg);
       })
      .axis(axis, static_cast<unsigned char *>(base));
  return 0;
}

}  // extern "C"
