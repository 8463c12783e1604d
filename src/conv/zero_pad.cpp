// Zero padding: a copy of a rank-1 or rank-2 array into an array of other
// extents, zero wherever the source has no element. It pads the operands
// of the convolution family to the transform size and copies the leading
// part of a padded result back.
//
// The target is zeroed, then the common region (the first min(extent of
// x, e(i)) indices of every axis) is copied index for index: rank 1 through
// ScaLAPACK's general redistribution, chosen by the element size alone
// (4 bytes: the float member, 8: the double member, so that a single
// precision complex element travels as one 8-byte word, 16: the double
// complex member); rank 2 through the section transfer.
#include <algorithm>

#include <kov/kov-c.h>

#include "vrenk_conv.h"
#include "vrenk_desc.h"
#include "vrenk_handles.h"
#include "vrenk_intervals.h"
#include "vrenk_la.hpp"
#include "vrenk_locks.h"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"

namespace {

// The common region of a rank-1 pair through the redistribution; every
// process of the grid takes part.
void copy_vector(VRENK_descriptor_p x, VRENK_descriptor_p t) {
  if (!kov::la::in_grid(t)) return;
  const int m = std::min(x->extents[0], t->extents[0]);
  const kov::la::CallDesc dx(x), dt(t);
  // A descriptor of more than one row holds the vector as a column.
  const bool column = dx.d[2] != 1;
  const int rows = column ? m : 1, cols = column ? 1 : m, one = 1;
  const int ctxt = dt.d[1];
  kov::la::BlacsComm guard(VRENK_desc_pgrid_all_comm(t));
  void *src = x->local_data_address, *dst = t->local_data_address;
  switch (x->size) {
    case 4:
      kov::la::pgemr2d(&rows, &cols, static_cast<const float *>(src), &one, &one, dx, static_cast<float *>(dst),
                       &one, &one, dt, &ctxt);
      break;
    case 8:
      kov::la::pgemr2d(&rows, &cols, static_cast<const double *>(src), &one, &one, dx,
                       static_cast<double *>(dst), &one, &one, dt, &ctxt);
      break;
    default:
      kov::la::pgemr2d(&rows, &cols, static_cast<const KOV_cmpx16 *>(src), &one, &one, dx,
                       static_cast<KOV_cmpx16 *>(dst), &one, &one, dt, &ctxt);
      break;
  }
}

}  // namespace

int KOV_i_zero_pad(VRENK_descriptor_p x, KOV_array_t *t, const int *e, int declare) {
  const int rank = x->rank;
  int extents[2] = {e[0], rank > 1 ? e[1] : 1};
  if (declare == 1) {
    int blocks[2] = {extents[0], extents[1]};
    blocks[rank - 1] = kov::ceil_div(extents[rank - 1], kov::grid_count(x->procgrid_descriptor));
    KOV_i_declare_detailed(t, nullptr, rank, extents, x->type, blocks, nullptr, nullptr,
                           x->procgrid_descriptor, KOV_USE_MALLOC);
  }
  VRENK_descriptor_p dt = VRENK_i_translate_to_vrenk_desc(*t);
  kov::DescLock lock(VRENK_PGRID_LOCK_ALL, x, dt);
  VRENK_i_zero_elements(dt);
  if (rank == 1) {
    copy_vector(x, dt);
  } else {
    const int zero[2] = {0, 0}, step[2] = {1, 1};
    const int upper[2] = {std::min(x->extents[0], extents[0]), std::min(x->extents[1], extents[1])};
    KOV_i_ast(x, dt, zero, upper, step, zero, upper, step, nullptr);
  }
  return 0;
}
