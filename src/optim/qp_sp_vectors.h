// The sparse path's element-wise view of its vectors: this process's part
// of a rank-1 array as a typed pointer and length, the whole vector on
// every process, and the dispatch of a step over the path's two element
// types. Internal.
#pragma once

#include <vector>

#include "vrenk_elem_types.hpp"
#include "vrenk_types.h"

namespace kov::qp {

template <class T>
T *part(VRENK_descriptor_p d) {
  return d ? static_cast<T *>(d->local_data_address) : nullptr;
}
inline int part_length(VRENK_descriptor_p d) { return d ? d->subgrid_sizes[0] : 0; }

// The whole of d in global order on every process of its grid (empty for
// a null d).
template <class T>
std::vector<T> whole(VRENK_descriptor_p d);

// Runs f(Elem<T>{}) for x's element type, float or double; 12 for another.
template <class F>
int by_type(VRENK_descriptor_p x, F &&f) {
  return kov::dispatch_type<kov::RealFloatingTypes>(x->type, f);
}

}  // namespace kov::qp
