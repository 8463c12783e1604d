// The array slicer's loop as objects: the slicing over an array's data
// axes for the lifetime of an InstanceLoop, and each sliced array as a
// Slice made once for the loop. A kernel over every instance reads
//
//   kov::InstanceLoop loop(a, 2, axes);
//   kov::Slice as(a), bs(b);
//   while (loop.next()) {
//     as.load();
//     bs.load();
//     kernel(as.get(), bs.get());
//     bs.store();
//   }
//
// and the slices are freed, then the slicing ended, when the scope closes
// (on every way out). Collective as the slicer's routines are; one loop
// per thread at a time. Internal to the library.
#pragma once

#include "vrenk_types.h"

namespace kov {

// The array slicer over a's nd data axes (increasing) for the lifetime of
// the object.
class InstanceLoop {
 public:
  InstanceLoop(VRENK_descriptor_p a, int nd, const int *data_axes);
  ~InstanceLoop();
  InstanceLoop(const InstanceLoop &) = delete;
  InstanceLoop &operator=(const InstanceLoop &) = delete;
  // Moves to the next instance this process takes part in; false after
  // the last.
  bool next();
};

// One array's slice for the current instance, made once per loop; a null
// array has none (get() is null, load and store do nothing).
class Slice {
 public:
  explicit Slice(VRENK_descriptor_p array);
  ~Slice();
  Slice(const Slice &) = delete;
  Slice &operator=(const Slice &) = delete;
  VRENK_descriptor_p get() const { return slice_; }
  VRENK_descriptor_p operator->() const { return slice_; }
  // Whether this process holds elements of the slice: a local extent of at
  // least 1 on every axis.
  bool held() const;
  void load();   // the current instance into the slice
  void store();  // the slice into the current instance

 private:
  VRENK_descriptor_p array_, slice_ = nullptr;
};

}  // namespace kov
