// Small helpers the dense solvers share: releasing a descriptor they made,
// the square-block operand of the Cholesky and eigen kernels, agreeing on
// a status, the process count of a grid, a ceiling division
// and an allocation that ends the thread when storage cannot be had; and
// the operand proxy their re-laid operands live in. Internal to the
// library.
#pragma once

#include <cstddef>
#include <cstdlib>

#include <mpi.h>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_movers.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"

namespace kov::dense {

// Frees a descriptor the caller declared (and its storage).
inline void release(VRENK_descriptor_p d) {
  KOV_array_t h = d;
  VRENK_free(&h);
}

// p's operand on a's grid: the operand itself when it lies there, else a
// filled copy, which p frees (and copies back when p writes). Returns the
// copy's or the declaration's code.
inline int onto_grid_of(VRENK_descriptor_p a, Proxy &p) {
  int made = 0;
  return VRENK_i_create_pgrid_aligned_array(a, p.operand(), p.out(), &made, nullptr);
}

// The largest block the distributed Cholesky and eigen kernels take on the
// matrix axes.
constexpr int kMaxSquareBlock = 64;

// p's operand with equal row and column blocks of at most kMaxSquareBlock:
// the operand itself when it has them or when both matrix axes lie on one
// grid process, else its square-block copy, which p holds (and writes back
// when it writes). A copy that cannot be made is the internal error of
// (unit, site).
inline void hold_square_blocks(Proxy &p, int row, int col, const char *unit, int site) {
  VRENK_descriptor_p a = p.operand();
  const int32_t *g = a->procgrid_descriptor->grid_extents;
  const bool needs =
      a->block_sizes[row] != a->block_sizes[col] || a->block_sizes[row] > kMaxSquareBlock;
  if (!needs || (g[row] == 1 && g[col] == 1)) return;
  VRENK_descriptor_p copy = nullptr;
  if (make_square_copy(a, row, col, kMaxSquareBlock, &copy) != 0 || !copy)
    KOV_i_error_internal(unit, site);
  p.hold(copy);
}

// The bitwise or of every process's status, over the calling thread's world.
inline int agree(int status) {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  int all = 0;
  MPI_Allreduce(&status, &all, 1, MPI_INT, MPI_BOR, w);
  return all;
}

// The re-layout facility's, which stands below the dense solvers.
using ::kov::grid_count;
using ::kov::ceil_div;

// malloc that reports and ends the calling thread when it fails; never null.
inline void *checked_alloc(std::size_t bytes) {
  void *p = std::malloc(bytes ? bytes : 1);
  if (!p) KOV_i_error_malloc();
  return p;
}

}  // namespace kov::dense
