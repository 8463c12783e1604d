// Fortran-callable twins of single-element access: coordinates count from
// 1 and are passed on less 1; process numbers are world ranks from 0 in
// both interfaces. The handle argument is the address of the caller's
// handle variable, which handle translation follows once.
#include <kov/kov-c.h>

#include "vrenk_handles.h"

namespace {

// The caller's coordinates less 1, as many as the array has axes.
struct Coords {
  Coords(KOV_array_t *a, const int *from) {
    const int rank = VRENK_i_translate_to_vrenk_desc(a)->rank;
    for (int i = 0; i < rank && i < VRENK_MAX_RANK; ++i) c[i] = from[i] - 1;
  }
  int c[VRENK_MAX_RANK] = {};
};

}  // namespace

extern "C" {

KOV_API void kov_set_array_element_(KOV_array_t *a, int *coordinates, void *value, int *ierr) {
  *ierr = KOV_set_array_element(a, Coords(a, coordinates).c, value);
}

KOV_API void kov_set_array_element_on_proc_(KOV_array_t *a, int *coordinates, void *value,
                                            int *proc, int *ierr) {
  *ierr = KOV_set_array_element_on_proc(a, Coords(a, coordinates).c, value, *proc);
}

KOV_API void kov_get_array_element_(KOV_array_t *a, int *coordinates, void *value, int *ierr) {
  *ierr = KOV_get_array_element(a, Coords(a, coordinates).c, value);
}

KOV_API void kov_get_array_element_on_proc_(KOV_array_t *a, int *coordinates, void *value,
                                            int *proc, int *ierr) {
  *ierr = KOV_get_array_element_on_proc(a, Coords(a, coordinates).c, value, *proc);
}

}  // extern "C"
