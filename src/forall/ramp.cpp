// Ramps: every element receives its own 0-based linear global index,
// numbered in the array's majorness. Each process writes only its local
// elements and nothing is exchanged.
//
// The fill walks the interval lists of the whole array by runs: the
// innermost walk axis is the axis that is fastest in storage (axis 0 of a
// column-major array, the last axis of a row-major one), which is also the
// fastest axis of the linear numbering, so within a run both the address
// and the index advance by fixed steps and one tight loop fills the run.
// The linear index is computed in 64 bits; an integer array stores its low
// 32 bits, so arrays of more than 2^31 - 1 elements wrap there.
#include <cstdint>

#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_forall.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"

namespace {

// The ramp's per-call context, handed to the run kernel as its argument:
// the linear-index stride of each walk axis.
struct Ramp {
  int rank;
  int64_t gstride[VRENK_MAX_RANK + 1];
};

template <class T>
T value_of(int64_t n) {
  if constexpr (std::is_same_v<T, KOV_cmpx8>)
    return T{static_cast<float>(n), 0.0f};
  else if constexpr (std::is_same_v<T, KOV_cmpx16>)
    return T{static_cast<double>(n), 0.0};
  else
    return static_cast<T>(n);
}

template <class T>
void fill_run(void *first, const int *index, int count, int stride, long step, void *arg) {
  const auto *r = static_cast<const Ramp *>(arg);
  int64_t n = 0;
  for (int k = 0; k < r->rank; ++k) n += index[k] * r->gstride[k];
  const int64_t dn = stride * r->gstride[0];
  if (step == static_cast<long>(sizeof(T))) {
    T *q = static_cast<T *>(first);
    for (int t = 0; t < count; ++t) q[t] = value_of<T>(n + t * dn);
    return;
  }
  auto *p = static_cast<unsigned char *>(first);
  for (int t = 0; t < count; ++t, p += step) *reinterpret_cast<T *>(p) = value_of<T>(n + t * dn);
}

}  // namespace

extern "C" {

int KOV_i_ramp(VRENK_descriptor_p a) {
  VRENK_run_fn kernel = nullptr;
  if (kov::dispatch_type(a->type, [&](auto e) { kernel = fill_run<typename decltype(e)::type>; }))
    return KOV_i_perror(KOV_ERR_ARG_DTYPE);
  const int r = a->rank;
  long held = 1;
  for (int k = 0; k < r; ++k) held *= a->subgrid_sizes[k];
  if (held == 0) return 0;
  const bool column = a->major == VRENK_MAJOR_COLUMN;
  // Walk axis k is array axis perm(k).
  auto perm = [&](int k) { return column ? k : r - 1 - k; };
  int lstrides[VRENK_MAX_RANK + 1], wstrides[VRENK_MAX_RANK + 1], index[VRENK_MAX_RANK + 1];
  intervals_p lists[VRENK_MAX_RANK + 1];
  VRENK_i_get_strides(r, a->subgrid_sizes, lstrides, VRENK_desc_order(a));
  Ramp ramp{r, {}};
  int64_t s = 1;
  for (int k = 0; k < r; ++k) {
    const int axis = perm(k);
    get_intervals(a, axis, 0, a->extents[axis], 1, &lists[k]);
    wstrides[k] = lstrides[axis];
    ramp.gstride[k] = s;
    s *= a->extents[axis];
  }
  const int shift = a->size == 4 ? 2 : a->size == 8 ? 3 : 4;
  do_interval_runs(r - 1, lists, kernel, &ramp, wstrides, shift, index, a->local_data_address, 0);
  for (int k = 0; k < r; ++k) free_interval(lists[k]);
  return 0;
}

int KOV_ramp(KOV_array_t a) {
  return kov::entry<kov::Road{.report = kov::Report::none}>("KOV_ramp", [&](kov::Call &call) {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, d);
    return KOV_i_ramp(d);
  });
}

}  // extern "C"
