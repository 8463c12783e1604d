// The route of a distributed array of rank 2 or more: the whole transform
// (every axis in turn) or one axis of it.
//
// This is the one place that route enters. It transforms an axis by
// bringing it whole onto every process: the array itself when the axis
// already is whole (its block covers it, or its grid axis has one
// process), else a column-major copy in which that axis alone is local
// (MAKE_L1_GALL, the default grid); the axis kernels then run over the
// local block seen as (before, n, after) with the setup's table for the
// axis, and a copy goes back into the array. Every process takes the same
// branch: the choice reads only what every process holds alike.
#include <cstdint>

#include <kov/kov-c.h>

#include "vrenk_cfft_setups.hpp"
#include "vrenk_desc.h"
#include "vrenk_fft_kernels.h"
#include "vrenk_movers.h"
#include "vrenk_relayout.h"

namespace kov::fft {

namespace {

// Transforms axis k of t's local block, which holds axis k whole.
void run_local_axis(VRENK_descriptor_p t, int k, void *table, int iflag) {
  int64_t before = 1, after = 1;
  for (int i = 0; i < k; ++i) before *= t->subgrid_sizes[i];
  for (int i = k + 1; i < t->rank; ++i) after *= t->subgrid_sizes[i];
  const int n = t->subgrid_sizes[k];
  if (before == 0 || after == 0 || n == 0 || !t->local_data_address) return;
  const int d[3] = {static_cast<int>(before), n, static_cast<int>(after)}, sel = 1;
  if (t->type == KOV_TYPE_CMPX8)
    vrenk_i_cfft_(&d[0], &d[1], &d[2], &sel, static_cast<KOV_cmpx8 *>(t->local_data_address),
                  static_cast<KOV_cmpx8 *>(table), &iflag);
  else
    vrenk_i_dcfft_(&d[0], &d[1], &d[2], &sel, static_cast<KOV_cmpx16 *>(t->local_data_address),
                   static_cast<KOV_cmpx16 *>(table), &iflag);
}

void one_axis(VRENK_descriptor_p a, const fft_setup_node &s, int iflag, int k) {
  int map[VRENK_MAX_RANK];
  VRENK_descriptor_p t = nullptr;
  MAKE_L1_GALL(a, &t, k, k, map, 1);
  run_local_axis(t, k, s.table(k), iflag);
  if (t == a) return;
  VRENK_i_new_send(t, a, map);
  KOV_array_t h = t;
  VRENK_free(&h);
}

}  // namespace

void VRENK_i_fft_distributed(VRENK_descriptor_p a, int id, int iflag, int axis) {
  Lease s = locate_setup(id);
  if (!s || a->rank < 2) return;
  if (axis >= 0) {
    one_axis(a, *s, iflag, axis);
    return;
  }
  for (int k = 0; k < a->rank; ++k) one_axis(a, *s, iflag, k);
}

}  // namespace kov::fft
