// Storage of the sparse records: C arrays from the heap, sized with
// overflow checks, owned by the records that hold them (released with
// std::free) or, for scratch, by a scope.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "vrenk_checked.h"
#include "vrenk_errors.h"

namespace kov::sparse {

// count elements of bytes bytes each; an empty array is still a valid
// pointer. A size that does not fit, or an exhausted heap, is the
// out-of-memory report, which ends the thread.
inline void *take_bytes(int64_t count, int64_t bytes) {
  int64_t total = 0;
  if (count < 0 || !kov::mul<int64_t>(count, bytes, &total)) KOV_i_error_malloc();
  void *p = std::malloc(total > 0 ? static_cast<std::size_t>(total) : 1);
  if (!p) KOV_i_error_malloc();
  return p;
}

template <class T>
T *take(int64_t count) {
  return static_cast<T *>(take_bytes(count, sizeof(T)));
}

// A copy of count ints.
inline int32_t *copy_ints(const int32_t *from, int64_t count) {
  auto *p = take<int32_t>(count);
  if (count > 0) std::memcpy(p, from, static_cast<std::size_t>(count) * sizeof(int32_t));
  return p;
}

struct FreeDeleter {
  void operator()(void *p) const { std::free(p); }
};
// Scratch memory freed when its scope ends.
template <class T>
using Scratch = std::unique_ptr<T, FreeDeleter>;

template <class T>
Scratch<T> scratch(int64_t count) {
  return Scratch<T>(take<T>(count));
}
inline Scratch<unsigned char> scratch_bytes(int64_t count, int64_t bytes) {
  return Scratch<unsigned char>(static_cast<unsigned char *>(take_bytes(count, bytes)));
}

}  // namespace kov::sparse
