// Reduction along one axis: b = MAX, MIN or SUM of a along `axis`.
//
// b is seen through a padded alias of a's rank, with an axis of extent 1
// where a has the reduced one. Each process reduces every instance it
// holds (every combination of local indices along the kept axes) in one
// pass over its local subgrid, into a buffer laid out as a's local
// subgrid with the reduced axis taken out. The processes along the reduced
// grid axis (those sharing this process's coordinates on every other grid
// axis) then combine all their instances in one all-reduce, ranked by
// their coordinate along that axis, so that complex ties go to the
// highest coordinate as in an all-reduce per instance. The process at
// coordinate 0 along the reduced axis stores the results in an array
// aligned with a: the alias itself when it lies on a's grid with a's
// layout along the kept axes, otherwise a temporary on a's grid with a's
// block sizes and block starts along the kept axes, which is then copied
// into the alias and so into b's storage.
#include <cstdint>
#include <cstring>
#include <vector>

#include "vrenk_reduction_kernels.h"
#include "vrenk_array_ops.h"
#include "vrenk_relayout.h"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"

namespace {

using namespace kov::ew;

// a's local subgrid as (outer, len, inner): len along the reduced axis,
// inner the product of the faster axes in a's storage order.
struct Shape {
  int64_t outer = 1, len = 1, inner = 1;
};

Shape local_shape(VRENK_descriptor_p a, int axis) {
  Shape s;
  const bool column = a->major == VRENK_MAJOR_COLUMN;
  for (int k = 0; k < a->rank; ++k) {
    const int64_t e = a->subgrid_sizes[k];
    if (k == axis)
      s.len = e;
    else if ((k < axis) == column)
      s.inner *= e;
    else
      s.outer *= e;
  }
  return s;
}

// Reduces every instance of x (outer x len x inner) into r (outer x inner).
template <class T>
void reduce_instances(const T *x, const Shape &s, int op, T *r) {
  if constexpr (!is_complex<T>) {
    if (s.inner > 1) {
      // Across the instances, one vector loop per step along the axis.
      const T start = op == KOV_OP_SUM ? T(0) : op == KOV_OP_MAX ? max_start<T>() : min_start<T>();
      const int64_t inner = s.inner, len = s.len;
      for (int64_t o = 0; o < s.outer; ++o) {
        T *__restrict acc = r + o * inner;
        const T *base = x + o * len * inner;
        for (int64_t j = 0; j < inner; ++j) acc[j] = start;
        for (int64_t l = 0; l < len; ++l) {
          const T *__restrict v = base + l * inner;
          if (op == KOV_OP_SUM) {
            if constexpr (std::is_integral_v<T>)
              for (int64_t j = 0; j < inner; ++j) acc[j] = wrap_add(acc[j], v[j]);
            else
              for (int64_t j = 0; j < inner; ++j) acc[j] += v[j];
          } else if (op == KOV_OP_MAX) {
            for (int64_t j = 0; j < inner; ++j) acc[j] = v[j] > acc[j] ? v[j] : acc[j];
          } else {
            for (int64_t j = 0; j < inner; ++j) acc[j] = v[j] < acc[j] ? v[j] : acc[j];
          }
        }
        // An instance still at the start value may hold only NaNs: the
        // scan of that one instance decides.
        if constexpr (!std::is_integral_v<T>)
          if (op != KOV_OP_SUM && len > 0)
            for (int64_t j = 0; j < inner; ++j)
              if (acc[j] == start) acc[j] = reduce_run(base + j, len, inner, op);
      }
      return;
    }
  }
  for (int64_t o = 0; o < s.outer; ++o)
    for (int64_t j = 0; j < s.inner; ++j)
      r[o * s.inner + j] = reduce_run(x + o * s.len * s.inner + j, s.len, s.inner, op);
}

// The processes along the reduced grid axis, ranked by their coordinate on
// it; null when that axis has one process. *owned says whether the caller
// frees it.
MPI_Comm slice_comm(VRENK_descriptor_p a, int axis, bool *owned) {
  *owned = false;
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  if (g->grid_extents[axis] < 2) return MPI_COMM_NULL;
  // On two axes the communicator of the other axis's coordinate is this
  // line, ranked along it.
  if (g->rank == 2) return VRENK_desc_pgrid_axis_comm(a, 1 - axis);
  MPI_Comm all = VRENK_desc_pgrid_all_comm(a);
  std::vector<int> coords(g->grid_coor, g->grid_coor + g->rank);
  coords[axis] = 0;
  const int color = VRENK_i_ND_to_1_coords(g->rank, g->grid_extents, coords.data(), nullptr, 'c');
  MPI_Comm line = MPI_COMM_NULL;
  MPI_Comm_split(all, color, g->grid_coor[axis], &line);
  *owned = true;
  return line;
}

// Whether the alias's local storage has a's layout along the kept axes on
// a's very grid, so that results go straight into it.
bool aligned(VRENK_descriptor_p a, VRENK_descriptor_p alias, int axis) {
  if (alias->procgrid_descriptor != a->procgrid_descriptor || alias->major != a->major) return false;
  for (int k = 0; k < a->rank; ++k) {
    if (k == axis) continue;
    if (alias->block_sizes[k] != a->block_sizes[k] || alias->block_start[k] != a->block_start[k] ||
        alias->subgrid_sizes[k] != a->subgrid_sizes[k])
      return false;
  }
  return true;
}

// The temporary on a's grid: extent 1 along the reduced axis, a's block
// sizes and block starts along the kept ones, a's storage order; its
// elements lie on the processes at coordinate 0 along the reduced axis.
int declare_aligned(VRENK_descriptor_p a, int axis, VRENK_descriptor_p *t) {
  const int r = a->rank;
  std::vector<int> ext(a->extents, a->extents + r), blk(a->block_sizes, a->block_sizes + r),
      st(a->block_start, a->block_start + r);
  ext[axis] = 1;
  blk[axis] = 1;
  // An array held whole keeps the results on its home.
  st[axis] = a->distrib == 0 ? a->block_start[axis] : 0;
  KOV_array_t h = nullptr;
  KOV_CALL(KOV_i_declare_detailed(&h, nullptr, r, ext.data(), a->type, blk.data(), st.data(),
                                  nullptr, a->procgrid_descriptor, KOV_USE_MALLOC));
  *t = static_cast<VRENK_descriptor_p>(h);
  // The declaration lays storage out column-major; the local box has the
  // same extents either way, so taking a's order only renames it.
  (*t)->major = a->major;
  return 0;
}

template <class T>
int reduce_into(VRENK_descriptor_p a, int op, int axis, VRENK_descriptor_p target) {
  MPI_Comm all = VRENK_desc_pgrid_all_comm(a);
  if (all == MPI_COMM_NULL) return 0;
  // An array held whole by its home is reduced there alone, into the
  // temporary's element on the same process.
  const bool whole = a->distrib == 0;
  if (whole) {
    int me = 0;
    VRENK_get_myrank(&me);
    if (me != a->home) return 0;
  }
  // Every grid process takes part in making the lines, also one that
  // holds no instance; the processes of one line hold the same instances.
  bool owned = false;
  MPI_Comm line = whole ? MPI_COMM_NULL : slice_comm(a, axis, &owned);
  const Shape s = local_shape(a, axis);
  const int64_t count = s.outer * s.inner;
  const bool holder = whole || a->procgrid_descriptor->grid_coor[axis] == 0;
  T *out = holder ? static_cast<T *>(target->local_data_address) : nullptr;
  const T *x = static_cast<const T *>(a->local_data_address);
  int rc = 0;
  if (count > 0 && line == MPI_COMM_NULL) {
    reduce_instances(x, s, op, out);
  } else if (count > 0) {
    std::vector<T> part(count), scratch(holder ? 0 : count);
    reduce_instances(x, s, op, part.data());
    const MPI_Op mop = op == KOV_OP_SUM ? MPI_SUM : op == KOV_OP_MAX ? MPI_MAX : MPI_MIN;
    // Real MAX and MIN skip NaNs across the line as within a process.
    const bool extremes = std::is_floating_point_v<T> && op != KOV_OP_SUM;
    if constexpr (std::is_floating_point_v<T>)
      if (extremes) rc = combine_extremes(part.data(), count, s.len > 0, op, out, line);
    if (!extremes)
      rc = kov_i_mpi_allreduce(part.data(), holder ? out : scratch.data(),
                               static_cast<int>(count), a->type, mop, line);
  }
  if (owned) MPI_Comm_free(&line);
  return rc;
}

// The reduction on translated, checked descriptors.
int reduce_axis(VRENK_descriptor_p a, int op, int axis, VRENK_descriptor_p b) {
  if (a->type == KOV_TYPE_INT8 || !kov::is_array_type(a->type)) return KOV_ERR_ARG_DTYPE;
  VRENK_descriptor_p alias = nullptr;
  VRENK_i_create_padded_array_alias(b, &alias, a->rank, &axis);
  VRENK_descriptor_p target = alias, temp = nullptr;
  int rc = 0;
  if (!aligned(a, alias, axis)) {
    rc = declare_aligned(a, axis, &temp);
    target = temp;
  }
  if (!rc)
    rc = kov::dispatch_type(a->type, [&](auto e) {
      return reduce_into<typename decltype(e)::type>(a, op, axis, target);
    });
  if (temp) {
    const int copied = VRENK_i_copy_array(temp, alias);
    if (!rc) rc = copied;
    KOV_array_t h = temp;
    VRENK_free(&h);
  }
  VRENK_i_free_padded_array_alias(&alias);
  return rc;
}

}  // namespace

extern "C" {

// Translated and locked before the scope opens; a failing check reports
// the positions of the arguments it concerns.
int KOV_reduce_axis(KOV_array_t a, KOV_op_type op, int axis, KOV_array_t b) {
  return kov::entry<kov::Road{.open = kov::Open::after_lock}>("KOV_reduce_axis", [&](kov::Call &call) {
    kov::NameScope named("KOV_reduce_axis");
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    call.lock(VRENK_PGRID_LOCK_NOBLACS, da, db);
    if (da->rank != db->rank + 1) return call.arg(call.arg(KOV_ERR_MATCH_RANK, 1), 4);
    if (axis < 0 || axis >= da->rank) return call.arg(KOV_ERR_ARG_AXISNUM, 3);
    for (int j = 0, k = 0; j < da->rank; ++j) {
      if (j == axis) continue;
      if (da->extents[j] != db->extents[k++]) return call.arg(call.arg(KOV_ERR_MATCH_EXTENTS, 1), 4);
    }
    if (op < KOV_OP_MAX || op > KOV_OP_SUM) return call.arg(KOV_ERR_ARG_OP, 2);
    // b is written in a's type: another type is refused.
    if (db->type != da->type) return call.arg(call.arg(KOV_ERR_MATCH_DTYPE, 1), 4);
    return reduce_axis(da, op, axis, db);
  });
}

}  // extern "C"
