// What the debugger's entries ask of an array: rank, extents, element size
// and type, and its debugger type code.
#include "vrenk_handles.h"
#include "vrenk_trell.h"
#include "vrenk_types.h"

namespace {

VRENK_descriptor_p desc(KOV_array_t a) { return VRENK_i_translate_to_vrenk_desc(a); }

}  // namespace

extern "C" {

int kov_i_get_rank(KOV_array_t a) { return desc(a)->rank; }

int kov_i_get_ub(KOV_array_t a, int axis) {
  VRENK_descriptor_p d = desc(a);
  return axis >= 0 && axis < d->rank ? d->extents[axis] : -1;
}

int kov_i_get_lb(KOV_array_t a, int axis) {
  if (!a) return -1;
  return axis >= 0 && axis < desc(a)->rank ? 0 : -1;
}

int kov_i_get_size(KOV_array_t a) { return desc(a)->size; }

int kov_i_get_type(KOV_array_t a) { return desc(a)->type; }

// An 8-byte integer has no code of its own: it is shown as an integer, and
// the element size of 8 tells the two widths apart. Showing it as a double
// would turn every value into a meaningless bit pattern.
int kov_i_get_debug_type(KOV_array_t a) {
  switch (desc(a)->type) {
    case KOV_TYPE_INT4: return 1;
    case KOV_TYPE_INT8: return 1;
    case KOV_TYPE_REAL4: return 2;
    case KOV_TYPE_REAL8: return 3;
    case KOV_TYPE_CMPX8: return 4;
    case KOV_TYPE_CMPX16: return 5;
    default: return 6;
  }
}

int kov_i_get_addr(KOV_array_t a, void **out) {
  *out = desc(a)->local_data_address;
  return 1;
}

int kov_i_describe(KOV_array_t a) {
  KOV_describe(a, 0);
  return desc(a)->size;
}

int kov_i_replicated_2_global(void) { return 0; }

}  // extern "C"
