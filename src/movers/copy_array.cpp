// The public array copy and the dispatcher behind it: the kernel family is
// chosen by where the two arrays live, the member by the element type.
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"
#include "vrenk_safety.h"

namespace {

using Kernel = void (*)(VRENK_descriptor_p, VRENK_descriptor_p);

struct Family {
  Kernel local_to_local, local_to_global, global_to_local, global_to_global;
};

// The kernels of each element type with typed families; integer8 elements
// move with the double kernels, both being 8-byte elements whose bits pass
// unchanged.
template <class T>
constexpr Family family{};
#define VRENK_FAMILY(L, suffix, T)                                                              \
  template <>                                                                                   \
  constexpr Family family<T>{VRENK_i_local_to_local_##suffix, VRENK_i_local_to_global_##suffix, \
                             VRENK_i_global_to_local_##suffix, VRENK_i_global_to_global_##suffix};
KOV_FAMILY_TYPES(VRENK_FAMILY)
#undef VRENK_FAMILY
template <>
constexpr Family family<int64_t> = family<double>;

// The one place a type code picks its kernels; null for a type without them.
const Family *family_of(int type) {
  const Family *k = nullptr;
  kov::dispatch_type(type, [&](auto e) { k = &family<typename decltype(e)::type>; });
  return k;
}

}  // namespace

extern "C" {

int VRENK_i_copy_array(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (a == b) return 0;
  if (a->rank != b->rank) return KOV_ERR_MATCH_RANK;
  for (int i = 0; i < a->rank; ++i)
    if (a->extents[i] != b->extents[i]) return KOV_ERR_MATCH_EXTENTS;
  if (!VRENK_i_verify_matching_arrays(a, b)) return KOV_ERR_MATCH_DTYPE;
  if (a->procgrid_descriptor->rank != b->procgrid_descriptor->rank) return KOV_ERR_MATCH_RANK;
  // The kernels trust every layout field they walk.
  KOV_CALL(validate_vrenk_array(a));
  KOV_CALL(validate_vrenk_array(b));
  const Family *k = family_of(a->type);
  if (!k) return KOV_ERR_ARG_DTYPE;
  const bool a_local = VRENK_i_e_islocal(a), b_local = VRENK_i_e_islocal(b);
  Kernel run = a_local ? (b_local ? k->local_to_local : k->local_to_global)
                       : (b_local ? k->global_to_local : k->global_to_global);
  run(a, b);
  return 0;
}

void VRENK_redist(VRENK_descriptor_p src, VRENK_descriptor_p dst, int *code) {
  *code = VRENK_i_new_send(src, dst, nullptr);
}

// Translated and locked before the scope opens; unlocked before the report,
// which names the routine while its scope is still open.
int KOV_copy_array(KOV_array_t a, KOV_array_t b) {
  return kov::entry<kov::Road{.open = kov::Open::after_lock}>("KOV_copy_array", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    call.lock(VRENK_PGRID_LOCK_NOBLACS, da, db);
    VRENK_i_safety_check(da, 1);
    return VRENK_i_copy_array(da, db);
  });
}

}  // extern "C"
