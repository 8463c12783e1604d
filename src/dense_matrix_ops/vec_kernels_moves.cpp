// Whole-vector moves of the iterative solvers and the sparse code: a full
// copy of a distributed vector on every process, its way back into the
// distributed layout, and a new vector laid out like a given one.
#include "vrenk_desc.h"
#include "vrenk_gather_scatter.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_vec_kernels.h"

extern "C" {

int KOV_i_replicate_vector(VRENK_descriptor_p x, void *buffer) {
  gather_scatter_plan *plan = nullptr;
  KOV_i_gather_scatter_setup(x, &plan);
  KOV_i_gather_vec(x, buffer, plan);
  return KOV_i_gather_scatter_dealloc(plan);
}

int KOV_i_distribute_vector(void *buffer, VRENK_descriptor_p x) {
  gather_scatter_plan *plan = nullptr;
  KOV_i_gather_scatter_setup(x, &plan);
  KOV_i_scatter_vec(buffer, x, plan);
  return KOV_i_gather_scatter_dealloc(plan);
}

int KOV_i_duplicate_vector(VRENK_descriptor_p x, KOV_array_t *out, int kind) {
  int extent = x->extents[0], block = x->block_sizes[0], distributed = 0;
  const int rc = KOV_i_declare_detailed(out, nullptr, 1, &extent, x->type, &block, nullptr,
                                        &distributed, x->procgrid_descriptor, kind);
  // A failed declaration leaves no array to copy into.
  if (rc || !*out) return rc;
  auto *d = static_cast<VRENK_descriptor_p>(*out);
  kov::DescLock lock(VRENK_PGRID_LOCK_ALL, d);
  VRENK_i_new_send(x, d, nullptr);
  return 0;
}

}  // extern "C"
