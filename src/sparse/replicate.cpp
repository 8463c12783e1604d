// A whole copy of a distributed 1-D array on every process of its grid.
#include <vector>

#include "element_type.h"
#include "sparse_records.h"
#include "vrenk_gather_scatter.h"
#include "vrenk_index.h"

namespace kov::sparse {

namespace {

// Whether x lies in consecutive blocks on a one-axis grid, the first block
// on coordinate 0: its parts in rank order are then the vector in order.
bool in_rank_order(VRENK_descriptor_p x, int P) {
  const VRENK_procgrid_desc_p g = x->procgrid_descriptor;
  if (g->rank != 1 || g->grid_extents[0] != P) return false;
  if (x->distrib == 0) return P == 1;
  return x->block_start[0] == 0 &&
         static_cast<int64_t>(x->block_sizes[0]) * P >= x->extents[0];
}

}  // namespace

void replicate(VRENK_descriptor_p x, void *dest) {
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(x);
  if (comm == MPI_COMM_NULL) return;
  int P = 1;
  MPI_Comm_size(comm, &P);
  if (P == 1 || !in_rank_order(x, P)) {
    gather_scatter_plan *plan = nullptr;
    KOV_i_gather_scatter_setup(x, &plan);
    KOV_i_gather_vec(x, dest, plan);
    KOV_i_gather_scatter_dealloc(plan);
    return;
  }
  std::vector<int> counts(P), displs(P);
  int n = x->extents[0], nb = x->block_sizes[0], zero = 0, at = 0;
  for (int q = 0; q < P; ++q) {
    counts[q] = vrenk_numroc_(&n, &nb, &q, &zero, &P);
    displs[q] = at;
    at += counts[q];
  }
  int r = 0;
  MPI_Comm_rank(comm, &r);
  static const unsigned char none = 0;
  const void *send = counts[r] ? x->local_data_address : &none;
  const ElementType elem(x->size);
  MPI_Allgatherv(send, counts[r], elem, dest, counts.data(), displs.data(), elem, comm);
}

}  // namespace kov::sparse
