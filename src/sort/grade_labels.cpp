// Grade labels: before a grade sorts anything, every local element of A
// is labelled with its own global coordinates (1-based), c = rank(A)
// integers per element in A's local column-major order, written into the
// local entries of G's working layout, whose columns pair with A's local
// elements one for one. The labels then travel with the keys.
#include <vector>

#include "psort_types.hpp"
#include "vrenk_index.h"
#include "vrenk_psort.h"

using kov::sort::local_count;

int32_t *self_coord(int32_t *entry, const int *vector) {
  *entry = vector[vector[0] + 1] + 1;
  return entry;
}

int32_t *self_coord1(int32_t *entry, const int *vector) {
  *entry = vector[0] + 1;
  return entry;
}

extern "C" int init_g_new(VRENK_descriptor_p g, VRENK_descriptor_p a) {
  const int c = a->rank;
  const int64_t count = local_count(a);
  auto *out = static_cast<int32_t *>(g->local_data_address);
  if (count == 0 || !out) return 0;
  // The global index of every local index, axis by axis.
  std::vector<std::vector<int>> global(c);
  for (int k = 0; k < c; ++k) {
    global[k].resize(a->subgrid_sizes[k]);
    const bool whole = a->distrib == 0 || a->axis_is_local[k] || k >= a->procgrid_descriptor->rank;
    for (int l = 0; l < a->subgrid_sizes[k]; ++l) {
      if (whole)
        global[k][l] = l;
      else
        VRENK_indxl2g(a, l, k, &global[k][l]);
    }
  }
  // The coordinate vector of the label writers: the coordinate number,
  // then the element's global index along each axis.
  std::vector<int> vector(static_cast<size_t>(c) + 1, 0), local(c, 0);
  for (int k = 0; k < c; ++k) vector[k + 1] = global[k][0];
  for (int64_t e = 0; e < count; ++e) {
    int32_t *entry = out + e * c;
    if (c == 1) {
      int one = vector[1];
      self_coord1(entry, &one);
    } else {
      for (int j = 0; j < c; ++j) {
        vector[0] = j;
        self_coord(entry + j, vector.data());
      }
    }
    // The next local element in column-major order.
    for (int k = 0; k < c; ++k) {
      if (++local[k] < a->subgrid_sizes[k]) {
        vector[k + 1] = global[k][local[k]];
        break;
      }
      local[k] = 0;
      vector[k + 1] = global[k][0];
    }
  }
  return 0;
}
