// The public declaration and release of dense arrays.
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_handles.h"

extern "C" {

// Wraps the internal declaration and release of dense arrays in the common entry guard. A
// declaration builds its handle in a local variable and stores it once the guarded call returns,
// and an address is passed on only for KOV_DONOT_ALLOCATE. Release first translates the handle and
// accepts nothing but a dense array.
int KOV_declare_detailed(KOV_array_t *a, void *address, int rank, int *extents,
                         KOV_data_type type, int *blocks, int *starts, KOV_boolean_t *axis_is_local,
                         KOV_pgrid_t grid, KOV_alloc_type kind) {
  if (!a) return KOV_ERR_ARG_NULL;
  // The core reports what it must itself; its argument codes are returned
  // quietly.
  constexpr kov::Road road{.start = kov::Start::when_down, .report = kov::Report::none};
  KOV_array_t handle = nullptr;
  int rc = kov::entry<road>("KOV_declare_detailed", [&] {
    return KOV_i_declare_detailed(&handle, kind == KOV_DONOT_ALLOCATE ? address : nullptr, rank,
                                  extents, type, blocks, starts, axis_is_local, grid, kind);
  });
  *a = handle;
  return rc;
}

int KOV_declare(KOV_array_t *a, int rank, int *extents, KOV_data_type type,
                KOV_boolean_t *axis_is_local, KOV_alloc_type kind) {
  // This form takes no address, so a kind that expects the caller's storage cannot be met.
  if (kind == KOV_DONOT_ALLOCATE) return KOV_ERR_ARG_ALLOCTYPE;
  return KOV_declare_detailed(a, nullptr, rank, extents, type, nullptr, nullptr, axis_is_local,
                              nullptr, kind);
}

int KOV_free(KOV_array_t *a) {
  return kov::entry("KOV_free", [&]() -> int {
    if (!a || !*a) return KOV_ERR_ARG_NULL;
    void *record = nullptr;
    if (KOV_i_translate_desc(a, &record) != KOV_DESC_KIND_DENSE) return KOV_ERR_ARG_ARRAY;
    KOV_array_t d = record;
    // VRENK_free clears only the local copy d, so the caller's handle is cleared separately
    // afterwards.
    KOV_CALL(VRENK_free(&d));
    *a = nullptr;
    return 0;
  });
}

int KOV_zero_elements(KOV_array_t a) { return VRENK_zero_elements(a); }

}  // extern "C"
