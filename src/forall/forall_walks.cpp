// The walks of forall. Element and subgrid functions see the local
// subgrid as one flat block; index functions reach only the local
// elements of the array or of a subsection, through one interval list per
// axis, axis 0 varying fastest.
#include "vrenk_entry.hpp"
#include "vrenk_forall.h"
#include "vrenk_index.h"

namespace {

long local_count(VRENK_descriptor_p a) {
  long n = 1;
  for (int k = 0; k < a->rank; ++k) n *= a->subgrid_sizes[k];
  return n;
}

int shift_of(int size) { return size == 4 ? 2 : size == 8 ? 3 : 4; }

// Subgrid functions of the C entries take the count by value, those of the
// Fortran entry by address.
template <bool ByAddress>
int element_walk(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type, void *arg) {
  kov::SafetyScope scope("KOV_element_fn");
  const long n = local_count(a);
  auto *p = static_cast<unsigned char *>(a->local_data_address);
  if (fn_type == 1) {
    auto *f = reinterpret_cast<VRENK_element_fn>(fn);
    const long size = a->size;
    for (long i = 0; i < n; ++i) f(p + i * size, arg);
  } else {
    int count = static_cast<int>(n);
    if constexpr (ByAddress)
      reinterpret_cast<VRENK_subgrid_fn1>(fn)(p, &count, arg);
    else
      reinterpret_cast<VRENK_subgrid_fn>(fn)(p, count, arg);
  }
  return 0;
}

// Builds axis k's list over lower, upper (exclusive), stride for each
// axis, walks them, frees them.
int index_walk(VRENK_descriptor_p a, KOV_forall_fn fn, const KOV_index_range_t *sub, void *arg,
               int index_base) {
  if (local_count(a) == 0) return 0;
  const int r = a->rank;
  int lstrides[VRENK_MAX_RANK + 1], index[VRENK_MAX_RANK + 1];
  intervals_p lists[VRENK_MAX_RANK + 1];
  VRENK_i_get_strides(r, a->subgrid_sizes, lstrides, VRENK_desc_order(a));
  for (int k = 0; k < r; ++k) {
    if (sub)
      get_intervals(a, k, sub[k].lower, sub[k].upper + 1, sub[k].stride, &lists[k]);
    else
      get_intervals(a, k, 0, a->extents[k], 1, &lists[k]);
  }
  do_intervals(r - 1, r, lists, reinterpret_cast<VRENK_index_fn>(fn), arg, nullptr, lstrides,
               shift_of(a->size), index, a->local_data_address, index_base);
  for (int k = 0; k < r; ++k) free_interval(lists[k]);
  return 0;
}

}  // namespace

extern "C" {

int VRENK_i_element_fn(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type, void *arg) {
  return element_walk<false>(a, fn, fn_type, arg);
}

int VRENK_i_element_fn1(VRENK_descriptor_p a, KOV_forall_fn fn, int fn_type, void *arg) {
  return element_walk<true>(a, fn, fn_type, arg);
}

int VRENK_i_index_fn(VRENK_descriptor_p a, KOV_forall_fn fn, void *arg, int index_base) {
  return index_walk(a, fn, nullptr, arg, index_base);
}

int VRENK_i_index_range_fn(VRENK_descriptor_p a, KOV_forall_fn fn,
                           const KOV_index_range_t *subsection, void *arg, int index_base) {
  return index_walk(a, fn, subsection, arg, index_base);
}

}  // extern "C"
