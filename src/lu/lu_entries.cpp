// The public LU entries: factor, solve, invert and deallocate. Each opens
// the safety scope, translates and locks its arrays, checks its arguments
// and hands the work to the driver for the rank of the factored array;
// the road of kov::entry unlocks, reports a non-zero code and closes the
// scope on every way out. None scans its arrays for NaNs. The rank-2
// drivers hand the storage to ScaLAPACK: a matrix stored by rows goes to
// them as its column-major twin (higher ranks go through copies that take
// either order).
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_lu_drivers.h"
#include "vrenk_lu_setup.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_safety.h"

extern "C" {

int KOV_lu_factor(KOV_array_t A, int row, int col, int *setup_id) {
  return kov::entry("KOV_lu_factor", [&](kov::Call &call) -> int {
    VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(A);
    call.lock(VRENK_PGRID_LOCK_ALL, a);
    KOV_CALL(validate_vrenk_array(a));
    if (row < 0 || col < 0 || row >= a->rank || col >= a->rank || row == col)
      return KOV_ERR_ARG_AXISNUM;
    if (!setup_id) return KOV_ERR_ARG_NULL;
    if (a->rank == 2) {
      const kov::Proxy ca(kov::by_columns, a, kov::Access::read_write);
      return KOV_i_lu_factor_2d(ca.get(), row, col, setup_id);
    }
    if (a->rank == 3) return VRENK_lu_factor_3d(a, row, col, setup_id);
    if (a->rank >= 4 && a->rank <= VRENK_MAX_RANK) return VRENK_lu_factor_md(a, row, col, setup_id);
    return KOV_ERR_ARG_RANK;
  });
}

int KOV_lu_solve(KOV_array_t B, KOV_array_t A, int *setup_id) {
  return kov::entry("KOV_lu_solve", [&](kov::Call &call) -> int {
    VRENK_descriptor_p b = VRENK_i_translate_to_vrenk_desc(B);
    VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(A);
    call.lock(VRENK_PGRID_LOCK_ALL, a, b);
    KOV_CALL(validate_vrenk_array(a));
    KOV_CALL(validate_vrenk_array(b));
    int row = 0, col = 0, in_copy = 0;
    if (!setup_id || VRENK_i_extract_lu_setup(setup_id, &row, &col, &in_copy))
      return KOV_ERR_ARG_SETUP;
    if (a->type != b->type) return KOV_ERR_MATCH_DTYPE;
    if (a->rank <= 2) {
      if (row >= a->rank) return KOV_ERR_ARG_RANK;
      if (b->rank == 1) {
        if (a->extents[row] != b->extents[0]) return KOV_ERR_MATCH_EXTENTS;
      } else if (row >= b->rank || a->extents[row] != b->extents[row]) {
        return KOV_ERR_MATCH_EXTENTS;
      }
    } else {
      if (b->rank != a->rank) return KOV_ERR_MATCH_RANK;
      if (a->extents[row] != b->extents[row]) return KOV_ERR_MATCH_EXTENTS;
      for (int k = 0; k < a->rank; ++k)
        if (k != row && k != col && a->extents[k] != b->extents[k]) return KOV_ERR_MATCH_EXTENTS;
    }
    if (a->rank == 2) {
      const kov::Proxy ca(kov::by_columns, a, kov::Access::read),
          cb(kov::by_columns, b, kov::Access::read_write);
      if (b->rank == 2) return KOV_i_lu_solve_2d(cb.get(), ca.get(), setup_id);
      if (b->rank == 1) return KOV_i_lu_solve_2d_b1d(b, ca.get(), setup_id);
      // Right-hand sides of any other rank have no driver.
      return KOV_ERR_MATCH_RANK;
    }
    if (a->rank == 3) return VRENK_lu_solve_3d(b, a, setup_id);
    if (a->rank >= 4 && a->rank <= VRENK_MAX_RANK) return VRENK_lu_solve_md(b, a, setup_id);
    return KOV_ERR_ARG_RANK;
  });
}

int KOV_lu_invert(KOV_array_t A, int *setup_id) {
  return kov::entry("KOV_lu_invert", [&](kov::Call &call) -> int {
    VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(A);
    call.lock(VRENK_PGRID_LOCK_ALL, a);
    KOV_CALL(validate_vrenk_array(a));
    if (!setup_id || !VRENK_i_locate_lu_setup(*setup_id)) return KOV_ERR_ARG_SETUP;
    if (a->rank == 2) {
      const kov::Proxy ca(kov::by_columns, a, kov::Access::read_write);
      return VRENK_lu_invert_2d(ca.get(), setup_id);
    }
    if (a->rank == 3) return VRENK_lu_invert_3d(a, setup_id);
    if (a->rank >= 4 && a->rank <= VRENK_MAX_RANK) return VRENK_lu_invert_md(a, setup_id);
    return KOV_ERR_ARG_RANK;
  });
}

int KOV_lu_deallocate(int *setup_id) {
  return kov::entry("KOV_lu_deallocate", [&]() -> int {
    if (!setup_id) return KOV_ERR_ARG_SETUP;
    VRENK_i_lu_setup_lock();
    const int found = VRENK_i_remove_lu_setup_locked(*setup_id);
    VRENK_i_lu_setup_unlock();
    return found ? 0 : KOV_ERR_ARG_SETUP;
  });
}

}  // extern "C"
