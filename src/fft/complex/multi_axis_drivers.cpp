// The drivers of distributed arrays of rank 2 and more: the whole
// transform of a two- or three-axis array, and the transform along one
// axis of an array of any rank from 2 up.
//
// Each brings the axis to transform into local memory (in place when it
// already is, else through a copy in which that axis is whole on every
// process), runs the axis kernels over the local block seen as
// (before, n, after) with the setup's table of the axis, and moves the data
// back. Arrays of the slab layouts take the fast paths.
//
// Every choice reads the global layout (extents, block sizes, grid
// extents), never the calling process's own subgrid sizes: an axis held
// whole by one process row and empty on another counts as whole on every
// process, so all processes take the same branch and meet in the same
// collectives. An axis is whole when its block covers its extent or its
// grid axis has one process.
//
// The two-axis slab path runs out of place when the setup holds a work
// array and in place (square slabs) when it holds none: the setup, not the
// environment at call time, decides, so a setup made with KOV_IP_FFT set
// never hands a missing work array to the out-of-place path.
#include <cstdint>

#include <kov/kov-c.h>

#include "vrenk_cfft_multi_axis.hpp"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_cfft_slabs.h"
#include "vrenk_desc.h"
#include "vrenk_fft_kernels.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"

namespace kov::fft {
namespace {

bool whole(VRENK_descriptor_p a, int k) {
  const VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  return a->block_sizes[k] >= a->extents[k] || !g || k >= g->rank || g->grid_extents[k] == 1;
}

// Whether every count of the slab kernels (32-bit) holds: the local slab
// and the whole plane of the leading axes.
bool slab_counts_fit(VRENK_descriptor_p a) {
  int64_t all = 1;
  for (int k = 0; k < a->rank; ++k) all *= a->extents[k];
  const int p = grid_processes(a);
  if (all == 0) return false;
  return p > 0 && all / p <= INT32_MAX && all / a->extents[a->rank - 1] <= INT32_MAX;
}

void release(VRENK_descriptor_p t) {
  KOV_array_t h = t;
  VRENK_free(&h);
}

// Transforms axis k of t's local block, which holds axis k whole (or
// nothing of it). Storage by rows holds the axes in reverse order.
void run_local_axis(VRENK_descriptor_p t, int k, void *table, int iflag) {
  const int r = t->rank;
  const bool rows = t->major == VRENK_MAJOR_ROW;
  auto size = [&](int i) { return t->subgrid_sizes[rows ? r - 1 - i : i]; };
  const int pos = rows ? r - 1 - k : k;
  int64_t before = 1, after = 1;
  for (int i = 0; i < pos; ++i) before *= size(i);
  for (int i = pos + 1; i < r; ++i) after *= size(i);
  const int n = t->subgrid_sizes[k];
  if (before == 0 || after == 0 || n == 0 || !t->local_data_address || !table) return;
  const int d[3] = {static_cast<int>(before), n, static_cast<int>(after)}, sel = 1;
  if (t->type == KOV_TYPE_CMPX8)
    vrenk_i_cfft_(&d[0], &d[1], &d[2], &sel, static_cast<KOV_cmpx8 *>(t->local_data_address),
                  static_cast<KOV_cmpx8 *>(table), &iflag);
  else
    vrenk_i_dcfft_(&d[0], &d[1], &d[2], &sel, static_cast<KOV_cmpx16 *>(t->local_data_address),
                   static_cast<KOV_cmpx16 *>(table), &iflag);
}

// Axis k of a through a copy in which it alone is whole (a itself when it
// already is), with table.
void through_copy(VRENK_descriptor_p a, int k, void *table, int iflag) {
  int map[VRENK_MAX_RANK];
  VRENK_descriptor_p t = nullptr;
  MAKE_L1_GALL(a, &t, k, k, map, 1);
  run_local_axis(t, k, table, iflag);
  if (t == a) return;
  VRENK_i_new_send(t, a, map);
  release(t);
}

VRENK_descriptor_p declared(VRENK_descriptor_p like, int rank, int *extents, int *local) {
  KOV_array_t h = nullptr;
  VRENK_declare(&h, rank, extents, like->type, local);
  return static_cast<VRENK_descriptor_p>(h);
}

}  // namespace

int VRENK_i_at_least_one_axis_local(VRENK_descriptor_p a) {
  for (int k = 0; k < a->rank; ++k)
    if (whole(a, k)) return 1;
  return 0;
}

int VRENK_i_only_last_axis_global(VRENK_descriptor_p a) {
  const int last = a->rank - 1;
  for (int k = 0; k < last; ++k)
    if (!whole(a, k)) return 0;
  return last >= 0 && !whole(a, last) ? 1 : 0;
}

void VRENK_i_create_2d_geometry_ok(VRENK_descriptor_p a, VRENK_descriptor_p *t) {
  int local[2] = {1, 0};
  *t = declared(a, 2, a->extents, local);
  int code = 0;
  VRENK_redist(a, *t, &code);
}

void VRENK_i_create_3d_geometry_ok(VRENK_descriptor_p a, VRENK_descriptor_p *t) {
  int local[3] = {1, 1, 0};
  *t = declared(a, 3, a->extents, local);
  VRENK_i_new_send(a, *t, nullptr);
}

void VRENK_i_create_3d_geometry_local_axis(VRENK_descriptor_p a, VRENK_descriptor_p *u) {
  int extents[3] = {a->extents[2], a->extents[0], a->extents[1]}, local[3] = {1, 1, 0};
  *u = declared(a, 3, extents, local);
}

VRENK_descriptor_p VRENK_i_create_2d_alias(VRENK_descriptor_p a) {
  // Views of other storage are not made here: every array is its own.
  return a;
}

void VRENK_i_fft_detailed_23d(VRENK_descriptor_p a, int id, int iflag, int k) {
  Lease s = locate_setup(id);
  if (!s || a->rank < 2) return;
  through_copy(a, k, s->table(k), iflag);
}

void VRENK_fft_detailed_2d(VRENK_descriptor_p a, int id, int iflag) {
  Lease s = locate_setup(id);
  if (!s) return;
  const int c = slab_counts_fit(a) ? VRENK_i_can_do_fast_2D_FFT(a) : 0;
  if (c != 0 && s->work) {
    VRENK_i_fast_fft2d(a, s->work, iflag, 1);
    return;
  }
  if (c == 2) {
    VRENK_i_fast_fft2d_ip(a, iflag, 1);
    return;
  }
  if (VRENK_i_at_least_one_axis_local(a)) {
    VRENK_i_fft_detailed_23d(a, id, iflag, 0);
    VRENK_i_fft_detailed_23d(a, id, iflag, 1);
    return;
  }
  VRENK_descriptor_p t = nullptr;
  VRENK_i_create_2d_geometry_ok(a, &t);
  VRENK_i_fft_detailed_23d(t, id, iflag, 0);
  VRENK_i_fft_detailed_23d(t, id, iflag, 1);
  int code = 0;
  VRENK_redist(t, a, &code);
  release(t);
}

void VRENK_fft_detailed_3d(VRENK_descriptor_p a, int id, int iflag) {
  Lease s = locate_setup(id);
  if (!s) return;
  if (slab_counts_fit(a) && VRENK_i_can_do_fast_3D_FFT(a) == 1 && s->work) {
    VRENK_i_fast_fft3d(a, s->work, iflag, 1);
    return;
  }
  VRENK_descriptor_p t = a;
  if (!VRENK_i_only_last_axis_global(a)) VRENK_i_create_3d_geometry_ok(a, &t);
  VRENK_i_fft_detailed_23d(t, id, iflag, 0);
  VRENK_i_fft_detailed_23d(t, id, iflag, 1);
  VRENK_descriptor_p u = nullptr;
  VRENK_i_create_3d_geometry_local_axis(t, &u);
  const int there[3] = {1, 2, 0}, back[3] = {2, 0, 1};
  VRENK_i_new_send(t, u, there);
  run_local_axis(u, 0, s->table(2), iflag);
  VRENK_i_new_send(u, t, back);
  release(u);
  if (t == a) return;
  VRENK_i_new_send(t, a, nullptr);
  release(t);
}

void VRENK_i_fft_detailed(VRENK_descriptor_p a, int id, int iflag, int k) {
  Lease s = locate_setup(id);
  if (!s || a->rank < 2) return;
  if (a->major == VRENK_MAJOR_ROW) k = a->rank - 1 - k;
  through_copy(a, k, s->table(k), iflag);
}

}  // namespace kov::fft
