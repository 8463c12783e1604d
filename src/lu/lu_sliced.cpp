// LU of arrays of rank 4 to 31: the row and column axes form a two-axis
// slice on the slicer's slice grid, every other axis counts instances, and
// each instance this process takes part in is factored, solved or inverted
// by the rank-2 machinery. The factor call fixes one square block size for
// every instance and one pivot array with a segment per instance handled,
// in slicer order; solve and invert see the instances in the same order
// because they slice the same layout.
//
// When the row axis is above the column axis the slice holds each matrix
// transposed (the slicer takes its data axes in increasing order), and
// every copy into the square-block layout exchanges the two axes.
#include <algorithm>

#include "lu_kernel_calls.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_lu_drivers.h"
#include "vrenk_lu_setup.h"
#include "vrenk_movers.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_slicer.h"
#include "vrenk_slicer_loop.hpp"

namespace {

using kov::la::desc_of;

VRENK_descriptor_p as_desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

const int kStraight[2] = {0, 1};
const int kSwap[2] = {1, 0};

// The proxy of a slice s takes a square-block copy of it (extents
// exchanged when transposed), block b, every axis distributed, on the
// slice's grid with the given block starts, filled from the slice; the
// copy goes back through the same exchange.
void square_copy(kov::Proxy &p, int b, bool transposed, const int *starts) {
  VRENK_descriptor_p s = p.operand();
  int ext[2] = {s->extents[transposed ? 1 : 0], s->extents[transposed ? 0 : 1]};
  int blocks[2] = {b, b}, local[2] = {0, 0}, st[2] = {starts[0], starts[1]};
  KOV_array_t t = nullptr;
  if (KOV_i_declare_detailed(&t, nullptr, 2, ext, s->type, blocks, st, local,
                             s->procgrid_descriptor, 0))
    KOV_i_error_internal("lu_sliced", 45);
  int *map = p.map();
  map[0] = (transposed ? kSwap : kStraight)[0];
  map[1] = (transposed ? kSwap : kStraight)[1];
  p.hold(as_desc(t));
  if (p.fill()) VRENK_i_new_send(s, p, map);
}

// Decides b and factored_in_copy, and declares the pivot array (L, 1, C).
void alloc_pivots(VRENK_descriptor_p a, VRENK_descriptor_p s, lu_setup_p setup, int conform,
                  bool transposed) {
  const int row = setup->row_axis, col = setup->col_axis;
  const int raw = std::min(a->block_sizes[row], a->block_sizes[col]);
  int b = raw > 72 ? 48 : raw;
  setup->block_sizes[0] = setup->block_sizes[1] = b;
  setup->factored_in_copy = !transposed && conform && raw <= 72 ? 0 : 1;
  // One segment per instance the slicer gives this process: a process
  // takes part in every instance whose slice grid it belongs to, also when
  // it holds none of the instance's elements.
  const long count = VRENK_i_count_slice_instances();
  const int s0 = s->subgrid_sizes[0], s1 = s->subgrid_sizes[1];
  int len = std::max(s0, s1) + b;
  if (setup->factored_in_copy) {
    VRENK_procgrid_desc_p g = s->procgrid_descriptor;
    int e0 = s->extents[transposed ? 1 : 0], e1 = s->extents[transposed ? 0 : 1], zero = 0;
    int c0 = std::max(g->grid_coor[0], 0), c1 = g->rank > 1 ? std::max(g->grid_coor[1], 0) : 0;
    int p0 = g->grid_extents[0], p1 = g->rank > 1 ? g->grid_extents[1] : 1;
    const int r0 = vrenk_numroc_(&e0, &b, &c0, &zero, &p0);
    const int r1 = vrenk_numroc_(&e1, &b, &c1, &zero, &p1);
    len = std::max({s0, s1, r0, r1}) + b;
  }
  int ext[3] = {count ? len : 1, 1, count ? static_cast<int>(count) : 1};
  KOV_array_t piv = nullptr;
  VRENK_declare_local(&piv, 3, ext, KOV_TYPE_INT4, VRENK_myrank);
  setup->pivots = as_desc(piv);
}

int *pivots_of(const lu_setup_s *setup, int k) {
  VRENK_descriptor_p p = setup->pivots;
  if (k >= p->extents[2]) KOV_i_error_internal("lu_sliced", 85);
  return static_cast<int *>(p->local_data_address) + static_cast<long>(k) * p->extents[0];
}

// A' of one instance for solve and invert, in the proxy of the slice: the
// slice, or its square copy.
void sliced_lu(kov::Proxy &p, const lu_setup_s *setup) {
  if (!setup->factored_in_copy) return;
  const int zero[2] = {0, 0};
  square_copy(p, setup->block_sizes[0], setup->row_axis > setup->col_axis, zero);
}

// The data axes (min, max) of the slicer.
void data_axes(int row, int col, int *axes) {
  axes[0] = std::min(row, col);
  axes[1] = std::max(row, col);
}

// b can be sliced with a as it lies: matching grid and row blocks, and the
// same block sizes, block starts and local flags on every axis but the
// column axis.
bool slices_with(VRENK_descriptor_p a, VRENK_descriptor_p b, int row, int col) {
  if (!KOV_i_check_match_ab(a, b, row, col)) return false;
  for (int k = 0; k < a->rank; ++k) {
    if (k == col) continue;
    if (a->block_sizes[k] != b->block_sizes[k] || a->block_start[k] != b->block_start[k] ||
        a->axis_is_local[k] != b->axis_is_local[k])
      return false;
  }
  return true;
}

// The instance's solve: A' and the right-hand sides in the square layout.
int solve_instance(VRENK_descriptor_p bs, VRENK_descriptor_p as, const lu_setup_s *setup, int k) {
  const bool transposed = setup->row_axis > setup->col_axis;
  const int b = setup->block_sizes[0];
  kov::Proxy ap(as), bp(bs, kov::Access::read_write);
  sliced_lu(ap, setup);
  // PxGETRS wants the rows of B to start where those of A' start.
  const bool same_start = bs->block_start[0] == ap->block_start[0];
  if (transposed || bs->block_sizes[0] != b || bs->block_sizes[1] != b || !same_start)
    square_copy(bp, b, transposed, ap->block_start);
  return VRENK_i_lu_solve2d(0, bp, ap, pivots_of(setup, k));
}

}  // namespace

extern "C" {

int VRENK_lu_factor_md(VRENK_descriptor_p a, int row, int col, lu_setup_p setup) {
  const int conform = VRENK_i_conform_square_block(a, row, col);
  const bool transposed = row > col;
  int axes[2];
  data_axes(row, col, axes);
  kov::InstanceLoop loop(a, 2, axes);
  kov::Slice slice(a);
  VRENK_descriptor_p s = slice.get();
  alloc_pivots(a, s, setup, conform, transposed);
  int rc = 0;
  for (int k = 0; loop.next(); ++k) {
    slice.load();
    {
      const int zero[2] = {0, 0};
      kov::Proxy t(s, kov::Access::read_write);
      if (setup->factored_in_copy) square_copy(t, setup->block_sizes[0], transposed, zero);
      rc = kov::lu::factor_matrix(t, pivots_of(setup, k), setup);
    }
    slice.store();
  }
  return rc;
}

int VRENK_lu_solve_md(VRENK_descriptor_p b, VRENK_descriptor_p a, const lu_setup_s *setup) {
  const int row = setup->row_axis, col = setup->col_axis;
  kov::Proxy bp(b, kov::Access::read_write);
  if (!slices_with(a, b, row, col)) {
    // B's extents, A's block sizes, block starts, local flags and grid.
    KOV_array_t c = nullptr;
    if (KOV_i_declare_detailed(&c, nullptr, b->rank, b->extents, b->type, a->block_sizes,
                               a->block_start, a->axis_is_local, a->procgrid_descriptor, 0))
      KOV_i_error_internal("lu_sliced", 180);
    bp.hold(as_desc(c));
    VRENK_i_new_send(b, bp, nullptr);
  }
  int axes[2];
  data_axes(row, col, axes);
  int rc = 0;
  {
    kov::InstanceLoop loop(a, 2, axes);
    kov::Slice as(a), bs(bp);
    for (int k = 0; loop.next(); ++k) {
      as.load();
      bs.load();
      rc = solve_instance(bs.get(), as.get(), setup, k);
      bs.store();
    }
  }
  return rc;
}

int VRENK_lu_invert_md(VRENK_descriptor_p a, const lu_setup_s *setup) {
  const int row = setup->row_axis, col = setup->col_axis;
  int axes[2];
  data_axes(row, col, axes);
  kov::InstanceLoop loop(a, 2, axes);
  kov::Slice slice(a);
  VRENK_descriptor_p s = slice.get();
  int rc = 0;
  for (int k = 0; loop.next(); ++k) {
    slice.load();
    {
      kov::Proxy t(s, kov::Access::read_write);
      sliced_lu(t, setup);
      rc = VRENK_i_lu_invert2d(t, pivots_of(setup, k));
    }
    slice.store();
  }
  return rc;
}

}  // extern "C"
