// Operands and results of the per-axis inner products and norms, laid out
// for the array slicer: the slicer takes only arrays whose instance axes
// share the sliced array's grid, extents, block sizes and block starts, so
// an aligned copy takes exactly those of a, whatever the caller's layout.
#include <vector>

#include "inner_prod_pblas.h"
#include "vrenk_desc.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"

namespace kov::vec {

namespace {

// The block start that counts on an axis: none on a grid axis of one process.
int start_of(VRENK_descriptor_p d, int axis) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  const int P = axis < g->rank ? g->grid_extents[axis] : 1;
  return P > 1 ? d->block_start[axis] : 0;
}

}  // namespace

bool same_instances(VRENK_descriptor_p a, int vector_axis, VRENK_descriptor_p x,
                    const int *perm) {
  if (perm) {
    if (x->rank != a->rank) return false;
    for (int k = 0; k < x->rank; ++k)
      if (perm[k] != vector_axis && x->extents[k] != a->extents[perm[k]]) return false;
    return true;
  }
  if (x->rank != a->rank - 1) return false;
  for (int j = 0, k = 0; j < a->rank; ++j) {
    if (j == vector_axis) continue;
    if (x->extents[k++] != a->extents[j]) return false;
  }
  return true;
}

int align_on(VRENK_descriptor_p a, int vector_axis, const int *perm, bool unit_axis, kov::Proxy &out) {
  VRENK_descriptor_p x = out.operand();
  const int r = a->rank;
  if (!perm && x->procgrid_descriptor == a->procgrid_descriptor) {
    bool same = true;
    for (int k = 0; k < r && same; ++k)
      if (k != vector_axis)
        same = x->block_sizes[k] == a->block_sizes[k] && start_of(x, k) == start_of(a, k);
    if (same) return 0;
  }
  std::vector<int> ext(r), blocks(a->block_sizes, a->block_sizes + r),
      starts(a->block_start, a->block_start + r), flags(a->axis_is_local, a->axis_is_local + r);
  for (int k = 0; k < r; ++k) ext[perm ? perm[k] : k] = x->extents[k];
  if (unit_axis) {
    blocks[vector_axis] = 1;
    starts[vector_axis] = 0;
  }
  KOV_array_t h = nullptr;
  if (int rc = KOV_i_declare_detailed(&h, nullptr, r, ext.data(), x->type, blocks.data(),
                                      starts.data(), flags.data(), a->procgrid_descriptor,
                                      KOV_USE_MALLOC))
    return rc;
  out.hold(static_cast<VRENK_descriptor_p>(h));
  kov::DescLock lock(VRENK_PGRID_LOCK_ALL, out.get());
  if (perm) return VRENK_i_new_send(x, out, perm);
  return VRENK_i_copy_array(x, out);
}

}  // namespace kov::vec
