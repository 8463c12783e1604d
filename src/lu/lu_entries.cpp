// The public LU entries: factor, solve, invert and deallocate. Each opens
// the safety scope, translates and locks its arrays, checks its arguments
// and hands the work to the driver for the rank of the factored array;
// the road of kov::entry unlocks, reports a non-zero code and closes the
// scope on every way out. None scans its arrays for NaNs. The rank-2
// drivers hand the storage to ScaLAPACK: a matrix stored by rows goes to
// them as its column-major twin (higher ranks go through copies that take
// either order).
#include <memory>

#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_lu_drivers.h"
#include "vrenk_lu_setup.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_safety.h"

namespace {

// The registered setup *setup_id names: null when the pointer is null or
// the id unknown.
kov::lu::Lease find_setup(const int *setup_id) {
  return setup_id ? kov::lu::find(*setup_id) : nullptr;
}

// A setup is used only on an array of the shape and layout it was made
// for: 0, or the code of the first difference (51 type, 52 rank, 53
// extents, 33 layout). Arrays of a rank no driver takes are left to the
// rank dispatch.
int fits(const kov::lu::Setup &s, VRENK_descriptor_p a) {
  if (a->rank < 2 || a->rank > VRENK_MAX_RANK) return 0;
  return s.made.differs(a);
}

}  // namespace

extern "C" {

int KOV_lu_factor(KOV_array_t A, int row, int col, int *setup_id) {
  return kov::entry("KOV_lu_factor", [&](kov::Call &call) -> int {
    VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(A);
    call.lock(VRENK_PGRID_LOCK_ALL, a);
    KOV_CALL(validate_vrenk_array(a));
    if (row < 0 || col < 0 || row >= a->rank || col >= a->rank || row == col)
      return KOV_ERR_ARG_AXISNUM;
    if (!setup_id) return KOV_ERR_ARG_NULL;
    if (a->rank < 2 || a->rank > VRENK_MAX_RANK) return KOV_ERR_ARG_RANK;
    // The driver fills the setup; it is registered whatever the driver
    // answers, under an id every process agrees on.
    auto s = std::make_shared<kov::lu::Setup>(a, row, col);
    int rc;
    if (a->rank == 2) {
      const kov::Proxy ca(kov::by_columns, a, kov::Access::read_write);
      s->data_address = ca.get()->local_data_address;
      rc = KOV_i_lu_factor_2d(ca.get(), row, col, s.get());
    } else if (a->rank == 3) {
      rc = VRENK_lu_factor_3d(a, row, col, s.get());
    } else {
      rc = VRENK_lu_factor_md(a, row, col, s.get());
    }
    *setup_id = kov::lu::Registry::get().add(std::move(s));
    return rc;
  });
}

int KOV_lu_solve(KOV_array_t B, KOV_array_t A, int *setup_id) {
  return kov::entry("KOV_lu_solve", [&](kov::Call &call) -> int {
    VRENK_descriptor_p b = VRENK_i_translate_to_vrenk_desc(B);
    VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(A);
    call.lock(VRENK_PGRID_LOCK_ALL, a, b);
    KOV_CALL(validate_vrenk_array(a));
    KOV_CALL(validate_vrenk_array(b));
    // The setup is resolved once; the drivers get the record.
    const kov::lu::Lease s = find_setup(setup_id);
    if (!s) return KOV_ERR_ARG_SETUP;
    const int row = s->row_axis, col = s->col_axis;
    if (a->type != b->type) return KOV_ERR_MATCH_DTYPE;
    KOV_CALL(fits(*s, a));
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
      if (b->rank == 2) return KOV_i_lu_solve_2d(cb.get(), ca.get(), s.get());
      if (b->rank == 1) return KOV_i_lu_solve_2d_b1d(b, ca.get(), s.get());
      // Right-hand sides of any other rank have no driver.
      return KOV_ERR_MATCH_RANK;
    }
    if (a->rank == 3) return VRENK_lu_solve_3d(b, a, s.get());
    if (a->rank >= 4 && a->rank <= VRENK_MAX_RANK) return VRENK_lu_solve_md(b, a, s.get());
    return KOV_ERR_ARG_RANK;
  });
}

int KOV_lu_invert(KOV_array_t A, int *setup_id) {
  return kov::entry("KOV_lu_invert", [&](kov::Call &call) -> int {
    VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(A);
    call.lock(VRENK_PGRID_LOCK_ALL, a);
    KOV_CALL(validate_vrenk_array(a));
    const kov::lu::Lease s = find_setup(setup_id);
    if (!s) return KOV_ERR_ARG_SETUP;
    KOV_CALL(fits(*s, a));
    if (a->rank == 2) {
      const kov::Proxy ca(kov::by_columns, a, kov::Access::read_write);
      return VRENK_lu_invert_2d(ca.get(), s.get());
    }
    if (a->rank == 3) return VRENK_lu_invert_3d(a, s.get());
    if (a->rank >= 4 && a->rank <= VRENK_MAX_RANK) return VRENK_lu_invert_md(a, s.get());
    return KOV_ERR_ARG_RANK;
  });
}

int KOV_lu_deallocate(int *setup_id) {
  return kov::entry("KOV_lu_deallocate", [&]() -> int {
    if (!setup_id) return KOV_ERR_ARG_SETUP;
    return kov::lu::Registry::get().remove(setup_id);
  });
}

}  // extern "C"
