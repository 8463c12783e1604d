// The Walsh-Hadamard transform of a rank-1 or rank-2 array A with the help
// of an array B of the transposed shape, under a setup of A's shape.
//
// Order of the checks, each decided from data every process holds alike,
// so that every process answers the same code before anything moves:
// a null B or back 31; A and B the same array 101 (the transform writes
// both in turn); B's rank 52, type 51, extents 53 (rank 1: equal lengths;
// rank 2: the transposed extents); back other than 1 and 2: 104; a rank
// other than 1 and 2: 13. The drivers then look the setup up (33 for an
// unknown id or a shape that does not fit it).
#include <kov/kov-c.h>

#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_walsh.h"

extern "C" {

int kov_i_walsh(VRENK_descriptor_p a, VRENK_descriptor_p b, int id, const int *back) {
  if (b->rank != a->rank) return KOV_ERR_MATCH_RANK;
  if (b->type != a->type) return KOV_ERR_MATCH_DTYPE;
  if (a->rank == 1 && b->extents[0] != a->extents[0]) return KOV_ERR_MATCH_EXTENTS;
  if (a->rank == 2 && (a->extents[0] != b->extents[1] || a->extents[1] != b->extents[0]))
    return KOV_ERR_MATCH_EXTENTS;
  if (*back != 1 && *back != 2) return KOV_ERR_PARAM_INVALID;
  if (a->rank == 1) return kov_i_walsh_1d(a, b, id, back);
  if (a->rank == 2) return kov_i_walsh_2d(a, b, id, back);
  return KOV_ERR_ARG_RANK;
}

int KOV_walsh(KOV_array_t a, KOV_array_t b, int setup_id, int *back) {
  return kov::entry("KOV_walsh", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = b ? VRENK_i_translate_to_vrenk_desc(b) : nullptr;
    if (db && db != da)
      call.lock(VRENK_PGRID_LOCK_ALL, da, db);
    else
      call.lock(VRENK_PGRID_LOCK_ALL, da);
    if (!db) return call.arg(KOV_ERR_ARG_NULL, 2);
    if (!back) return call.arg(KOV_ERR_ARG_NULL, 4);
    if (db == da) return call.arg(KOV_ERR_NOTSUPPORT, 2);
    return kov_i_walsh(da, db, setup_id, back);
  });
}

}  // extern "C"
