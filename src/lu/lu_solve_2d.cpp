// Rank-2 LU solve and invert. The factored matrix is brought back into the
// layout it was factored in (the same square-block copy when the factor
// call made one); the right-hand sides are brought onto its grid and block
// size unless they already lie there; ScaLAPACK's PxGETRS or PxGETRI runs
// with the setup's pivots; the results go back into the caller's arrays.
//
// PxGETRS also requires the right-hand sides' rows to start on the same
// process row as the matrix's; a B whose block start along the row axis
// differs is therefore copied like any other non-matching B, and the copies
// of B take the factored matrix's block starts.
#include <algorithm>
#include <vector>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_lu_drivers.h"
#include "vrenk_lu_setup.h"
#include "vrenk_movers.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_relayout.h"
#include "vrenk_safety.h"

namespace {

using kov::la::desc_of;

VRENK_descriptor_p as_desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// A' for solve and invert, into the proxy of a: a itself, or the rebuilt
// square-block copy, which goes back into a along the matrix axes when the
// proxy writes.
int factored_matrix(kov::Proxy &ap, const lu_setup_s *s, int *row, int *col) {
  *row = s->row_axis;
  *col = s->col_axis;
  if ((*row == 1 && *col == 0) || !VRENK_i_conform_square_block(ap.operand(), *row, *col)) {
    int *back = ap.map();
    back[0] = *row;
    back[1] = *col;
    return VRENK_i_get_sqrblk_LU_LG(ap.operand(), ap.out(), s);
  }
  return 0;
}

// A copy of b (rank 2) with extents (b along row, b along col), ap's block
// sizes along those axis numbers and ap's block starts, every axis
// distributed, on ap's grid, filled from b.
VRENK_descriptor_p copy_b(VRENK_descriptor_p ap, VRENK_descriptor_p b, int row, int col) {
  const int order[2] = {row, col};
  int ext[2], blocks[2], starts[2], map[2], local[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    ext[i] = b->extents[order[i]];
    blocks[i] = ap->block_sizes[order[i]];
    starts[i] = ap->block_start[i];
    map[order[i]] = i;
  }
  KOV_array_t c = nullptr;
  if (KOV_i_declare_detailed(&c, nullptr, 2, ext, b->type, blocks, starts, local,
                             ap->procgrid_descriptor, 0))
    KOV_i_error_internal("lu_solve_2d", 60);
  VRENK_i_new_send(b, as_desc(c), map);
  return as_desc(c);
}

// B solved where it lies: it matches A', has square blocks and its rows
// start on A''s process row.
bool direct(VRENK_descriptor_p ap, VRENK_descriptor_p b, int row, int col) {
  return KOV_i_check_match_ab(ap, b, row, col) && b->block_sizes[0] == b->block_sizes[1] &&
         b->pblas_descriptor && ap->pblas_descriptor &&
         b->pblas_descriptor->rsrc_a == ap->pblas_descriptor->rsrc_a;
}

// The documented minimum of PxGETRI's integer workspace.
int liwork_of(VRENK_descriptor_p t) {
  const int *d = desc_of(t);
  VRENK_procgrid_desc_p g = t->procgrid_descriptor;
  const int nprow = g->grid_extents[0], npcol = g->rank > 1 ? g->grid_extents[1] : 1;
  const int locc = t->subgrid_sizes[1];
  if (nprow == npcol) return locc + d[5];
  const int m = ilcm_(&nprow, &npcol), q = m / nprow;
  const int r = iceil_(&d[8], &d[4]);
  const int u = iceil_(&r, &q);
  return locc + std::max(d[5], d[4] * u);
}

}  // namespace

extern "C" {

int KOV_i_check_match_ab(VRENK_descriptor_p x, VRENK_descriptor_p y, int row, int) {
  if (x->block_sizes[row] != y->block_sizes[row]) return 0;
  VRENK_procgrid_desc_p gx = x->procgrid_descriptor, gy = y->procgrid_descriptor;
  long px = 1, py = 1;
  for (int k = 0; k < x->rank; ++k) {
    px *= k < gx->rank ? gx->grid_extents[k] : 1;
    py *= k < gy->rank ? gy->grid_extents[k] : 1;
  }
  if (px != py) return 0;
  const int32_t *tx = VRENK_desc_pgrid_proc_table_ptr(x), *ty = VRENK_desc_pgrid_proc_table_ptr(y);
  if (tx && ty && px > 0)
    for (long i = 0; i < px; ++i)
      if (tx[i] != ty[i]) return 0;
  if (gx != gy) return 0;
  if (x->rank == 2 && x->pblas_descriptor && y->pblas_descriptor &&
      x->pblas_descriptor->ctxt_a != y->pblas_descriptor->ctxt_a)
    return 0;
  return 1;
}

int VRENK_i_lu_solve2d(int transpose, VRENK_descriptor_p b, VRENK_descriptor_p a, int *pivots) {
  kov::la::CallDesc da(a), db(b);
  const int n = da.d[3], nrhs = db.d[3], one = 1;
  if (da.d[2] != n) return KOV_ERR_ARRNOTSQ;
  if (da.d[1] < 0) return 0;
  kov::la::BlacsComm comm(a);
  return kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
    using T = typename decltype(e)::type;
    int info = 0;
    kov::la::pgetrs(transpose ? "T" : "N", &n, &nrhs, static_cast<T *>(a->local_data_address), &one, &one, da,
                    pivots, static_cast<T *>(b->local_data_address), &one, &one, db, &info);
    return info;
  });
}

int VRENK_i_lu_invert2d(VRENK_descriptor_p t, int *pivots) {
  kov::la::CallDesc d(t);
  const int n = d.d[3], one = 1;
  if (d.d[2] != n) return KOV_ERR_ARRNOTSQ;
  if (d.d[1] < 0) return 0;
  kov::la::BlacsComm comm(t);
  return kov::dispatch_type<kov::FloatingTypes>(t->type, [&](auto e) {
    using T = typename decltype(e)::type;
    T *a = static_cast<T *>(t->local_data_address);
    // The formula's sizes, raised to what the routine's own query asks for.
    int lwork = std::max(t->subgrid_sizes[0] * d.d[5], 1), liwork = liwork_of(t);
    T wq{};
    int iq = 0, info = 0;
    const int query = -1;
    kov::la::pgetri(&n, a, &one, &one, d, pivots, &wq, &query, &iq, &query, &info);
    lwork = std::max(lwork, kov::la::work_answer(wq));
    liwork = std::max(liwork, iq);
    std::vector<T> work(lwork, T{});
    std::vector<int> iwork(liwork);
    info = 0;
    kov::la::pgetri(&n, a, &one, &one, d, pivots, work.data(), &lwork, iwork.data(), &liwork, &info);
    return info > 0 ? KOV_ERR_FACTOR_SING : info;
  });
}

int KOV_i_lu_solve_2d(VRENK_descriptor_p b, VRENK_descriptor_p a, const lu_setup_s *s) {
  kov::Proxy ap(a);
  int row = 0, col = 1;
  if (int rc = factored_matrix(ap, s, &row, &col)) return rc;
  int *pivots = static_cast<int *>(s->pivots->local_data_address);
  // B where it lies, or its copy matched to A', whose solution goes back
  // into b along the matrix axes (before A''s copy is freed).
  kov::Proxy bp(b, kov::Access::read_write);
  if ((row == 1 && col == 0) || !direct(ap, b, row, col)) {
    bp.hold(copy_b(ap, b, row, col));
    int *back = bp.map();
    back[0] = row;
    back[1] = col;
  }
  return VRENK_i_lu_solve2d(0, bp, ap, pivots);
}

int KOV_i_lu_solve_2d_b1d(VRENK_descriptor_p b, VRENK_descriptor_p a, const lu_setup_s *s) {
  kov::Proxy ap(a);
  int row = 0, col = 1;
  if (int rc = factored_matrix(ap, s, &row, &col)) return rc;
  if (int rc = validate_vrenk_array(ap)) return rc;
  if (int rc = validate_vrenk_array(b)) return rc;
  if (ap->extents[row] != b->extents[0]) return KOV_ERR_MATCH_EXTENTS;
  int *pivots = static_cast<int *>(s->pivots->local_data_address);
  // B as a 1 x n view, sent into an n x 1 column on A''s grid with A''s
  // row block size and block starts.
  const int pos = 0;
  VRENK_descriptor_p alias = nullptr;
  VRENK_i_create_padded_array_alias(b, &alias, 2, &pos);
  const int n = b->extents[0], mb = ap->block_sizes[0];
  int ext[2] = {n, 1}, blocks[2] = {mb, mb}, starts[2] = {ap->block_start[0], ap->block_start[1]},
      local[2] = {0, 0};
  KOV_array_t ch = nullptr;
  if (KOV_i_declare_detailed(&ch, nullptr, 2, ext, b->type, blocks, starts, local,
                             ap->procgrid_descriptor, 0))
    KOV_i_error_internal("lu_solve_2d", 170);
  // The column goes back into the view, its two axes exchanged, after
  // A''s copy is freed.
  kov::Proxy c(alias, kov::Access::read_write);
  c.hold(as_desc(ch));
  c.exchange_axes01();
  VRENK_i_new_send(alias, c, c.map());
  const int rc = VRENK_i_lu_solve2d(0, c, ap, pivots);
  ap.release();
  c.release();
  VRENK_i_free_padded_array_alias(&alias);
  return rc;
}

int VRENK_lu_invert_2d(VRENK_descriptor_p a, const lu_setup_s *s) {
  kov::Proxy ap(a, kov::Access::read_write);
  int row = 0, col = 1;
  if (int rc = factored_matrix(ap, s, &row, &col)) return rc;
  return VRENK_i_lu_invert2d(ap, static_cast<int *>(s->pivots->local_data_address));
}

}  // extern "C"
