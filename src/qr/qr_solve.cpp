// Solve with a QR factorisation: for every matrix instance, min |A X - B|
// (A X = B when A is square), A factored in place by KOV_qr_factor under
// the setup, B overwritten: its first n rows receive X, rows n to m - 1 the
// rest of Q^H B. B has A's rank, type, row extent and instance extents, and
// any number of right-hand sides along the column axis.
//
// The solve must read tau in the layout the factorisation wrote, so it
// takes the factorisation's path, which depends on A alone:
//
// Per-instance path (A held whole by one process, or rank 3 and more): A
// laid out again by MAKE_LL2_ON_PG exactly as at factor time. A stack's B
// goes onto A's grid the same way, so each process holds the same
// instances of both in the same order; a rank-2 B goes whole to the
// process that holds A. ?ormqr / ?unmqr apply Q^H, ?trsm solves with R.
//
// Distributed path (a rank-2 A spread over processes): A and B re-blocked
// onto the one-row grid with A's column blocks (fix_lsq_array_alignement),
// ScaLAPACK p?ormqr / p?unmqr and PBLAS p?trsm.
//
// A is only read: a re-laid copy of it is dropped without a copy back.
// The QR family reports through its codes only and prints nothing.
#include <algorithm>
#include <cstddef>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_relayout.h"
#include "vrenk_dense_util.hpp"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_la.hpp"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_qr.h"
#include "vrenk_qr_solve.h"
#include "vrenk_safety.h"

namespace {


const char *adjoint(VRENK_descriptor_p a) { return type_is_complex(a) ? "C" : "T"; }

// The argument checks, first failure wins; m >= n is needed. The last
// three keep the solve inside what the factorisation wrote: B's instances
// must be A's, and tau must hold n scalars of A's type per instance.
int solve_checks(VRENK_descriptor_p a, VRENK_descriptor_p b, const qr_setup_s &s) {
  const int row = s.row_axis, col = s.col_axis;
  if (int rc = validate_vrenk_array(a)) return rc;
  if (a->rank < 2) return KOV_ERR_ARG_RANK;
  if (!type_is_scalapack(a)) return KOV_ERR_ARG_DTYPE;
  if (row < 0 || row >= a->rank || col < 0 || col >= a->rank || row == col) return KOV_ERR_ARG_AXISNUM;
  const int m = a->extents[row], n = a->extents[col];
  if (m < n) return KOV_ERR_ARG_EXTENTS;
  if (int rc = validate_vrenk_array(b)) return rc;
  if (b->rank != a->rank) return KOV_ERR_ARG_RANK;
  if (b->type != a->type) return KOV_ERR_ARG_DTYPE;
  if (b->extents[row] != m) return KOV_ERR_ARG_EXTENTS;
  for (int k = 0; k < a->rank; ++k)
    if (k != row && k != col && b->extents[k] != a->extents[k]) return KOV_ERR_MATCH_EXTENTS;
  if (s.min_mn != n) return KOV_ERR_MATCH_EXTENTS;
  if (s.type != a->type) return KOV_ERR_MATCH_DTYPE;
  return 0;
}

int nodal_solve(VRENK_descriptor_p a, VRENK_descriptor_p b, const qr_setup_s &s) {
  const int row = s.row_axis, col = s.col_axis;
  const int m = a->extents[row], n = a->extents[col], nrhs = b->extents[col];
  kov::Proxy a2(a), b2(b, kov::Access::read_write);
  MAKE_LL2_ON_PG(a, a2.out(), row, col, 0, 1, a2.map(), a->procgrid_descriptor, a2.fill());
  if (a->rank == 2) {
    int position = -1;
    is_local(a2, &position);
    // B's rows at axis 0 and right-hand sides at axis 1, whole on A's process.
    MAKE_LL2_ON_PROC(b, b2.out(), row, col, b2.map(), process_of_position(a2, position), b2.fill());
  } else {
    MAKE_LL2_ON_PG(b, b2.out(), row, col, 0, 1, b2.map(), a->procgrid_descriptor, b2.fill());
  }
  const long count = std::min(instances_held(a2, 2), instances_held(b2, 2));
  int rc = 0;
  if (count > 0) {
    const int ld = std::max(m, 1);
    const int q = type_is_complex(a) ? kov_i_unmqr_1("L", "C", m, nrhs, n, a2->local_data_address, ld, s.tau,
                                          b2->local_data_address, ld, count, a->type)
                          : kov_i_ormqr_1("L", "T", m, nrhs, n, a2->local_data_address, ld, s.tau,
                                          b2->local_data_address, ld, count, a->type);
    const int t = kov_i_trsm_1("L", "U", "N", "N", n, nrhs, a2->local_data_address, ld, b2->local_data_address, ld,
                               count, a->type);
    rc = q == KOV_ERR_INTERNAL ? q : t;
  }
  a2.release();
  b2.release();
  return rc;
}

int parallel_solve(VRENK_descriptor_p a, VRENK_descriptor_p b, const qr_setup_s &s) {
  const int row = s.row_axis, col = s.col_axis;
  const int m = a->extents[row], n = a->extents[col], nrhs = b->extents[col];
  kov::Proxy a2(a), b2(b, kov::Access::read_write);
  fix_lsq_array_alignement(a, a2.out(), a2.map(), b, b2.out(), b2.map(), row, col);
  blacs_clean();
  int info = 0;
  if (kov::la::in_grid(a2)) {
    const int i1 = 1;
    const int *da = kov::la::desc_of(a2);
    const int *db = kov::la::desc_of(b2);
    const char *trans = adjoint(a);
    kov::la::BlacsComm comm(a2);
    kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *ap = static_cast<T *>(a2->local_data_address), *bp = static_cast<T *>(b2->local_data_address);
      const T *tau = static_cast<const T *>(s.tau), one = kov::unit<T>();
      // The work size from a query in the call's own type; the query may
      // write more than WORK(1).
      std::vector<T> query(32);
      int lwork = -1;
      kov::la::punmqr("L", trans, &m, &nrhs, &n, ap, &i1, &i1, da, tau, bp, &i1, &i1, db, query.data(), &lwork, &info);
      if (info == 0) {
        lwork = std::max(1, kov::la::work_answer(query[0]));
        std::vector<T> work(lwork);
        kov::la::punmqr("L", trans, &m, &nrhs, &n, ap, &i1, &i1, da, tau, bp, &i1, &i1, db, work.data(), &lwork,
                        &info);
      }
      if (info == 0) kov::la::ptrsm("L", "U", "N", "N", &n, &nrhs, &one, ap, &i1, &i1, da, bp, &i1, &i1, db);
    });
  }
  blacs_clean();
  a2.release();
  b2.release();
  return info != 0 ? KOV_ERR_INTERNAL : 0;
}

// The QR family reports nothing: its codes are the whole answer.
constexpr kov::Road kQuiet{.open = kov::Open::after_lock, .report = kov::Report::none};

}  // namespace

extern "C" {

int kov_i_qr_solve(VRENK_descriptor_p a, VRENK_descriptor_p b, int setup_id) {
  const auto lease = kov::dense::qr_find(setup_id);
  if (!lease) return KOV_ERR_ARG_SETUP;
  const qr_setup_s &s = *lease;
  if (int rc = solve_checks(a, b, s)) return rc;
  // The factorisation's own choice, from A alone: tau was written in the
  // per-instance layout when A was whole on one process or a stack.
  int position = -1;
  if (are_local(1, &a, &position) == 1 || a->rank > 2) return nodal_solve(a, b, s);
  return parallel_solve(a, b, s);
}

int KOV_qr_solve(KOV_array_t a, KOV_array_t b, int setup_id) {
  return kov::entry<kQuiet>("KOV_qr_solve", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    call.lock(VRENK_PGRID_LOCK_ALL, da, db);
    return kov_i_qr_solve(da, db, setup_id);
  });
}

}  // extern "C"
