// What every dense solver does around a ScaLAPACK call: ask whether the
// calling process is on the array's grid, hand the grid layer the array's
// communicator for the call, give the call a descriptor it accepts, and
// read a workspace query's answer in the call's own precision. Internal to
// the library.
#pragma once

#include <algorithm>
#include <complex>
#include <cstring>

#include <kov/kov-c.h>

#include "vrenk_desc.h"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"

namespace kov::dense {

// 1 when the calling process holds a place on a's grid and a's ScaLAPACK
// descriptor names a live context.
inline bool in_grid(VRENK_descriptor_p a) {
  const VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  for (int k = 0; k < g->rank; ++k)
    if (g->grid_coor[k] < 0) return false;
  return a->pblas_descriptor && a->pblas_descriptor->ctxt_a >= 0;
}

// The calling thread talks to ScaLAPACK over a's grid communicator while
// this lives.
class BlacsComm {
 public:
  explicit BlacsComm(VRENK_descriptor_p a) { KOV_i_MPI_set_blacs_comm(VRENK_desc_pgrid_all_comm(a)); }
  ~BlacsComm() { KOV_i_MPI_reset_blacs_comm(); }
  BlacsComm(const BlacsComm &) = delete;
  BlacsComm &operator=(const BlacsComm &) = delete;
};

// A ScaLAPACK descriptor as a call takes it: a copy whose local leading
// dimension of 0 (a process without local rows) is raised to 1.
struct CallDesc {
  int d[9];
  explicit CallDesc(const void *desc) {
    std::memcpy(d, desc, sizeof d);
    d[8] = std::max(d[8], 1);
  }
};

// WORK(1) of a workspace query made with the routine of the call's own
// type, read as that type's real part.
inline int work_answer(const void *w, int type) {
  switch (type) {
    case KOV_TYPE_REAL4:
    case KOV_TYPE_CMPX8: return static_cast<int>(*static_cast<const float *>(w));
    default: return static_cast<int>(*static_cast<const double *>(w));
  }
}

}  // namespace kov::dense
