// The global inner products: one scalar from two whole distributed vectors,
// in the caller's memory on every process.
//
// The driver translates and locks A and B before its scope opens, checks
// them, brings B onto A's process grid when it lies elsewhere, sets the
// result from the addend or to zero as the form asks, and runs the typed
// kernel, which adds the dot product to the result.
#include "inner_prod_pblas.h"
#include "vrenk_dense_util.hpp"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_relayout.h"
#include "vrenk_safety.h"

namespace {

bool is_real(int type) { return type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8; }

}  // namespace

extern "C" {

int VRENK_i_gbl_gen_inner_product(void *result, KOV_array_t a, KOV_array_t b, void *addend,
                                  int conjugate, int overwrite) {
  constexpr kov::Road road{.open = kov::Open::after_lock};
  return kov::entry<road>("KOV_gbl_inner_prod", [&](kov::Call &call) -> int {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    call.lock(VRENK_PGRID_LOCK_ALL, da, db);
    if (da->rank != db->rank) return KOV_ERR_MATCH_RANK;
    if (da->extents[0] != db->extents[0]) return KOV_ERR_MATCH_EXTENTS;
    if (!VRENK_i_verify_matching_arrays(da, db)) return KOV_ERR_MATCH_DTYPE;
    if (!VRENK_i_same_initial_block_homes(da, db)) return KOV_ERR_MATCH_BLKSTART;
    if (conjugate && is_real(da->type)) return KOV_ERR_CONJG_INVAL;
    // The vectors' distributed-matrix descriptors describe one axis only
    // for arrays of rank 1.
    if (da->rank != 1) return KOV_ERR_ARG_RANK;
    VRENK_i_safety_check(da, 2);
    VRENK_i_safety_check(db, 3);
    kov::Proxy bb(db);
    if (int rc = kov::dense::onto_grid_of(da, bb)) return rc;
    kov::DescLock lock(VRENK_PGRID_LOCK_ALL, bb.get());
    const int rc = kov::dispatch_type<kov::FloatingTypes>(da->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *r = static_cast<T *>(result);
      if (addend) *r = *static_cast<const T *>(addend);
      if (overwrite) *r = T{};
      return kov::vec::innerprod_kernel(r, da, bb.get(), conjugate);
    });
    lock.release();
    return rc;
  });
}

int KOV_gbl_inner_prod(void *result, KOV_array_t a, KOV_array_t b) {
  return VRENK_i_gbl_gen_inner_product(result, a, b, nullptr, 0, 0);
}
int KOV_gbl_inner_prod_noadd(void *result, KOV_array_t a, KOV_array_t b) {
  return VRENK_i_gbl_gen_inner_product(result, a, b, nullptr, 0, 1);
}
int KOV_gbl_inner_prod_addto(void *result, KOV_array_t a, KOV_array_t b, void *addend) {
  return VRENK_i_gbl_gen_inner_product(result, a, b, addend, 0, 0);
}
int KOV_gbl_inner_prod_c1(void *result, KOV_array_t a, KOV_array_t b) {
  return VRENK_i_gbl_gen_inner_product(result, a, b, nullptr, 1, 0);
}
int KOV_gbl_inner_prod_c1_noadd(void *result, KOV_array_t a, KOV_array_t b) {
  return VRENK_i_gbl_gen_inner_product(result, a, b, nullptr, 1, 1);
}
int KOV_gbl_inner_prod_c1_addto(void *result, KOV_array_t a, KOV_array_t b, void *addend) {
  return VRENK_i_gbl_gen_inner_product(result, a, b, addend, 1, 0);
}

}  // extern "C"
