// Block-cyclic conversions of one axis and the local element count.
#include "vrenk_elem_types.hpp"
#include "vrenk_index.h"

namespace {

// The values the conversions need for one axis: block size, grid extent, the grid coordinate that
// holds block 0, and this process's own coordinate, in the order axis_of fills them.
struct Axis {
  int nb, P, s, c;
};

Axis axis_of(VRENK_descriptor_p d, int axis) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  return {d->block_sizes[axis], g->grid_extents[axis], d->block_start[axis],
          g->grid_coor[axis]};
}

// A negative result is still written to out; the return value only reports its sign.
int store(int value, int *out) {
  *out = value;
  return value < 0 ? -1 : 0;
}

}  // namespace

extern "C" {

int VRENK_indxg2l(VRENK_descriptor_p d, int g, int axis, int *local) {
  Axis a = axis_of(d, axis);
  // With block size 2 on 3 processes, index 13 gives 13 % 2 + 2 * (13 / 6) = 5.
  return store(g % a.nb + a.nb * (g / (a.nb * a.P)), local);
}

int VRENK_indxg2p(VRENK_descriptor_p d, int g, int axis, int *coord) {
  Axis a = axis_of(d, axis);
  return store((g / a.nb + a.s) % a.P, coord);
}

int VRENK_indxl2g(VRENK_descriptor_p d, int l, int axis, int *global) {
  Axis a = axis_of(d, axis);
  // Adding a.P first keeps the dividend from going negative when the start lies beyond this
  // coordinate: P 3, c 0, s 2 gives 1.
  int dist = (a.P + a.c - a.s) % a.P;
  return store(a.nb * (a.P * (l / a.nb) + dist) + l % a.nb, global);
}

// A block size or process count below 1 holds nothing, as ScaLAPACK's
// callers expect of an empty layout.
int vrenk_numroc_(int *n, int *nb, int *iproc, int *isrcproc, int *nprocs) {
  if (!n || !nb || !iproc || !isrcproc || !nprocs) return 0;
  if (*iproc < 0 || *nb < 1 || *nprocs < 1 || *n < 1) return 0;
  int mydist = (*nprocs + *iproc - *isrcproc) % *nprocs;
  int nblocks = *n / *nb;
  int count = (nblocks / *nprocs) * *nb;
  int extra = nblocks % *nprocs;
  // Processes before extra own one more full block, and the one at extra takes the partial block.
  // For n 13, nb 2 and 3 processes, extra is 0 and the counts are 5, 4, 4.
  if (mydist < extra)
    count += *nb;
  else if (mydist == extra)
    count += *n % *nb;
  return count;
}

void VRENK_sizeof(int type, int *size, int *ierr) {
  if (!size || !ierr) {
    if (ierr) *ierr = KOV_ERR_ARG_NULL;
    return;
  }
  *ierr = kov::dispatch_type(type, [&](auto e) { *size = e.size; });
}

}  // extern "C"
