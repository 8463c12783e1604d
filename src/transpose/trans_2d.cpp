// The two-axis transpose of a column-major rank-2 array into one of the
// transposed shape, by the first of three ways that serves the pair: the
// node segments (both arrays in segments on one node), one all-to-all
// exchange (the exact 1 x P block layout), or the redistribution engine
// with the axes exchanged. Every choice reads only data that is the same
// on every process, so all processes take the same way.
//
// Source and destination may be the same storage: the segment path is then
// skipped, and the exchange and the engine work from a copy of the
// source's local matrix (the engine's plan runs on it in place of the
// source's storage).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_copy_plan.hpp"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_trans_2d.h"
#include "vrenk_trans_kernels.h"

namespace {

constexpr int kExchange[2] = {1, 0};

int64_t local_bytes(VRENK_descriptor_p d) {
  int64_t n = d->size;
  for (int i = 0; i < d->rank; ++i) n *= d->subgrid_sizes[i];
  return n;
}

// Whether a and b are one storage: the same descriptor, or two
// descriptors over one node segment. Both answers are the same on every
// process, so no exchange is needed to agree on them.
bool shared_storage(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (a == b) return true;
  const KOV_shmem_desc_p sa = a->shm_descriptor, sb = b->shm_descriptor;
  return sa && sb && sa->A && sa->A == sb->A;
}

// Whether every process of comm got its memory.
bool all_got(const void *p, bool needed, MPI_Comm comm) {
  int missing = needed && !p;
  MPI_Allreduce(MPI_IN_PLACE, &missing, 1, MPI_INT, MPI_MAX, comm);
  return missing == 0;
}

// The exchange, with T as its receive buffer; the reorder reads the
// source's local matrix straight away, or a copy of it in T when the two
// arrays share storage.
int by_exchange(VRENK_descriptor_p a, VRENK_descriptor_p b, bool aliased) {
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(a);
  int P = 1;
  MPI_Comm_size(comm, &P);
  const int64_t bytes = local_bytes(a);
  void *t = bytes > 0 ? std::malloc(static_cast<std::size_t>(bytes)) : nullptr;
  if (!all_got(t, bytes > 0, comm)) {
    std::free(t);
    return KOV_ERR_MEMALLOC;
  }
  const void *src = a->local_data_address;
  if (aliased && bytes > 0) {
    std::memcpy(t, src, static_cast<std::size_t>(bytes));
    src = t;
  }
  vrenk_i_transpose_fast(src, t, b->local_data_address, a->size, a->extents[0], a->extents[1], P,
                         comm);
  std::free(t);
  return 0;
}

// The engine, from a copy of the source's local matrix when the two share
// storage: the plan is made for a and b, and run on the copy in place of
// a's storage.
int by_engine(VRENK_descriptor_p a, VRENK_descriptor_p b, bool aliased) {
  const kov::movers::CopyPlan plan(a, b, kExchange);
  if (!aliased) return plan.run(a, b);
  const int64_t bytes = local_bytes(a);
  // The engine's exchange is point to point, so a process without memory
  // ends with the out-of-memory report rather than leave its peers
  // waiting.
  void *copy = bytes > 0 ? std::malloc(static_cast<std::size_t>(bytes)) : nullptr;
  if (bytes > 0 && !copy) KOV_i_error_malloc();
  if (bytes > 0) std::memcpy(copy, a->local_data_address, static_cast<std::size_t>(bytes));
  const int rc = plan.run(a, copy, b, b->local_data_address);
  std::free(copy);
  return rc;
}

}  // namespace

extern "C" int VRENK_i_trans_2d(VRENK_descriptor_p a, VRENK_descriptor_p *b_ref) {
  return kov::entry("VRENK_i_trans_2d", [&]() -> int {
    VRENK_descriptor_p b = b_ref ? *b_ref : nullptr;
    if (!a || !b) return KOV_ERR_ARG_NULL;
    // A process outside both grids has nothing to do; one in only one of
    // them takes part in the engine's exchange, as every test below answers
    // "no" for it and for the others alike (the two grids differ).
    if (VRENK_i_pgrid_member(a) == -1 && VRENK_i_pgrid_member(b) == -1) return 0;
    if (a->rank != b->rank) return KOV_ERR_MATCH_RANK;
    if (a->rank != 2) return KOV_ERR_ARG_RANK;
    if (b->extents[0] != a->extents[1] || b->extents[1] != a->extents[0])
      return KOV_ERR_MATCH_EXTENTS;
    if (a->size != b->size) return KOV_ERR_MATCH_DTYPE;
    const bool aliased = shared_storage(a, b);
    if (!aliased && smp_trans2D(a, b) == 1) return 0;
    if (VRENK_i_can_do_fast_2D_trans(a, b) != 0) return by_exchange(a, b, aliased);
    return by_engine(a, b, aliased);
  });
}
