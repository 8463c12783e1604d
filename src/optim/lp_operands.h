// The dense operands of the linear-programming solver whole on process 0:
// read as doubles (or 4-byte integers) from any layout and element type,
// and a result written back into the caller's array. Internal.
#pragma once

#include <vector>

#include "vrenk_types.h"

namespace kov::lp {

// A double working form of a in a's layout: a itself when it holds
// doubles, else a new array that the record frees.
struct Doubles {
  KOV_array_t made = nullptr;
  VRENK_descriptor_p d = nullptr;
  int rc = 0;
  explicit Doubles(VRENK_descriptor_p a);
  ~Doubles();
  Doubles(const Doubles &) = delete;
  Doubles &operator=(const Doubles &) = delete;
};

// *out (process 0; empty elsewhere) := the elements of the dense rank-1
// array a converted to double. Collective. The code of the copy.
int read_whole(VRENK_descriptor_p a, std::vector<double> *out);
// The same for an array of 4-byte integers.
int read_whole(VRENK_descriptor_p a, std::vector<int> *out);
// a := the n doubles process 0 gives, converted to a's element type.
int write_whole(const std::vector<double> &from, VRENK_descriptor_p a);

}  // namespace kov::lp
