// What every distributed dependency call goes through: whether the calling
// process is on the array's grid, the grid layer handed the array's
// communicator for the call, a descriptor the call accepts (a local leading
// dimension of at least 1), and a workspace query's answer read in the
// call's own type. Internal to the library.
#pragma once

#include <algorithm>
#include <cstring>

#include <mpi.h>

#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"
#include "vrenk_types.h"

namespace kov::la {

// The ScaLAPACK descriptor of an array, as the dependency's int[9].
inline int *desc_of(VRENK_descriptor_p a) { return reinterpret_cast<int *>(a->pblas_descriptor); }

// Whether the calling process holds a place on a's grid and a's ScaLAPACK
// descriptor names a live context.
inline bool in_grid(VRENK_descriptor_p a) {
  const VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  for (int k = 0; k < g->rank; ++k)
    if (g->grid_coor[k] < 0) return false;
  return a->pblas_descriptor && a->pblas_descriptor->ctxt_a >= 0;
}

// The calling thread's BLACS communicator is the given one (an array's:
// its grid's communicator of all processes) while this lives, then the
// thread's world again. A process that has no such communicator keeps the
// one it has.
class BlacsComm {
 public:
  explicit BlacsComm(MPI_Comm c) {
    if (c != MPI_COMM_NULL) {
      KOV_i_MPI_set_blacs_comm(c);
      set_ = true;
    }
  }
  explicit BlacsComm(VRENK_descriptor_p a) : BlacsComm(VRENK_desc_pgrid_all_comm(a)) {}
  ~BlacsComm() {
    if (set_) KOV_i_MPI_reset_blacs_comm();
  }
  BlacsComm(const BlacsComm &) = delete;
  BlacsComm &operator=(const BlacsComm &) = delete;

 private:
  bool set_ = false;
};

// A ScaLAPACK descriptor as a call takes it: a copy whose local leading
// dimension of 0 (a process without local rows) is raised to 1.
struct CallDesc {
  int d[9] = {};
  CallDesc() = default;
  explicit CallDesc(const void *desc) {
    std::memcpy(d, desc, sizeof d);
    d[8] = std::max(d[8], 1);
  }
  explicit CallDesc(VRENK_descriptor_p a) : CallDesc(static_cast<const void *>(a->pblas_descriptor)) {}
  operator int *() { return d; }
  operator const int *() const { return d; }
};

// WORK(1) of a workspace query, made with the routine of the call's own
// type, as the count it answers (the real part for the complex members).
template <class T>
int work_answer(const T &w) {
  if constexpr (is_math_complex_v<T>)
    return static_cast<int>(w.real());
  else if constexpr (is_complex_v<T>)
    return static_cast<int>(w.real);
  else
    return static_cast<int>(w);
}

}  // namespace kov::la
