// The complex FFT setups and the drivers that run them.
//
// A setup holds what depends only on an array's shape, type and layout:
// one table of the platform FFT per transformed length, the twiddles of the
// parallel one-axis transform and, where a path needs one, a work array.
// Every setup lives on the one setup registry (kov::Setups) under an id
// agreed by every process of the calling thread's world, 1, 2, 3, ... and
// never reused; it also records what it was made for (kov::SetupShape), and
// a transform given another array is refused.
//
// Three kinds:
//   one_process  the array lies on one process (any rank): one table per
//                axis, on the home process only
//   parallel_1d  a distributed rank-1 array: tables for the two lengths f
//                and e of the six-step split N = e f, the twiddles, and a
//                work vector of N elements in the block layout
//   multi_axis   a distributed array of rank 2 or more: one table per axis
//                on every process, and a work array when a slab layout
//                applies
//
// A table for length n is 4n + 128 elements of the array's type: elements
// 0 .. n-1 are the scratch line the axis kernels gather strided lines
// into, the platform's table starts at element n.
//
// Internal to the library (C++ linkage, nothing exported).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vrenk_setups.hpp"
#include "vrenk_types.h"

namespace kov::fft {

enum class SetupKind { one_process, parallel_1d, multi_axis };

// One transformed length: the axis extent, the array's local data address
// when the setup was made (one-process kind, home process), the table.
struct fft_axis_table {
  int32_t length = 0;
  void *data = nullptr;
  void *table = nullptr;
};

// A setup record; it owns its tables, twiddles and work array and frees
// them when the last lease on it goes.
struct fft_setup_node {
  int setup_id = 0;  // set by the registry
  SetupKind kind = SetupKind::one_process;
  int32_t type = 0;       // KOV_TYPE_CMPX8 or KOV_TYPE_CMPX16
  int32_t elem_size = 0;  // 8 or 16
  std::vector<fft_axis_table> tables;
  void *twiddles = nullptr;          // parallel_1d: N / P elements of type
  VRENK_descriptor_p work = nullptr;  // owned, or null
  SetupShape made;                    // what the setup was made for

  int32_t ntables() const { return static_cast<int32_t>(tables.size()); }
  // The table of axis (or split length) k, or null.
  void *table(int k) const {
    return k >= 0 && k < ntables() ? tables[k].table : nullptr;
  }

  fft_setup_node() = default;
  ~fft_setup_node();
  fft_setup_node(const fft_setup_node &) = delete;
  fft_setup_node &operator=(const fft_setup_node &) = delete;
};

using SetupList = Setups<fft_setup_node>;
using Lease = SetupList::Lease;

// The record with that id, or null.
Lease locate_setup(int id);

// How many setups the list holds (0 when it is empty).
std::size_t setup_count();

// The builders: each makes a record for a (translated, validated, complex)
// and registers it; the new id, or -1 when its work array could not be
// declared (on every process alike). Collective over the calling thread's
// world. No mutex is held across their collective work.
int VRENK_i_local_fft_setup(VRENK_descriptor_p a);
int VRENK_i_fft_setup_1d(VRENK_descriptor_p a);
int VRENK_i_fft_setup_23d(VRENK_descriptor_p a);

// Registers a built record, or answers -1 and drops it when declare_rc,
// its work array's declaration code, is not 0 on some process of the
// calling thread's world. Collective over that world.
int register_setup(std::shared_ptr<fft_setup_node> r, int declare_rc);

// Allocates a table for length n of an element of elem_size bytes (null
// for n < 1); out of memory ends the calling thread. Free with
// free_table.
void *alloc_table(int n, int elem_size);
void free_table(void *table);

// The process count of a's grid and whether a rank-1 extent of a
// distributed array suits the parallel one-axis transform (N mod P^2 = 0).
int grid_processes(VRENK_descriptor_p a);
bool can_do_1d_fft(VRENK_descriptor_p a);

// The drivers; each returns nothing and leaves the result in a.
// The one-process driver: only a's home process works.
void VRENK_i_local_fft_detailed(VRENK_descriptor_p a, int id, int iflag, int axis);
// The six-step transform of a distributed rank-1 array.
void VRENK_i_fft_detailed_1d(VRENK_descriptor_p a, int id, int iflag);
// A distributed array of rank 2 or more: the whole transform (axis -1) or
// one axis of it.
void VRENK_i_fft_distributed(VRENK_descriptor_p a, int id, int iflag, int axis);

}  // namespace kov::fft

extern "C" {

// Initialises the table for length n of type KOV_TYPE_CMPX8 or
// KOV_TYPE_CMPX16 (the platform's table at its element n); other types:
// nothing. The 64-bit-length init is taken when it is present.
void VRENK_fft1di_nodal(int n, void *table, int type);

// The slab-layout tests: 0, or 1 for the slab layout of a two-axis array
// over a 1 x P grid spanning the thread's world (2 when it is square);
// 1 for the slab layout of a three-axis array over a 1 x 1 x P grid
// spanning every process (that test ends with a barrier on the thread's
// world when it answers 1).
int VRENK_i_can_do_fast_2D_FFT(VRENK_descriptor_p a);
int VRENK_i_can_do_fast_3D_FFT(VRENK_descriptor_p a);

}  // extern "C"
