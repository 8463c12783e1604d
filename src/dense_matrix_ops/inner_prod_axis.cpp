// The per-axis inner products: for every instance of A (every index along
// its axes but a_axis), the inner product of A's vector along a_axis with
// B's along b_axis, added into C's element of that instance.
//
// The addend's copy into C, or C's zeroing, comes first, before the scope
// opens and before any check, so that a refused call leaves C so set. C is
// then seen through a padded alias of A's rank (an axis of extent 1 at
// a_axis), and the alias and B are brought onto A's grid in A's layout
// along the instance axes, B with its vector axis moved to a_axis. The
// array slicer then hands out A's instances, and each runs one PBLAS dot
// product on its slice grid; the process that holds the instance's element
// of C adds the product to it.
#include <vector>

#include "inner_prod_pblas.h"
#include "vrenk_dense_helpers.h"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_relayout.h"
#include "vrenk_safety.h"
#include "vrenk_slicer_loop.hpp"

namespace {

using namespace kov::vec;

bool is_real(int type) { return type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8; }

// Runs every instance this process takes part in; the code of the last.
template <class T>
int run_instances(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int a_axis,
                  int conjugate) {
  kov::InstanceLoop loop(a, 1, &a_axis);
  kov::Slice sa(a), sb(b), sc(c);
  const bool holder = sc.held();
  int rc = 0;
  while (loop.next()) {
    sa.load();
    sb.load();
    sc.load();
    T s{};
    rc = innerprod_kernel(&s, sa.get(), sb.get(), conjugate);
    if (holder) {
      T *e = static_cast<T *>(sc->local_data_address);
      *e = plus(*e, s);
    }
    sc.store();
  }
  return rc;
}

int inner_products(VRENK_descriptor_p dc, VRENK_descriptor_p da, VRENK_descriptor_p db,
                   int a_axis, int b_axis, int conjugate) {
  const int r = da->rank;
  std::vector<int> perm(r);
  VRENK_i_construct_axis_perm(r, a_axis, b_axis, perm.data());
  const bool moved = a_axis != b_axis;
  VRENK_descriptor_p alias = nullptr;
  VRENK_i_create_padded_array_alias(dc, &alias, r, &a_axis);
  int rc = 0;
  {
    // The products go back into C's view only when they were computed.
    kov::Proxy cc(alias, kov::Access::read_write, kov::Proxy::copy), bb(db);
    rc = align_on(da, a_axis, nullptr, true, cc);
    if (!rc) rc = align_on(da, a_axis, moved ? perm.data() : nullptr, false, bb);
    if (!rc) {
      kov::DescLock lock(VRENK_PGRID_LOCK_ALL, alias, cc.get(), bb.get());
      rc = kov::dispatch_type<kov::FloatingTypes>(da->type, [&](auto e) {
        return run_instances<typename decltype(e)::type>(da, bb, cc, a_axis, conjugate);
      });
      cc.write_back();
    }
    cc.discard();
  }
  VRENK_i_free_padded_array_alias(&alias);
  return rc;
}

}  // namespace

extern "C" {

int VRENK_i_gen_inner_product(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                              int a_axis, int b_axis, int conjugate, int overwrite) {
  constexpr kov::Road road{.open = kov::Open::after_lock};
  return kov::entry<road>("KOV_inner_prod", [&](kov::Call &call) -> int {
    VRENK_descriptor_p dc = VRENK_i_translate_to_vrenk_desc(c);
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    VRENK_descriptor_p dd = d ? VRENK_i_translate_to_vrenk_desc(d) : nullptr;
    // C is set before the scope opens; the operands stay locked from here
    // until the report.
    kov::DescLock early;
    if (dd)
      early.take(VRENK_PGRID_LOCK_ALL, dc, da, db, dd);
    else
      early.take(VRENK_PGRID_LOCK_ALL, dc, da, db);
    if (dd) VRENK_i_copy_array(dd, dc);
    if (overwrite) VRENK_i_zero_elements(dc);
    if (dd)
      call.lock(VRENK_PGRID_LOCK_ALL, dc, da, db, dd);
    else
      call.lock(VRENK_PGRID_LOCK_ALL, dc, da, db);
    const int shift = dd ? 1 : 0;
    if (a_axis < 0 || a_axis >= da->rank) return call.arg(KOV_ERR_ARG_AXISNUM, 4 + shift);
    if (b_axis < 0 || b_axis >= db->rank) return call.arg(KOV_ERR_ARG_AXISNUM, 5 + shift);
    if (da->rank != db->rank) return KOV_ERR_ARG_RANK;
    if (db->extents[b_axis] != da->extents[a_axis]) return KOV_ERR_MATCH_EXTENTS;
    if (dc->rank != da->rank - 1) return KOV_ERR_MATCH_RANK;
    if (!VRENK_i_verify_matching_arrays(da, db)) return KOV_ERR_MATCH_DTYPE;
    if (!VRENK_i_same_initial_block_homes(da, db)) return KOV_ERR_MATCH_BLKSTART;
    if (conjugate && is_real(da->type)) return KOV_ERR_CONJG_INVAL;
    // C holds A's type, and B and C one element per instance of A.
    if (!VRENK_i_verify_matching_arrays(da, dc)) return KOV_ERR_MATCH_DTYPE;
    std::vector<int> perm(da->rank);
    VRENK_i_construct_axis_perm(da->rank, a_axis, b_axis, perm.data());
    if (!same_instances(da, a_axis, dc, nullptr) || !same_instances(da, a_axis, db, perm.data()))
      return KOV_ERR_MATCH_EXTENTS;
    VRENK_i_safety_check(dc, 1);
    VRENK_i_safety_check(da, 2);
    VRENK_i_safety_check(db, 3);
    return inner_products(dc, da, db, a_axis, b_axis, conjugate);
  });
}

int KOV_inner_prod(KOV_array_t c, KOV_array_t a, KOV_array_t b, int a_axis, int b_axis) {
  return VRENK_i_gen_inner_product(c, a, b, nullptr, a_axis, b_axis, 0, 0);
}
int KOV_inner_prod_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int a_axis, int b_axis) {
  return VRENK_i_gen_inner_product(c, a, b, nullptr, a_axis, b_axis, 0, 1);
}
int KOV_inner_prod_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d, int a_axis,
                         int b_axis) {
  return VRENK_i_gen_inner_product(c, a, b, d, a_axis, b_axis, 0, 0);
}
int KOV_inner_prod_c1(KOV_array_t c, KOV_array_t a, KOV_array_t b, int a_axis, int b_axis) {
  return VRENK_i_gen_inner_product(c, a, b, nullptr, a_axis, b_axis, 1, 0);
}
int KOV_inner_prod_c1_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int a_axis,
                            int b_axis) {
  return VRENK_i_gen_inner_product(c, a, b, nullptr, a_axis, b_axis, 1, 1);
}
int KOV_inner_prod_c1_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                            int a_axis, int b_axis) {
  return VRENK_i_gen_inner_product(c, a, b, d, a_axis, b_axis, 1, 0);
}

}  // extern "C"
