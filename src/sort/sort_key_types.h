// The key types of the rank and heap families, X(suffix, C type): the
// suffix the members' names carry.
#pragma once

#include <cstdint>

#define KOV_SORT_KEY_TYPES(X) \
  X(i4, int32_t)              \
  X(i8, int64_t)              \
  X(r4, float)                \
  X(r8, double)
