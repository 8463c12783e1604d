// The setups, checks and dispatch that the cosine and the sine transform
// share, written once over the family: each family is a struct F that
// names its entry and supplies its kernels (below), and gets from here its
// own setup list (ids 1, 2, ... counted apart from every other family),
// the checks of its setup, its builders of rank 1 to 3, its free and the
// dispatch of its transform to the rank-1, rank-2 and rank-3 drivers
// (vrenk_r2r_drivers.hpp).
//
// What a family F provides:
//   static constexpr const char *entry     the trace name of its entries,
//                                          under which the size check
//                                          reports ("KOV_dct_iv")
//   static constexpr bool directed         its transform takes a direction
//                                          -1 or +1 (any other answers 104)
//   static constexpr bool exchange_buffer  a distributed rank-1 setup also
//                                          keeps an m-element buffer
//   template <class R> static void line_table(int n, R *W)
//       fills the 4n + 15 elements of the one-process table for length n
//   template <class R> static void block_table(int N, R *T, int m, int r)
//       fills this process's m elements of the distributed one-axis table
//   template <class R> static void line(int n, R *x, R *W, int dir)
//       transforms one line of n elements in place with its table
//   template <class R> static int spread_line(const Record &s,
//                                             VRENK_descriptor_p a1,
//                                             MPI_Comm comm, int dir)
//       transforms the distributed rank-1 array a1, which is in blocks of
//       N / P over the P processes of comm (null on a process outside the
//       array's grid, which must still make the collective calls every
//       process of the world makes: the real FFT); returns the OR of codes
//
// A setup records what it was made for (type, rank, extents, layout, grid)
// and a transform handed another array answers 33, the array unchanged.
//
// A process that has no communicator for the array's grid takes the same
// road as the grid's processes through every step that is collective over
// the world (the id, the real FFT setup and free, declarations, copies and
// transposes), so that ids and collective calls stay in step everywhere;
// it builds no table and transforms nothing.
//
// Locks: each family's list mutex guards its list alone. The one-axis
// builder makes its real FFT setup before the record is linked; the free
// unlinks the record under the mutex and frees the real FFT setup after
// releasing it (nothing collective runs under the list's mutex).
#pragma once

#include <mpi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

#include <kov/kov-c.h>

#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"
#include "vrenk_rcfft.h"
#include "vrenk_relayout.h"
#include "vrenk_safety.h"
#include "vrenk_setups.hpp"

namespace kov::r2r {

using rcfft::Mem;

// One setup of a cosine or sine family. The tables and the buffer are
// null where not needed (and on processes outside the array's grid).
struct Record {
  int32_t rank = 0;
  int32_t rc_id = 0;  // the real FFT setup of a distributed rank-1 array, else 0
  Mem table[3];       // per axis
  Mem fourth;         // the sine family's exchange buffer
  SetupShape shape;   // what the setup was made for
};

// A family's own record type, so that each family has its own list.
template <class F>
struct FamilyRecord : Record {
  static constexpr int freed_id = -1;
  int setup_id = 0;
};

template <class F>
using List = Setups<FamilyRecord<F>>;

// Calls body.template operator()<R>() for the real element type of the code;
// other types do nothing.
template <class Body>
void with_real(int type, Body &&body) {
  if (type == KOV_TYPE_REAL4) body.template operator()<float>();
  if (type == KOV_TYPE_REAL8) body.template operator()<double>();
}

// count elements of R from the system allocator, null for none.
template <class R>
Mem block(long long count) {
  if (count <= 0) return nullptr;
  void *p = std::malloc(static_cast<size_t>(count) * sizeof(R));
  if (!p) KOV_i_error_malloc();
  return Mem(p);
}

template <class R>
R *at(const Mem &m) {
  return static_cast<R *>(m.get());
}

// This process's rank in the calling thread's world.
inline int world_rank() {
  MPI_Comm world = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&world);
  int r = -1;
  MPI_Comm_rank(world, &r);
  return r;
}

// This process's rank in the array's grid, or -1 outside it.
inline int grid_rank(VRENK_descriptor_p a) {
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(a);
  int r = -1;
  if (comm != MPI_COMM_NULL) MPI_Comm_rank(comm, &r);
  return r;
}

// The checks of a setup, in order: the array's validation code (not
// printed); the real FFT's size check (13, 36, 37, 14, printed under the
// entry's scope); for rank 1, 111 when the library's world has an odd
// number of processes other than 1, or a distributed array's grid an odd
// number (the one-axis transform pairs processes 2h and 2h + 1). Reads only
// what every process holds alike.
inline int args_check(VRENK_descriptor_p a) {
  if (int rc = validate_vrenk_array(a)) return rc;
  if (int rc = check_size_ok_rc_fft(a)) return rc;
  if (a->rank == 1) {
    int np = 1;
    VRENK_get_nprocs(&np);
    if (np % 2 != 0 && np != 1) return KOV_ERR_NP_NEVEN;
    if (!rcfft::lies_on_one(a) && grid_count(a->procgrid_descriptor) % 2 != 0) return KOV_ERR_NP_NEVEN;
  }
  return 0;
}

// Rank 1: the one-process table on the process that holds the array, or
// the real FFT setup for the block layout the transform works in and this
// process's block of the distributed table (and the family's buffer).
template <class F, class R>
int build_1d(VRENK_descriptor_p a, Record &s) {
  const int N = a->extents[0];
  if (rcfft::lies_on_one(a)) {
    if (rcfft::holder(a) == world_rank()) {
      s.table[0] = block<R>(4LL * N + 15);
      F::template line_table<R>(N, at<R>(s.table[0]));
    }
    return 0;
  }
  // The transform brings the array into blocks of N / P over its grid's
  // processes (A itself when it is in them already): the real FFT setup is
  // made for that layout, which the real FFT checks.
  VRENK_descriptor_p a1 = nullptr;
  int map[1] = {0};
  MAKE_G1_ON_PG(a, &a1, 0, 0, map, a->procgrid_descriptor, 0, nullptr);
  int id = -1;
  const int rc = KOV_rc_fft_setup(a1, &id);
  if (a1 != a) {
    KOV_array_t h = a1;
    VRENK_free(&h);
  }
  if (rc != 0) return rc;
  s.rc_id = id;
  const int r = grid_rank(a);
  if (r < 0) return 0;
  const int P = grid_count(a->procgrid_descriptor), m = N / P;
  s.table[0] = block<R>(m);
  F::template block_table<R>(N, at<R>(s.table[0]), m, r);
  if constexpr (F::exchange_buffer) s.fourth = block<R>(m);
  return 0;
}

// Ranks 2 and 3: the one-process table of every axis, on every process of
// the array's grid.
template <class F, class R>
int build_nd(VRENK_descriptor_p a, Record &s) {
  if (grid_rank(a) < 0) return 0;
  for (int k = 0; k < a->rank; ++k) {
    const int n = a->extents[k];
    s.table[k] = block<R>(4LL * n + 15);
    if (s.table[k]) F::template line_table<R>(n, at<R>(s.table[k]));
  }
  return 0;
}

// Builds and links the record of a's rank without checking a, and
// stores its id (-1 first, and on failure). Collective over the calling
// thread's world.
template <class F>
int build(VRENK_descriptor_p a, int *id) {
  *id = -1;
  auto s = std::make_shared<FamilyRecord<F>>();
  s->rank = a->rank;
  s->shape = SetupShape::of(a);
  int rc = 0;
  with_real(a->type, [&]<class R>() { rc = a->rank == 1 ? build_1d<F, R>(a, *s) : build_nd<F, R>(a, *s); });
  if (rc != 0) return rc;
  *id = List<F>::get().add(std::move(s));
  return 0;
}

// The checks, then the builder: a setup for a, its id in *id (-1 on
// failure).
template <class F>
int setup(VRENK_descriptor_p a, int *id) {
  *id = -1;
  if (int rc = args_check(a)) return rc;
  return build<F>(a, id);
}

// Frees the setup *id: 0, or 33 for an id that is not in the list or
// whose real FFT setup could not be freed; *id is -1 afterwards.
template <class F>
int free_setup(int *id) {
  if (!id) return KOV_ERR_ARG_SETUP;
  List<F> &list = List<F>::get();
  const auto s = *id >= 0 ? list.find(*id) : nullptr;
  const int rc = s ? list.remove(id) : KOV_ERR_ARG_SETUP;
  *id = -1;
  if (rc != 0) return KOV_ERR_ARG_SETUP;
  if (s->rc_id >= 1 && KOV_rc_fft_free_setup(s->rc_id) != 0) return KOV_ERR_ARG_SETUP;
  return 0;
}

template <class F>
int drive_1d(const Record &s, VRENK_descriptor_p a, int dir);
template <class F>
int drive_2d(const Record &s, VRENK_descriptor_p a, int dir);
template <class F>
int drive_3d(const Record &s, VRENK_descriptor_p a, int dir);

// The transform of a under the setup id: 33 for an id not in the list or
// a setup made for another array; for a directed family 104 for a
// direction other than -1 and +1; then the driver of the array's rank.
// The record is held (leased) for the whole call.
template <class F>
int transform(VRENK_descriptor_p a, int id, int dir) {
  const auto s = List<F>::get().find(id);
  if (!s || s->shape.differs(a) != 0) return KOV_ERR_ARG_SETUP;
  if constexpr (F::directed)
    if (dir != -1 && dir != 1) return KOV_ERR_PARAM_INVALID;
  switch (a->rank) {
    case 1: return drive_1d<F>(*s, a, dir);
    case 2: return drive_2d<F>(*s, a, dir);
    case 3: return drive_3d<F>(*s, a, dir);
    default: return 0;
  }
}

}  // namespace kov::r2r

#include "vrenk_r2r_drivers.hpp"
