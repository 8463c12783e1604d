// The instance walk of the iterative eigen entry: for each operand a slice
// of its own rank (extent 1 on the instance axes, the first named axis
// spread over all processes of the world) that the section copies fill
// and empty, an alias of the named axes alone over the slice's storage for
// the driver, and a slicedata record stepping through the instances with
// the first instance axis fastest.
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_desc.h"
#include "vrenk_eigen_iter.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"

namespace {

// Internal-error sites of this file.
constexpr int kNamedAxisMissing = 1, kInstanceOutOfStep = 2, kSliceDeclare = 3;

// One grid per declaration: the descriptor keeps the handle, and KOV_i_free_aliased_array_slice
// reads it back from there to release it.
KOV_pgrid_t column_grid(int rank, const int *extents) {
  KOV_pgrid_t g = nullptr;
  std::vector<int> e(extents, extents + rank);
  if (KOV_set_process_grid(&g, rank, VRENK_MAJOR_COLUMN, e.data(), 0, nullptr) != 0)
    KOV_i_error_internal("instance_slices", kSliceDeclare);
  return g;
}

}  // namespace

extern "C" {

// named must be ascending and include distributed_axis, so that the alias keeps the slice's axis
// order and its spread axis.
int KOV_i_create_aliased_array_slice(VRENK_descriptor_p a, int distributed_axis, int n_named, const int *named,
                                     VRENK_descriptor_p *slice, VRENK_descriptor_p *alias) {
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  int P = 1;
  MPI_Comm_size(w, &P);
  const int r = a->rank;
  std::vector<int> extents(r, 1), blocks(r, 1), starts(r, 0), local(r, 1), grid(r, 1);
  for (int k = 0; k < n_named; ++k) extents[named[k]] = a->extents[named[k]];
  const int e = a->extents[distributed_axis];
  // Rounded up so that P blocks cover the axis: extent 10 on 4 processes gives blocks of 3,
  // holding 3, 3, 3 and 1. An empty axis still gets block 1.
  blocks[distributed_axis] = e > 0 ? (e + P - 1) / P : 1;
  local[distributed_axis] = 0;
  grid[distributed_axis] = P;
  for (int k = 0; k < r; ++k)
    if (local[k]) blocks[k] = extents[k] > 0 ? extents[k] : 1;
  // The slice needs storage of its own even when the operand merely wraps its caller's memory.
  const int kind = a->allocation_type == KOV_DONOT_ALLOCATE ? KOV_USE_MALLOC : a->allocation_type;
  KOV_array_t hs = nullptr, ha = nullptr;
  if (KOV_i_declare_detailed(&hs, nullptr, r, extents.data(), a->type, blocks.data(), starts.data(), local.data(),
                             column_grid(r, grid.data()), kind) != 0)
    KOV_i_error_internal("instance_slices", kSliceDeclare);
  *slice = static_cast<VRENK_descriptor_p>(hs);

  std::vector<int> ae(n_named), ab(n_named), as(n_named, 0), al(n_named), ag(n_named);
  for (int k = 0; k < n_named; ++k) {
    ae[k] = extents[named[k]];
    ab[k] = blocks[named[k]];
    al[k] = local[named[k]];
    ag[k] = grid[named[k]];
  }
  // The axes left out have extent 1, so dropping them leaves the local element order unchanged and
  // both descriptors can address the same memory.
  if (KOV_i_declare_detailed(&ha, (*slice)->local_data_address, n_named, ae.data(), a->type, ab.data(), as.data(),
                             al.data(), column_grid(n_named, ag.data()), KOV_DONOT_ALLOCATE) != 0)
    KOV_i_error_internal("instance_slices", kSliceDeclare);
  *alias = static_cast<VRENK_descriptor_p>(ha);
  return 0;
}

void KOV_i_free_aliased_array_slice(VRENK_descriptor_p *slice, VRENK_descriptor_p *alias) {
  // The alias goes first because it points into the slice's storage.
  for (VRENK_descriptor_p *d : {alias, slice}) {
    if (!*d) continue;
    // The grid handle is read before KOV_free, since the descriptor cannot be used afterwards.
    KOV_pgrid_t g = (*d)->procgrid_descriptor;
    KOV_array_t h = *d;
    KOV_free(&h);
    KOV_free_process_grid(&g);
    *d = nullptr;
  }
}

// Extents 3, 5, 4, 2 with axes 0 and 2 named give 5 * 2 = 10 instances. A single pass matches the
// named axes, so an unsorted or repeated list leaves next short and ends in the internal error.
void KOV_i_slicedata_init(VRENK_descriptor_p a, int n_named, const int *named, slicedata *s) {
  *s = slicedata{};
  s->rank = a->rank;
  s->n_instances = 1;
  int next = 0;
  for (int k = 0; k < a->rank; ++k) {
    if (next < n_named && named[next] == k) {
      s->lower[k] = s->slice_lower[k] = 0;
      // Upper bounds are inclusive.
      s->upper[k] = s->slice_upper[k] = a->extents[k] - 1;
      ++next;
    } else {
      s->is_instance_axis[k] = 1;
      s->n_instances *= a->extents[k];
      s->coords[s->n_instance_axes] = 0;
      s->instance_extents[s->n_instance_axes++] = a->extents[k];
    }
  }
  if (next != n_named) KOV_i_error_internal("instance_slices", kNamedAxisMissing);
}

int KOV_i_do_next_instance(slicedata *s) {
  int linear = 0;
  for (int j = s->n_instance_axes - 1; j >= 0; --j) linear = linear * s->instance_extents[j] + s->coords[j];
  // The coordinates must still encode the current instance before it advances.
  if (linear != s->instance) KOV_i_error_internal("instance_slices", kInstanceOutOfStep);
  if (++s->instance >= s->n_instances) return 0;
  int rest = s->instance;
  for (int j = 0; j < s->n_instance_axes; ++j) {
    // With instance extents 5 and 2, instance 7 becomes coordinates 2 and 1, which the check above
    // folds back as 1 * 5 + 2.
    s->coords[j] = rest % s->instance_extents[j];
    rest /= s->instance_extents[j];
  }
  // Only the operand's section moves; the slice's bounds stay 0 on the instance axes.
  for (int k = 0, j = 0; k < s->rank; ++k)
    if (s->is_instance_axis[k]) s->lower[k] = s->upper[k] = s->coords[j++];
  return 1;
}

}  // extern "C"
