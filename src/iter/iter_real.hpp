// The reals of the solver state in the problem's precision: R is float
// for precision 1 and double for precision 2.
#pragma once

#include <type_traits>

#include "vrenk_iter.h"

namespace kov::iter {

template <class R>
R &as(iter_real &v) {
  if constexpr (std::is_same_v<R, float>)
    return v.r4;
  else
    return v.r8;
}

template <class R>
R as(const iter_real &v) {
  if constexpr (std::is_same_v<R, float>)
    return v.r4;
  else
    return v.r8;
}

}  // namespace kov::iter
