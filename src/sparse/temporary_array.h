// A dense array that a sparse routine may have made for its own use (an
// aligned copy of a caller's vector): freed at the end of its scope when
// it was made here, never when it is the caller's own.
#pragma once

#include "vrenk_desc.h"
#include "vrenk_types.h"

namespace kov::sparse {

struct Temporary {
  KOV_array_t handle = nullptr;
  bool owned = false;
  ~Temporary() {
    if (owned && handle) VRENK_free(&handle);
  }
  VRENK_descriptor_p desc() const { return static_cast<VRENK_descriptor_p>(handle); }
};

}  // namespace kov::sparse
