// The axis permutation entries and the driver that chooses how the data
// moves: the single-process permutation for arrays held whole by one
// process (or on a one-process run), the fast two-axis transpose for
// column-major matrices laid out alike on one BLACS grid, and otherwise the
// redistribution engine with the inverse permutation.
//
// Every process of the library's world calls the driver with matching
// arguments, and every test that picks a collective path reads only data
// that all processes share: the descriptors' global layout (extents, block
// sizes, grid extents, distribution flags, homes), the permutation and the
// process count. Whether an axis lies whole on every process is read from
// the grid extents, never from this process's own subgrid, which differs
// between processes when one of them holds a whole axis and another none.
#include <cstdint>
#include <cstring>

#include <kov/kov_errno-c.h>

#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_safety.h"
#include "vrenk_storage_order.h"
#include "vrenk_trans.h"
#include "vrenk_trans_2d.h"

namespace {

int grid_extent(VRENK_descriptor_p d, int axis) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  return g && axis < g->rank ? g->grid_extents[axis] : 1;
}

// 1 along each axis that every process of the distributed array's grid
// holds whole (one process along that grid axis); 0 for an array held by
// one process, which the other processes do not hold at all.
void whole_axes(VRENK_descriptor_p d, int *whole) {
  for (int i = 0; i < d->rank; ++i) whole[i] = d->distrib == 1 && grid_extent(d, i) == 1;
}

bool is_identity(int rank, const int *perm) {
  for (int i = 0; i < rank; ++i)
    if (perm[i] != i) return false;
  return true;
}

// The argument check. A null permutation is refused as an axis out of
// range, once the arrays themselves have passed.
int check(VRENK_descriptor_p a, VRENK_descriptor_p *b_ref, const int *perm) {
  if (!b_ref) return KOV_ERR_ARG_NULL;
  if (!perm) {
    KOV_CALL(validate_vrenk_array(a));
    if (*b_ref) {
      KOV_CALL(validate_vrenk_array(*b_ref));
      if ((*b_ref)->rank != a->rank) return KOV_ERR_MATCH_RANK;
    }
    return KOV_ERR_ARG_AXISNUM;
  }
  KOV_CALL(validate_trans_arrays(a, b_ref, perm));
  // Every path copies elements as bytes of the source's width: a
  // destination of another element type is refused before any path is
  // chosen, alike on every process.
  if (*b_ref && (*b_ref)->type != a->type) return KOV_ERR_MATCH_DTYPE;
  return 0;
}

int report(int code) {
  if (code && KOV_get_safety() != 0) KOV_i_perror(code);
  return code;
}

// Declares the destination of a missing one. An array held whole by one
// process gets a destination held whole by the same process, so that the
// single-process path applies. A distributed source gets the destination
// the layout rule gives: the source's extents permuted, its axis flags with
// every axis the whole grid holds marked local, and, for the exchange of a
// matrix held along one axis, block sizes that cut the other axis evenly
// over the processes of the source grid; otherwise the source's block
// sizes permuted. The declaration's code is returned, *b_ref null on
// failure.
int declare_destination(VRENK_descriptor_p a, const int *perm, const int *whole,
                        VRENK_descriptor_p *b_ref) {
  const int r = a->rank;
  int ext[VRENK_MAX_RANK], flags[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK];
  for (int i = 0; i < r; ++i) ext[i] = a->extents[perm[i]];
  KOV_array_t b = nullptr;
  int rc;
  if (a->distrib == 0) {
    rc = VRENK_declare_local(&b, r, ext, a->type, a->home);
  } else {
    for (int i = 0; i < r; ++i) flags[i] = a->axis_is_local[i] || whole[i];
    int P = 0;
    if (r == 2 && perm[0] == 1) {
      if (flags[0] == 1 && flags[1] == 0) P = grid_extent(a, 1);
      if (flags[0] == 0 && flags[1] == 1) P = grid_extent(a, 0);
    }
    for (int i = 0; i < r; ++i) {
      const int nb = P > 0 ? (ext[i] + P - 1) / P : a->block_sizes[perm[i]];
      blocks[i] = nb > 0 ? nb : 1;
    }
    rc = VRENK_declare_detailed(&b, r, ext, a->type, flags, blocks);
  }
  *b_ref = rc ? nullptr : static_cast<VRENK_descriptor_p>(b);
  if (rc && b) {
    KOV_array_t gone = b;
    VRENK_free(&gone);
  }
  return rc;
}

// A copy of a in new storage of the same layout: this process's subgrid,
// copied without communication.
VRENK_descriptor_p copy_of(VRENK_descriptor_p a) {
  KOV_array_t from = a, to = nullptr;
  int ierr = 0;
  VRENK_copy_desc(&from, &to, &ierr);
  auto *t = static_cast<VRENK_descriptor_p>(to);
  t->allocation_type = KOV_USE_MALLOC;
  t->shm_descriptor = nullptr;
  VRENK_alloc_array(t, &ierr);
  int64_t bytes = a->size;
  for (int i = 0; i < a->rank; ++i) bytes *= a->subgrid_sizes[i];
  if (bytes > 0) std::memcpy(t->local_data_address, a->local_data_address, static_cast<size_t>(bytes));
  return t;
}

// The single-process permutation writes its destination by columns: a
// destination stored by rows receives the result through a column-major
// twin, whose elements go back into it in its own order. A source stored
// by rows is refused by the permutation itself, before anything is made.
int permute_here(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *perm) {
  if (a->major != VRENK_MAJOR_COLUMN || VRENK_i_column_storage(b)) return VRENK_i_trans_local(a, b, perm);
  const kov::Proxy out(kov::by_columns, b, kov::Access::read_write);
  return VRENK_i_trans_local(a, out.get(), perm);
}

int trans(VRENK_descriptor_p a, VRENK_descriptor_p *b_ref, const int *perm) {
  // Step 1: the operands' locks, the destination's only when there is one.
  kov::DescLock lock_a, lock_b, lock_declared;
  if (a) lock_a.take(VRENK_PGRID_LOCK_ALL, a);
  if (b_ref && *b_ref && *b_ref != a) lock_b.take(VRENK_PGRID_LOCK_ALL, *b_ref);

  int me = 0, nprocs = 1;
  VRENK_get_myrank(&me);
  VRENK_get_nprocs(&nprocs);

  if (int rc = check(a, b_ref, perm)) {
    lock_declared.release();
    lock_b.release();
    lock_a.release();
    return report(rc);
  }
  const int r = a->rank;
  const bool identity = is_identity(r, perm);
  if (*b_ref == a && identity) return 0;
  int whole_a[VRENK_MAX_RANK], whole_b[VRENK_MAX_RANK];
  whole_axes(a, whole_a);

  // A missing destination is declared before any path is chosen. A path
  // that would refuse the source (not column-major on the single-process
  // paths) refuses before anything is declared.
  if (!*b_ref) {
    const bool local_path = a->distrib == 0 || nprocs == 1;
    if (local_path && a->major != VRENK_MAJOR_COLUMN)
      return a->distrib == 0 && me != a->home ? 0 : KOV_ERR_ARG_MAJOR;
    if (int rc = declare_destination(a, perm, whole_a, b_ref)) {
      lock_a.release();
      return report(rc);
    }
    lock_declared.take(VRENK_PGRID_LOCK_ALL, *b_ref);
  }
  VRENK_descriptor_p b = *b_ref;

  // Both held whole by one process: that process permutes, alone.
  if (a->distrib == 0 && b->distrib == 0) {
    if (a->home != b->home) return VRENK_TRANS_ERR_HOMES;
    return me == a->home ? permute_here(a, b, perm) : 0;
  }
  if (nprocs == 1) return permute_here(a, b, perm);

  // The distributed paths read the source while they write the
  // destination: the same array on both sides goes through a copy.
  if (b == a) {
    VRENK_descriptor_p t = copy_of(a);
    const int rc = trans(t, b_ref, perm);
    KOV_array_t gone = t;
    VRENK_free(&gone);
    return rc;
  }

  whole_axes(b, whole_b);
  const bool fast =
      !identity && r == 2 && a->major == VRENK_MAJOR_COLUMN && b->major == VRENK_MAJOR_COLUMN &&
      ((a->block_sizes[0] == b->block_sizes[1] && a->block_sizes[1] == b->block_sizes[0]) ||
       (whole_a[0] == 1 && whole_a[1] == 0 && whole_b[0] == 1 && whole_b[1] == 0) ||
       (whole_a[0] == 0 && whole_a[1] == 1 && whole_b[0] == 0 && whole_b[1] == 1)) &&
      a->pblas_descriptor && b->pblas_descriptor &&
      a->pblas_descriptor->ctxt_a == b->pblas_descriptor->ctxt_a &&
      VRENK_i_comm_is_in_world_group(a) && VRENK_i_comm_is_in_world_group(b);
  if (fast) return VRENK_i_trans_2d(a, b_ref);

  int inv[VRENK_MAX_RANK];
  for (int k = 0; k < r; ++k) inv[perm[k]] = k;
  VRENK_i_new_send(a, b, inv);
  return 0;
}

}  // namespace

extern "C" {

int VRENK_i_trans(VRENK_descriptor_p a, VRENK_descriptor_p *b_ref, const int *perm) {
  return kov::guarded([&] { return trans(a, b_ref, perm); });
}

// Reports name the routine of the open scope; the driver reports its own
// argument errors, so the entries report nothing of their own.
constexpr kov::Road kTransRoad{kov::Start::assume, kov::Open::first, kov::Report::none};

int KOV_trans(KOV_array_t a, KOV_array_t b, int *perm) {
  return kov::entry<kTransRoad>("KOV_trans", [&]() -> int {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    return VRENK_i_trans(da, &db, perm);
  });
}

int VRENK_trans1(KOV_array_t *a, KOV_array_t *b, int *perm) {
  return kov::entry<kTransRoad>("KOV_trans", [&]() -> int {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    // A rank outside 0 .. 31 is refused by the driver; the permutation is
    // converted only over as many entries as a valid rank names.
    const int n = perm && da->rank >= 0 && da->rank <= VRENK_MAX_RANK ? da->rank : 0;
    for (int i = 0; i < n; ++i) --perm[i];
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    const int rc = VRENK_i_trans(da, &db, perm);
    for (int i = 0; i < n; ++i) ++perm[i];
    return rc;
  });
}

}  // extern "C"
