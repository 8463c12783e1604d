// Fortran-callable twins of the array, grid, attribute and ScaLAPACK-bridge
// entries. Array and grid arguments are the addresses of the caller's
// handle variables, which handle translation follows once; addresses of
// storage arrive as address-sized integers.
#include <cstdint>
#include <cstring>

#include "vrenk_desc.h"
#include "vrenk_query.h"

namespace {
// These wrappers take each argument by address, read the scalars, cast integer codes to the C
// enums and pass arrays on in place. The C entry's code is stored through the last argument, which
// must be a valid address because it is written unconditionally. The define pair instead gives
// back the handle as the function result, and the undefine pair gives back nothing. `as_address`
// turns an address-sized integer into a pointer; a null argument gives a null pointer, as does an
// integer of 0 on the usual platforms.
void *as_address(const intptr_t *a) { return a ? reinterpret_cast<void *>(*a) : nullptr; }
}  // namespace

extern "C" {

KOV_API void kov_declare_(KOV_array_t *a, int *rank, int *extents, int *type, int *axis_is_local,
                          int *kind, int *ierr) {
  *ierr = KOV_declare(a, *rank, extents, static_cast<KOV_data_type>(*type), axis_is_local,
                      static_cast<KOV_alloc_type>(*kind));
}

// `address` is read only when `kind` is KOV_DONOT_ALLOCATE; for the other kinds its content does
// not matter and null is passed on. An absent grid argument and a grid variable holding 0 both
// reach the C entry as a null grid.
KOV_API void kov_declare_detailed_(KOV_array_t *a, intptr_t *address, int *rank, int *extents,
                                   int *type, int *blocks, int *starts, int *axis_is_local,
                                   KOV_pgrid_t *grid, int *kind, int *ierr) {
  *ierr = KOV_declare_detailed(a, *kind == KOV_DONOT_ALLOCATE ? as_address(address) : nullptr,
                               *rank, extents, static_cast<KOV_data_type>(*type), blocks, starts,
                               axis_is_local, grid && *grid ? *grid : nullptr,
                               static_cast<KOV_alloc_type>(*kind));
}

KOV_API void vrenk_declare_detailed_(KOV_array_t *a, int *rank, int *extents, int *type,
                                     int *axis_is_local, int *blocks, int *ierr) {
  *ierr = VRENK_declare_detailed(a, *rank, extents, *type, axis_is_local, blocks);
}

KOV_API void vrenk_declare_local_(KOV_array_t *a, int *rank, int *extents, int *type, int *owner,
                                  int *ierr) {
  *ierr = VRENK_declare_local(a, *rank, extents, *type, *owner);
}

// Here `data` is the storage itself, passed by reference, and not an integer that holds an address
// as in kov_declare_detailed_.
KOV_API void vrenk_attach_desc_to_local_(KOV_array_t *a, int *rank, int *extents, int *type,
                                         int *owner, void *data, int *ierr) {
  *ierr = VRENK_i_attach_desc_to_local(a, *rank, extents, *type, *owner, data, 0);
}

KOV_API void vrenk_detach_desc_from_local_(KOV_array_t *a, int *ierr) {
  *ierr = VRENK_detach_desc_from_local(a);
}

KOV_API void kov_free_(KOV_array_t *a, int *ierr) { *ierr = VRENK_free(a); }

KOV_API void kov_zero_elements_(KOV_array_t *a, int *ierr) { *ierr = VRENK_zero_elements(a); }

KOV_API void kov_set_process_grid_(KOV_pgrid_t *grid, int *rank, int *major, int *extents,
                                   int *nprocs, int *procs, int *ierr) {
  *ierr = KOV_set_process_grid(grid, *rank, *major, extents, *nprocs, procs);
}

KOV_API void kov_free_process_grid_(KOV_pgrid_t *grid, int *ierr) {
  *ierr = KOV_free_process_grid(grid);
}

// Axes count from 1. The ScaLAPACK-layout record arrives as its nine
// integers in value.
KOV_API void kov_get_attribute_(KOV_array_t *a, int *kind, int *axis, void *value, int *ierr) {
  if (*kind == KOV_SCALAPACK_DESC) {
    // For this kind the query yields a pointer to the record, so a local pointer receives it;
    // stored straight into `value`, it would leave an address in the caller's integers.
    void *record = nullptr;
    *ierr = KOV_get_attribute(a, KOV_SCALAPACK_DESC, *axis - 1, &record);
    // Success with no record attached leaves `value` as it was while `ierr` is 0, so a caller that
    // must tell the cases apart should preset the array.
    if (*ierr == 0 && record && value) std::memcpy(value, record, 9 * sizeof(int));
    return;
  }
  *ierr = KOV_get_attribute(a, static_cast<KOV_attr_type>(*kind), *axis - 1, value);
}

KOV_API void kov_to_scalapack_desc_(KOV_array_t *a, int *desc, int *type, intptr_t *address,
                                    int *ierr) {
  // The address is stored whatever the code is, so starting from null makes the caller read 0 when
  // the call does not set it.
  void *local = nullptr;
  *ierr = KOV_to_ScaLAPACK_desc(*a, desc, type, &local);
  if (address) *address = reinterpret_cast<intptr_t>(local);
}

KOV_API void kov_from_scalapack_desc_(KOV_array_t *a, int *desc, int *type, intptr_t *address,
                                      int *ierr) {
  *ierr = KOV_from_ScaLAPACK_desc(a, desc, *type, as_address(address));
}

// There is no status argument. The result is a pointer-sized handle, so the calling side must
// declare the function with an address-sized integer result.
KOV_API KOV_array_t kov_definearray_(intptr_t *address, int *rank, int *type, int *extents,
                                     int *blocks, int *starts, int *grid_extents) {
  return KOV_DefineArray(as_address(address), *rank, *type, extents, blocks, starts, grid_extents);
}

KOV_API KOV_array_t definearray_(intptr_t *address, int *rank, int *type, int *extents,
                                 int *blocks, int *starts, int *grid_extents) {
  return kov_definearray_(address, rank, type, extents, blocks, starts, grid_extents);
}

KOV_API void kov_undefinearray_(KOV_array_t *a) {
  // The handle itself goes on, not the address of its variable as in kov_free_; a null argument is
  // ignored.
  if (a) UnDefineArray(*a);
}

KOV_API void undefinearray_(KOV_array_t *a) { kov_undefinearray_(a); }

}  // extern "C"
