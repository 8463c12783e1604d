// The values an element-wise operation updates in place: a dense array's
// local subgrid, or the stored values of a sparse matrix that this process
// updates (its own entries in the coordinate and compressed-row forms, all
// of its whole copy in the compressed-column form).
#pragma once

#include <cstdint>

#include "sparse_desc.h"
#include "vrenk_locks.h"
#include "vrenk_types.h"

namespace kov::ew {

struct Values {
  void *data = nullptr;
  int64_t n = 0;
};

// The local subgrid; empty off the home process of an array held whole.
Values dense_values(VRENK_descriptor_p d);

// A sparse matrix's values through the attribute queries (each opening
// its own scope and relocking the matrix), the compressed-column form
// from its index record. The variable-block-row form has no way to its
// values here and answers KOV_ERR_NOTSUPPORT.
int sparse_values(void *handle, Values *out);


}  // namespace kov::ew
