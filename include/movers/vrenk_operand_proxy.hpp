// The operand proxy: an operand brought into the layout a kernel needs,
// for the length of a scope.
//
// A kernel that needs its operand in another layout (other blocks, other
// grid, axes in another order, storage by columns) works in a stand-in: the
// operand itself where it already fits, else a copy. The proxy holds that
// stand-in; when it goes out of scope it copies what was written back into
// the operand (modes write and read_write), releases the stand-in's lock if
// it took one, and frees the copy. A proxy of mode read copies nothing
// back; one of mode write need not be filled (fill() tells a re-layout
// whether to copy the operand in).
//
// The stand-in is made by whoever knows the layout: a re-layout writes it
// and its axis map through out() and map(), a re-block hands it over with
// hold(), and the column-major twin is made by the proxy itself. The axis
// map is optional: stand-in axis k is the operand's axis map()[k], and the
// copy back goes through it; without one the copy keeps the axes.
//
// write_back() copies back at once and release() also frees the copy at
// once, where a call orders them before other work; discard() drops what
// was written (a call refused after the kernel ran leaves the operand as
// it was). Internal to the library; descriptors are translated and locked
// by the caller.
#pragma once

#include "vrenk_locks.h"
#include "vrenk_types.h"

namespace kov {

enum class Access { read, write, read_write };

// Marks the proxy that stands for an operand stored by columns.
struct ByColumns {};
inline constexpr ByColumns by_columns{};

class Proxy {
 public:
  // How a copy goes back into the operand; map is null where the proxy
  // has no axis map. Returns the copy's code.
  using Back = int (*)(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *map);

  // Through the redistribution (VRENK_i_new_send), along the axis map.
  static int send(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *map);
  // Through the array copy (VRENK_i_copy_array); the map is not used.
  static int copy(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *map);
  // This process's elements only, from one storage order into the other.
  static int local(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *map);

  // The operand itself until a stand-in is made.
  explicit Proxy(VRENK_descriptor_p operand, Access mode = Access::read, Back back = send);
  // The operand where it is stored by columns, else a column-major twin
  // of it, filled unless the mode is write; its elements go back locally.
  Proxy(ByColumns, VRENK_descriptor_p operand, Access mode);
  ~Proxy();
  Proxy(const Proxy &) = delete;
  Proxy &operator=(const Proxy &) = delete;

  // Where a re-layout writes the stand-in (left at the operand when it
  // fits) and its axis map.
  VRENK_descriptor_p *out() { return &d_; }
  int *map() {
    mapped_ = true;
    return map_;
  }
  // The copy flag of a re-layout: whether the operand's elements go in.
  int fill() const { return mode_ != Access::write; }

  // Takes a stand-in made elsewhere: a copy when it is not the operand
  // (null stands for the operand). With lock_level >= 0 the copy is locked
  // for the thread at that level while it is held.
  void hold(VRENK_descriptor_p stand_in, int lock_level = -1);
  // Sets the axis map to exchange the stand-in's axes 0 and 1.
  void exchange_axes01();
  void set_back(Back back) { back_ = back; }

  VRENK_descriptor_p get() const { return d_; }
  // The stand-in wherever a descriptor is asked for, so that a kernel's
  // code reads as it did on the operand.
  operator VRENK_descriptor_p() const { return d_; }
  VRENK_descriptor_p operator->() const { return d_; }
  VRENK_descriptor_p operand() const { return a_; }
  bool copied() const { return d_ && d_ != a_; }

  // Copies back now, once; later calls and the scope's end copy nothing.
  // Returns the copy's code (0 when there is nothing to copy).
  int write_back();
  // What was written stays in the copy, which is freed unseen.
  void discard() { done_ = true; }
  // Copies back (unless done or discarded) and frees the copy now; the
  // proxy stands for the operand itself afterwards.
  void release();
  // Hands the copy over to the caller, who frees it (null when the proxy
  // holds none); nothing goes back.
  VRENK_descriptor_p take();

 private:
  VRENK_descriptor_p a_, d_;
  Access mode_;
  Back back_;
  bool mapped_ = false, done_ = false;
  int map_[VRENK_MAX_RANK] = {};
  DescLock lock_;
};

}  // namespace kov
