// The public sparse matrix-vector product y = A x and its argument check.
#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_safety.h"
#include "vrenk_sparse.h"
#include "vrenk_spmv.h"

namespace {

// Argument positions of the public product.
enum Position { kY = 1, kA = 2, kX = 3 };

int refuse(int code, std::initializer_list<int> at) {
  const int positions[2] = {*at.begin(), *(at.end() - 1)};
  return KOV_i_perror_args(code, static_cast<int>(at.size()), positions);
}

}  // namespace

extern "C" {

Sparse_desc_p KOV_i_sparse_of(KOV_array_t A) {
  if (!A) return nullptr;
  void *record = nullptr;
  if (KOV_i_translate_desc(A, &record) != KOV_DESC_KIND_SPARSE) KOV_i_error_desc_not_sparse();
  return static_cast<Sparse_desc_p>(record);
}

int kov_i_spmv_check_args(VRENK_descriptor_p y, Sparse_desc_p A, VRENK_descriptor_p x) {
  if (y->rank != 1 || x->rank != 1) return refuse(KOV_ERR_ARG_RANK, {kY, kX});
  if (int rc = validate_vrenk_array(x)) return refuse(rc, {kX});
  if (int rc = validate_vrenk_array(y)) return refuse(rc, {kY});
  if (int rc = validate_sparse_array(A)) return refuse(rc, {kA});
  if (x->type != y->type) return refuse(KOV_ERR_MATCH_DTYPE, {kY, kX});
  if (x->rank != y->rank) return refuse(KOV_ERR_MATCH_RANK, {kY, kX});
  if (static_cast<int>(x->type) != static_cast<int>(A->dtype))
    return refuse(KOV_ERR_MATCH_DTYPE, {kY, kX});
  if (y->extents[0] != A->m) return refuse(KOV_ERR_MATCH_EXTENTS, {kY, kA});
  if (x->extents[0] != A->n) return refuse(KOV_ERR_MATCH_EXTENTS, {kA, kX});
  return 0;
}

// The check reports its refusal with the argument positions; the road
// then reports the code once more, without them, after unlocking.
KOV_API int KOV_matvec_sparse(KOV_array_t y, KOV_array_t A, KOV_array_t x) {
  return kov::entry("KOV_matvec_sparse", [&](kov::Call &call) -> int {
    Sparse_desc_p a = KOV_i_sparse_of(A);
    VRENK_descriptor_p yd = VRENK_i_translate_to_vrenk_desc(y);
    VRENK_descriptor_p xd = VRENK_i_translate_to_vrenk_desc(x);
    call.lock_mixed(VRENK_PGRID_LOCK_NONE, static_cast<void *>(yd), static_cast<void *>(a),
                    static_cast<void *>(xd));
    if (int rc = kov_i_spmv_check_args(yd, a, xd)) return rc;
    return KOV_i_matvec_sparse('n', a, xd, yd);
  });
}

}  // extern "C"
