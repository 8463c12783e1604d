// The parallel drivers of the Walsh transform. Both bring A and B into a
// column layout (axis 0 whole on every process, axis 1 in contiguous
// blocks over a 1 x P grid) and run two stages around a transpose: the
// columns of A along axis 0, a transpose into B, the columns of B, and for
// back 1 a transpose back into A. A rank-1 A of length a * b is the a x b
// column-major matrix of its elements, which gives the same transform
// because a is a power of two.
//
// The stages run either through node segments (every process on one node,
// both arrays in segments as one matrix each: the shared transposes, no
// message) or through the library's transpose and redistribution. The
// choice reads only data every process holds alike, so all take the same
// path and make the same collective calls.
//
// Stand-ins: A's is filled and always copied back; B's is not filled (the
// transpose overwrites it) and is copied back only for back 2. The codes
// of the work and of the copies back are ORed.
#include <kov/kov-c.h>

#include "vrenk_errors.h"
#include "vrenk_movers.h"
#include "vrenk_relayout.h"
#include "vrenk_trans.h"
#include "vrenk_walsh.h"
#include "walsh_layout.h"

namespace {

using kov::Access;
using kov::Proxy;

// Whether either side has more processes than columns: then the general
// copy moves the data, else the transpose.
bool needs_copy(VRENK_descriptor_p s, VRENK_descriptor_p t) {
  return s->procgrid_descriptor->grid_extents[1] > s->extents[1] ||
         t->procgrid_descriptor->grid_extents[1] > s->extents[0];
}

int swap_axes(VRENK_descriptor_p from, VRENK_descriptor_p to, bool copy) {
  static const int exchange[2] = {1, 0};
  if (copy) return VRENK_i_new_send(from, to, exchange);
  return VRENK_i_trans(from, &to, exchange);
}

// The local columns of x, of length n.
int columns(VRENK_descriptor_p x, int n, const int *table, int type) {
  return kov_i_biwfftf(n, x->subgrid_sizes[1], x->local_data_address, table, type);
}

}  // namespace

extern "C" {

int kov_i_pwfftf_mpi(VRENK_descriptor_p s, VRENK_descriptor_p t, const int *table_a,
                     const int *table_b, int back) {
  const bool copy = needs_copy(s, t);
  if (int rc = columns(s, s->extents[0], table_a, s->type)) return rc;
  if (int rc = swap_axes(s, t, copy)) return rc;
  if (int rc = columns(t, s->extents[1], table_b, s->type)) return rc;
  return back == 1 ? swap_axes(t, s, copy) : 0;
}

int kov_i_walsh_1d(VRENK_descriptor_p a, VRENK_descriptor_p b, int id, const int *back) {
  std::shared_ptr<const walsh_setup_rec> setup;
  kov_i_get_walsh_setup(id, &setup);
  if (!setup || setup->rank != 1) return KOV_ERR_ARG_SETUP;
  if (static_cast<long long>(setup->a) * setup->b != a->extents[0]) return KOV_ERR_ARG_SETUP;
  if (a->rank != 1) return KOV_ERR_ARG_RANK;
  const int la = setup->a, lb = setup->b;
  Proxy a1(a, Access::read_write), b1(b, Access::write);
  VRENK_descriptor_p a2 = nullptr, b2 = nullptr;
  kov::walsh::kov_1d_to_2d(a, a1, &a2, la, lb);
  kov::walsh::kov_1d_to_2d(b, b1, &b2, lb, la);
  const int P = kov::grid_count(a->procgrid_descriptor);
  int rc = 0;
  if (P <= la && P <= lb && kov::walsh::shared_path(a2, b2))
    rc = kov::walsh::run_shared(a2, b2, setup->table_a, setup->table_b, *back);
  else
    rc = kov_i_pwfftf_mpi(a2, b2, setup->table_a, setup->table_b, *back);
  kov::walsh::release_view(&a2);
  kov::walsh::release_view(&b2);
  return rc | kov::walsh::write_back(a1, b1, *back);
}

int kov_i_walsh_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, int id, const int *back) {
  std::shared_ptr<const walsh_setup_rec> setup;
  kov_i_get_walsh_setup(id, &setup);
  if (!setup || setup->rank != 2) return KOV_ERR_ARG_SETUP;
  if (a->extents[0] != setup->a || a->extents[1] != setup->b) return KOV_ERR_ARG_SETUP;
  if (a->rank != 2) return KOV_ERR_ARG_RANK;
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  Proxy a1(a, Access::read_write), b1(b, Access::write);
  MAKE_G1_ON_PG(a, a1.out(), 1, 1, a1.map(), g, a1.fill(), nullptr);
  MAKE_G1_ON_PG(b, b1.out(), 1, 1, b1.map(), g, b1.fill(), nullptr);
  // The grid test reads A's own grid: a 1 x P grid over no more processes
  // than columns on either side.
  const bool fits = g->rank == 2 && g->grid_extents[0] <= setup->a && g->grid_extents[1] <= setup->b;
  int rc = 0;
  if (fits && kov::walsh::shared_path(a1, b1))
    rc = kov::walsh::run_shared(a1, b1, setup->table_a, setup->table_b, *back);
  else
    rc = kov_i_pwfftf_mpi(a1, b1, setup->table_a, setup->table_b, *back);
  return rc | kov::walsh::write_back(a1, b1, *back);
}

}  // extern "C"
