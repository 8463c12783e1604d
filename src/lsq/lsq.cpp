// Linear least squares on every matrix instance of an array: for A of m
// rows (row axis) and n columns (column axis) and B of max(m, n) rows and
// nrhs columns along the same axes, X minimises ||A X - B|| when m >= n
// and is the minimum-norm solution of A X = B when m < n. B's first m rows
// carry the right-hand sides in, its first n rows X out; A is left
// factored. Every other axis counts instances, paired in increasing order
// in A and in B. Nothing is kept after the call.
//
// Distributed path (a rank-2 problem that one process does not hold
// whole): A and B re-blocked onto a one-row grid of A's processes with
// square blocks (fix_lsq_array_alignement), ScaLAPACK p?gels_.
//
// Per-instance path (otherwise): MAKE_LL2_ON_PG lays A and B out alike on
// A's grid, the row axis first and the column axis second, both whole,
// the instances spread; LAPACK ?gels_ runs on every instance a process
// holds. An instance of less than full rank does not stop the others; the
// call then answers 106 on every process (the outcome is agreed by an
// all-reduce, since no process knows the instances of another), with that
// instance left as LAPACK leaves it.
//
// The path depends on the descriptors alone, so every process takes the
// same one.
#include <mpi.h>

#include <algorithm>
#include <cstdint>

#include <kov/kov-c.h>

#include "vrenk_relayout.h"
#include "vrenk_dense_util.hpp"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_lsq.h"
#include "vrenk_movers.h"
#include "vrenk_la.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_qr.h"
#include "vrenk_safety.h"

namespace {

using kov::dense::agree;

int parallel(VRENK_descriptor_p a, VRENK_descriptor_p b, const char *trans, int row, int col) {
  const int m = a->extents[row], n = a->extents[col], nrhs = b->extents[col];
  blacs_clean();
  kov::Proxy a2(a, kov::Access::read_write), b2(b, kov::Access::read_write);
  fix_lsq_array_alignement(a, a2.out(), a2.map(), b, b2.out(), b2.map(), row, col);
  if (kov::la::in_grid(a2) && kov::la::in_grid(b2)) {
    kov::la::BlacsComm comm(a2);
    kov_lsq_parallel(a->type, trans, m, n, nrhs, a2->local_data_address, kov::la::desc_of(a2), b2->local_data_address,
                     kov::la::desc_of(b2));
  }
  a2.release();
  b2.release();
  blacs_clean();
  return 0;
}

int nodal(VRENK_descriptor_p a, VRENK_descriptor_p b, const char *trans, int row, int col) {
  const int m = a->extents[row], n = a->extents[col], nrhs = b->extents[col];
  kov::Proxy a2(a, kov::Access::read_write), b2(b, kov::Access::read_write);
  MAKE_LL2_ON_PG(a, a2.out(), row, col, 0, 1, a2.map(), a->procgrid_descriptor, a2.fill());
  // A rank-2 B goes whole to the process that holds A2, which need not be
  // the first of A's grid; a stack's B pairs its instances with A2's.
  if (a->rank == 2)
    MAKE_LL2_ON_PROC(b, b2.out(), row, col, b2.map(), holder_of(a2), b2.fill());
  else
    MAKE_LL2_ON_PG(b, b2.out(), row, col, 0, 1, b2.map(), a->procgrid_descriptor, b2.fill());
  const long count = instances_held(a2, 2);
  if (instances_held(b2, 2) != count) KOV_i_error_internal("kov_i_gen_lsq", 120);
  int code = 0;
  if (count > 0)
    kov_nodal_lsq(count, a->type, trans, m, n, nrhs, a2->local_data_address, b2->local_data_address, &code);
  a2.release();
  b2.release();
  return agree(code != 0 ? 1 : 0) != 0 ? KOV_ERR_FACTOR_FAIL : 0;
}

}  // namespace

extern "C" {

int kov_i_lsq_args_check(VRENK_descriptor_p a, VRENK_descriptor_p b, const char *trans, int row, int col) {
  KOV_CALL(validate_vrenk_array(a));
  KOV_CALL(validate_vrenk_array(b));
  KOV_CALL(validate_axis(a, row));
  KOV_CALL(validate_axis(b, row));
  KOV_CALL(validate_axis(a, col));
  KOV_CALL(validate_axis(b, col));
  if (row == col) return KOV_ERR_ARG_AXISNUM;
  VRENK_descriptor_p pair[2] = {a, b};
  if (!have_same_type(2, pair)) return KOV_ERR_MATCH_DTYPE;
  if (!have_same_rank(2, pair)) return KOV_ERR_MATCH_RANK;
  if (a->rank < 2) return KOV_ERR_ARG_RANK;
  if (!type_is_scalapack(a) || !type_is_scalapack(b)) return KOV_ERR_ARG_DTYPE;
  if (!trans || (*trans != 'N' && *trans != 'T')) return KOV_ERR_ARG_OP;
  const int m = a->extents[row], n = a->extents[col];
  if (b->extents[row] != std::max(m, n)) return KOV_ERR_MATCH_EXTENTS;
  for (int ka = 0, kb = 0;; ++ka, ++kb) {
    while (ka == row || ka == col) ++ka;
    while (kb == row || kb == col) ++kb;
    if (ka >= a->rank || kb >= b->rank) break;
    if (a->extents[ka] != b->extents[kb]) return KOV_ERR_MATCH_EXTENTS;
  }
  return 0;
}

int kov_i_gen_lsq(VRENK_descriptor_p a, VRENK_descriptor_p b, const char *trans, int row, int col) {
  KOV_CALL(kov_i_lsq_args_check(a, b, trans, row, col));
  VRENK_descriptor_p pair[2] = {a, b};
  int position = -1;
  if (a->rank == 2 && are_local(2, pair, &position) == 0) return parallel(a, b, trans, row, col);
  return nodal(a, b, trans, row, col);
}

int KOV_gen_lsq(KOV_array_t a, KOV_array_t b, int row_axis, int col_axis) {
  return kov::entry("KOV_gen_lsq", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    call.lock(VRENK_PGRID_LOCK_ALL, da, db);
    return kov_i_gen_lsq(da, db, "N", row_axis, col_axis);
  });
}

}  // extern "C"
