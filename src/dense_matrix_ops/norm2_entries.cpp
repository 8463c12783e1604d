// The 2-norms: of a whole distributed vector into a scalar on every
// process, and per instance along one axis of an array into an array of
// one rank less. The PBLAS norm routines scale as they sum, so values near
// the overflow and underflow thresholds give their norm, never infinity or
// zero.
//
// The per-axis form sees R through a padded alias of A's rank (an axis of
// extent 1 at `axis`), brought onto A's grid in A's layout along the
// instance axes; the array slicer hands out A's instances, each normed on
// its slice grid, and the process holding the instance's element of R
// stores the norm there (it overwrites, never adds).
#include "inner_prod_pblas.h"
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

// The type code of the real type of a floating type's precision.
int norm_type(int type) {
  return type == KOV_TYPE_REAL4 || type == KOV_TYPE_CMPX8 ? KOV_TYPE_REAL4 : KOV_TYPE_REAL8;
}

bool is_floating(int type) {
  return type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8 || type == KOV_TYPE_CMPX8 ||
         type == KOV_TYPE_CMPX16;
}

template <class T>
int run_instances(VRENK_descriptor_p a, VRENK_descriptor_p r, int axis) {
  using R = kov::real_t<T>;
  kov::InstanceLoop loop(a, 1, &axis);
  kov::Slice sa(a), sr(r);
  const bool holder = sr.held();
  int rc = 0;
  while (loop.next()) {
    sa.load();
    sr.load();
    R s = 0;
    rc = norm_kernel<T>(&s, sa.get());
    if (holder) *static_cast<R *>(sr->local_data_address) = s;
    sr.store();
  }
  return rc;
}

int norms(VRENK_descriptor_p dr, VRENK_descriptor_p da, int axis) {
  VRENK_descriptor_p alias = nullptr;
  VRENK_i_create_padded_array_alias(dr, &alias, da->rank, &axis);
  int rc = 0;
  {
    // The norms go back into R's view only when they were computed.
    kov::Proxy rr(alias, kov::Access::read_write, kov::Proxy::copy);
    rc = align_on(da, axis, nullptr, true, rr);
    if (!rc) {
      kov::DescLock lock(VRENK_PGRID_LOCK_ALL, alias, rr.get());
      rc = kov::dispatch_type<kov::FloatingTypes>(da->type, [&](auto e) {
        return run_instances<typename decltype(e)::type>(da, rr, axis);
      });
      rr.write_back();
    }
    rr.discard();
  }
  VRENK_i_free_padded_array_alias(&alias);
  return rc;
}

}  // namespace

extern "C" {

int KOV_gbl_2_norm(void *result, KOV_array_t a) {
  constexpr kov::Road road{.open = kov::Open::after_lock};
  return kov::entry<road>("KOV_gbl_2_norm", [&](kov::Call &call) -> int {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_ALL, da);
    // Only a vector's distributed-matrix descriptor describes the whole
    // array as one axis.
    if (da->rank != 1) return KOV_ERR_ARG_RANK;
    VRENK_i_safety_check(da, 2);
    return kov::dispatch_type<kov::FloatingTypes>(da->type, [&](auto e) {
      using T = typename decltype(e)::type;
      return norm_kernel<T>(static_cast<kov::real_t<T> *>(result), da);
    });
  });
}

int KOV_2_norm(KOV_array_t r, KOV_array_t a, int axis) {
  constexpr kov::Road road{.open = kov::Open::after_lock};
  return kov::entry<road>("KOV_2_norm", [&](kov::Call &call) -> int {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p dr = VRENK_i_translate_to_vrenk_desc(r);
    call.lock(VRENK_PGRID_LOCK_ALL, da, dr);
    if (da->rank < 2) return KOV_ERR_ARG_RANK;
    if (dr->rank != da->rank - 1) return KOV_ERR_MATCH_RANK;
    if (axis < 0 || axis >= da->rank) return KOV_ERR_ARG_AXISNUM;
    // R holds the norms in the real type of A's precision, one per instance.
    if (is_floating(da->type) && dr->type != norm_type(da->type)) return KOV_ERR_MATCH_DTYPE;
    if (!same_instances(da, axis, dr, nullptr)) return KOV_ERR_MATCH_EXTENTS;
    VRENK_i_safety_check(da, 2);
    return norms(dr, da, axis);
  });
}

}  // extern "C"
