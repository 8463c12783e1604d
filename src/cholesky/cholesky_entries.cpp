// Cholesky factor, solve and inverse of every matrix instance of an array:
// the two named axes (row axis below column axis) hold each matrix, every
// other axis is an instance axis. Distributed instances need equal row and
// column blocks of at most 64, so A is worked on in a square-block copy
// where it has none; the copy goes back into A after a factor or an
// inverse. A solve lays B out to match the factored matrix.
#include <algorithm>
#include <cstdint>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_cholesky.h"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_slicer_loop.hpp"
#include "vrenk_dense_util.hpp"

namespace {

using kov::dense::release;

// The internal-error site of a square-block copy that cannot be made.
constexpr int kSquareCopySite = 91;

bool axes_ok(VRENK_descriptor_p a, int row, int col) {
  return row >= 0 && col >= 0 && row < col && col < a->rank;
}

// Per matrix axis of the instance: the grid coordinate owning each index.
std::vector<int32_t> owner_table(VRENK_descriptor_p s, int axis) {
  const int n = s->extents[axis], b = s->block_sizes[axis], start = s->block_start[axis];
  const int p = s->procgrid_descriptor->grid_extents[axis];
  std::vector<int32_t> owner(n);
  for (int i = 0; i < n; ++i) owner[i] = (i / b + start) % p;
  return owner;
}

// The transpose's work array of an instance: its layout, on its grid.
VRENK_descriptor_p transposed_work(VRENK_descriptor_p s) {
  KOV_array_t h = nullptr;
  const int rc = KOV_i_declare_detailed(&h, nullptr, 2, s->extents, s->type, s->block_sizes, s->block_start,
                                        s->axis_is_local, s->procgrid_descriptor, KOV_USE_MALLOC);
  if (rc != 0 || !h) KOV_i_error_malloc();
  return static_cast<VRENK_descriptor_p>(h);
}

// Factor (invert 0) or factor and invert every instance.
int factor_or_invert(kov::Call &call, KOV_array_t handle, int row, int col, int invert) {
  VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(handle);
  call.lock(VRENK_PGRID_LOCK_ALL, a);
  if (a->rank < 2) return call.arg(KOV_ERR_ARG_RANK, 1);
  if (!axes_ok(a, row, col)) return call.arg(call.arg(KOV_ERR_ARG_AXISNUM, 2), 3);
  if (a->extents[row] != a->extents[col]) return call.arg(KOV_ERR_ARRNOTSQ, 1);
  VRENK_i_safety_check(a, 1);

  // The factors go back into A whatever the outcome.
  kov::Proxy work(a, kov::Access::read_write, kov::Proxy::copy);
  kov::dense::hold_square_blocks(work, row, col, "cholesky", kSquareCopySite);
  const int axes[2] = {row, col};
  int rc = 0;
  {
    kov::InstanceLoop loop(work, 2, axes);
    kov::Slice s(work);
    const int32_t *g = s->procgrid_descriptor->grid_extents;
    const bool distributed = !(g[0] == 1 && g[1] == 1);
    VRENK_descriptor_p w = nullptr;
    std::vector<int32_t> rows, cols;
    int32_t *owners[2] = {nullptr, nullptr};
    if (invert && distributed) {
      w = transposed_work(s.get());
      rows = owner_table(s.get(), 0);
      cols = owner_table(s.get(), 1);
      owners[0] = rows.data();
      owners[1] = cols.data();
    }
    const bool kernel = kov::is_floating_type(a->type);
    while (loop.next()) {
      if (!kernel) {
        rc = invert ? KOV_ERR_FACTOR_FAIL : KOV_ERR_ARG_DTYPE;
        break;
      }
      s.load();
      rc = KOV_i_cholesky_facinv(s.get(), invert, w, owners);
      if (rc != 0) {
        if (invert && rc < 0) KOV_i_error_internal("cholesky", 131);
        if (invert) rc = KOV_ERR_FACTOR_FAIL;
        break;
      }
      s.store();
    }
    if (w) release(w);
  }
  work.release();
  // Each process runs the instances its grid coordinates hold: a failure
  // is known to the processes of the failing instance only. The code is
  // agreed, so that every process answers it (the element type, and with
  // it a 12, is the same everywhere).
  return kov::dense::agree(rc);
}

// B' for the solve: B itself when it lies on A''s grid with A''s blocks and
// block starts on every axis; otherwise a copy laid out so.
VRENK_descriptor_p matched_rhs(VRENK_descriptor_p b, VRENK_descriptor_p factored) {
  bool same = b->procgrid_descriptor == factored->procgrid_descriptor;
  for (int k = 0; same && k < b->rank; ++k)
    same = b->block_sizes[k] == factored->block_sizes[k] && b->block_start[k] == factored->block_start[k];
  if (same) return b;
  std::vector<int> flags(b->rank, 0);
  KOV_array_t h = nullptr;
  const int rc = KOV_i_declare_detailed(&h, nullptr, b->rank, b->extents, b->type, factored->block_sizes,
                                        factored->block_start, flags.data(), factored->procgrid_descriptor,
                                        KOV_USE_MALLOC);
  if (rc != 0 || !h) KOV_i_error_internal("cholesky", 171);
  VRENK_descriptor_p copy = static_cast<VRENK_descriptor_p>(h);
  if (VRENK_i_copy_array(b, copy) != 0) KOV_i_error_internal("cholesky", 174);
  return copy;
}

int solve_all(kov::Call &call, KOV_array_t ha, int row, int col, KOV_array_t hb) {
  VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(ha);
  VRENK_descriptor_p b = VRENK_i_translate_to_vrenk_desc(hb);
  call.lock(VRENK_PGRID_LOCK_ALL, a, b);
  if (!axes_ok(a, row, col)) return call.arg(call.arg(KOV_ERR_ARG_AXISNUM, 2), 3);
  if (a->rank != b->rank) return call.arg(call.arg(KOV_ERR_MATCH_RANK, 1), 4);
  if (a->extents[row] != a->extents[col]) return call.arg(KOV_ERR_ARRNOTSQ, 1);
  if (a->extents[row] != b->extents[row]) return call.arg(call.arg(KOV_ERR_MATCH_EXTENTS, 1), 4);
  // B must hold A's elements and pair its instances with A's.
  if (b->type != a->type) return call.arg(call.arg(KOV_ERR_MATCH_DTYPE, 1), 4);
  for (int k = 0; k < a->rank; ++k)
    if (k != row && k != col && a->extents[k] != b->extents[k])
      return call.arg(call.arg(KOV_ERR_MATCH_EXTENTS, 1), 4);

  kov::Proxy factored(a), rhs(b, kov::Access::read_write, kov::Proxy::copy);
  kov::dense::hold_square_blocks(factored, row, col, "cholesky", kSquareCopySite);
  rhs.hold(matched_rhs(b, factored));
  const int axes[2] = {row, col};
  const bool kernel = kov::is_floating_type(a->type);
  int rc = 0;
  {
    kov::InstanceLoop loop(factored, 2, axes);
    kov::Slice sa(factored), sb(rhs);
    while (loop.next()) {
      if (!kernel) {
        rc = KOV_ERR_ARG_DTYPE;
        break;
      }
      sa.load();
      sb.load();
      rc = KOV_i_cholesky_solve(sa.get(), sb.get());
      if (rc != 0) break;
      sb.store();
    }
  }
  factored.release();
  rhs.release();
  return rc;
}

constexpr kov::Road kRoad{.open = kov::Open::after_lock};

}  // namespace

extern "C" {

int KOV_cholesky_factor(KOV_array_t a, int row_axis, int col_axis) {
  return kov::entry<kRoad>("KOV_cholesky_factor", [&](kov::Call &call) {
    kov::NameScope named("KOV_cholesky_factor");
    return factor_or_invert(call, a, row_axis, col_axis, 0);
  });
}

int KOV_cholesky_invert(KOV_array_t a, int row_axis, int col_axis) {
  return kov::entry<kRoad>("KOV_cholesky_invert", [&](kov::Call &call) {
    return factor_or_invert(call, a, row_axis, col_axis, 1);
  });
}

int KOV_cholesky_solve(KOV_array_t a, int row_axis, int col_axis, KOV_array_t b) {
  return kov::entry<kRoad>("KOV_cholesky_solve", [&](kov::Call &call) {
    return solve_all(call, a, row_axis, col_axis, b);
  });
}

}  // extern "C"
