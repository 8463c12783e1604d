// Circular shift of an array of rank 1 or 2 on a grid of one process: the
// whole storage is copied aside and written back rotated along the axis.
// The members differ only in the element size.
#include <cstring>
#include <memory>

#include "vrenk_cshift.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_proc_grid.h"

namespace {

template <class E>
int shift_local(VRENK_descriptor_p a, int axis, int s) {
  using T = typename E::bits;
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  if (g->rank > 0 && g->grid_coor[0] < 0) return 0;
  long count = 1;
  for (int i = 0; i < a->rank; ++i) count *= a->subgrid_sizes[i];
  if (count == 0 || !a->local_data_address) return 0;
  // The storage seen as outer slabs of L indices of the axis, each index
  // a run of inner consecutive elements (axis 0 fastest when column-major,
  // the last axis fastest when row-major).
  const bool column = a->major == VRENK_MAJOR_COLUMN;
  long inner = 1, outer = 1;
  for (int i = 0; i < a->rank; ++i)
    if (i != axis) ((i < axis) == column ? inner : outer) *= a->subgrid_sizes[i];
  const long L = a->subgrid_sizes[axis];
  T *data = static_cast<T *>(a->local_data_address);
  auto copy = std::make_unique_for_overwrite<T[]>(count);
  std::memcpy(copy.get(), data, count * sizeof(T));
  const long head = (L - s) * inner, tail = s * inner;
  for (long o = 0; o < outer; ++o) {
    T *slab = data + o * L * inner;
    const T *from = copy.get() + o * L * inner;
    std::memcpy(slab + tail, from, head * sizeof(T));
    std::memcpy(slab, from + head, tail * sizeof(T));
  }
  return 0;
}

}  // namespace

#define VRENK_SHIFT_LOCAL(L, suffix, T)                                               \
  extern "C" int KOV_i_cshift_local_##suffix(VRENK_descriptor_p a, int axis, int s) { \
    return shift_local<kov::Elem<T>>(a, axis, s);                                     \
  }
KOV_FAMILY_TYPES(VRENK_SHIFT_LOCAL)
#undef VRENK_SHIFT_LOCAL
