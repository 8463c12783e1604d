// The fill driver: the start state of the fill, the state of this
// process's first element by one leap, the per-axis maps, and the typed
// fill over the local elements. Nothing is exchanged: every process works
// out its own positions from the layout alone.
//
// The walk runs in the array's storage order: for a column-major array
// from the last axis (outer) to axis 0 (innermost), for a row-major one
// from axis 0 to the last. Global and local strides follow the same order.
// Positions, strides and distances are 64-bit products, so arrays of more
// than 2^31 positions (c2 k) get their own streams too.
#include <algorithm>

#include "lcg_state.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_rand_lcg.h"
#include "vrenk_sysinfo.h"

namespace {

// The global index of local index l along axis j.
int64_t global_index(VRENK_descriptor_p d, int j, int64_t l) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  if (d->distrib == 0 || d->axis_is_local[j] || !g || j >= g->rank) return l;
  const int64_t nb = std::max(d->block_sizes[j], 1), P = std::max(g->grid_extents[j], 1);
  const int64_t dist = (P + g->grid_coor[j] - d->block_start[j]) % P;
  return nb * (P * (l / nb) + dist) + l % nb;
}

int parts_of(int type) {
  return type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16 ? 2 : 1;
}

}  // namespace

namespace kov::lcg {

Plan plan_fill(VRENK_descriptor_p d, uint64_t x0, const Params &p) {
  Plan w;
  const int r = d->rank;
  const int64_t c2 = parts_of(d->type);
  const bool column = d->major != VRENK_MAJOR_ROW;
  w.outer = column ? r - 1 : 0;
  w.inner = column ? 0 : r - 1;
  w.direction = column ? -1 : 1;
  int64_t gstride[VRENK_MAX_RANK];
  int64_t gs = 1, ls = 1;
  for (int k = 0; k < r; ++k) {
    const int j = column ? k : r - 1 - k;
    gstride[j] = gs;
    w.strides[j] = ls;
    gs *= d->extents[j];
    ls *= d->subgrid_sizes[j];
    w.extents[j] = d->subgrid_sizes[j];
    w.blocks[j] = d->block_sizes[j];
  }
  int64_t k0 = 0;
  for (int j = 0; j < r; ++j) k0 += global_index(d, j, 0) * gstride[j];
  w.first_index = k0;
  uint64_t mul, add;
  p.leap(static_cast<uint64_t>(1 + c2 * k0), &mul, &add);
  w.first = (mul * x0 + add) & p.mask;
  for (int j = 0; j < r; ++j) {
    w.within_mul[j] = w.jump_mul[j] = p.a;
    w.within_add[j] = w.jump_add[j] = p.c;
    if (d->extents[j] <= 1) continue;
    const int64_t beta = d->block_sizes[j], L = d->subgrid_sizes[j];
    const int64_t e = (c2 == 2 && j == w.inner) ? 1 : 0;
    const int64_t factor = j == w.inner ? 1 : c2;
    auto g = [&](int64_t l) { return global_index(d, j, l); };
    if (beta > 1) {
      p.leap(static_cast<uint64_t>((g(1) - g(0)) * gstride[j] * factor), &w.within_mul[j],
             &w.within_add[j]);
      if (beta < L)
        p.leap(static_cast<uint64_t>(c2 * (g(beta) - g(beta - 1)) * gstride[j] - e), &w.jump_mul[j],
               &w.jump_add[j]);
    } else if (L > 1) {
      p.leap(static_cast<uint64_t>(c2 * (g(1) - g(0)) * gstride[j] - e), &w.jump_mul[j],
             &w.jump_add[j]);
    }
  }
  return w;
}

}  // namespace kov::lcg

extern "C" {

int VRENK_i_rand_lcg_mgr(VRENK_descriptor_p d, int64_t seed, int restart) {
  int64_t held = 1, count = 1;
  for (int j = 0; j < d->rank; ++j) {
    held *= d->subgrid_sizes[j];
    count *= d->extents[j];
  }
  // A process without elements answers as the others do, and keeps its
  // stream state; the others store the start state first.
  if (held == 0) return kov::is_array_type(d->type) ? 0 : KOV_ERR_ARG_DTYPE;
  const int c2 = parts_of(d->type);
  rand_lcg_init();
  const kov::lcg::Params p = kov::lcg::thread_params();
  const uint64_t x0 = kov::lcg::start_state(restart, seed, static_cast<uint64_t>(c2 * count), p);
  const kov::lcg::Plan w = kov::lcg::plan_fill(d, x0, p);
  const bool tuned = KOV_i_chip() == NORVIK3;
#define KOV_LCG_ARGS                                                                             \
  w.outer, w.inner, w.direction, w.first, d->local_data_address, w.extents, w.strides, w.blocks, \
      w.within_mul, w.within_add, w.jump_mul, w.jump_add, p.m
  switch (d->type) {
    case KOV_TYPE_INT4:
      (tuned ? VRENK_i_lcg_fill_slice_int_nv3 : VRENK_i_lcg_fill_slice_int)(KOV_LCG_ARGS);
      break;
    case KOV_TYPE_INT8:
      (tuned ? VRENK_i_lcg_fill_slice_long_int_nv3 : VRENK_i_lcg_fill_slice_long_int)(KOV_LCG_ARGS,
                                                                                      p.mask);
      break;
    case KOV_TYPE_REAL4:
      (tuned ? VRENK_i_lcg_fill_slice_float_nv3 : VRENK_i_lcg_fill_slice_float)(KOV_LCG_ARGS);
      break;
    case KOV_TYPE_REAL8:
      (tuned ? VRENK_i_lcg_fill_slice_double_nv3 : VRENK_i_lcg_fill_slice_double)(KOV_LCG_ARGS);
      break;
    case KOV_TYPE_CMPX8:
      (tuned ? VRENK_i_lcg_fill_slice_complex_nv3 : VRENK_i_lcg_fill_slice_complex)(KOV_LCG_ARGS);
      break;
    case KOV_TYPE_CMPX16:
      (tuned ? VRENK_i_lcg_fill_slice_double_complex_nv3
             : VRENK_i_lcg_fill_slice_double_complex)(KOV_LCG_ARGS);
      break;
    default:
      return KOV_ERR_ARG_DTYPE;
  }
#undef KOV_LCG_ARGS
  return 0;
}

}  // extern "C"
