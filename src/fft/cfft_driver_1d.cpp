// The parallel one-axis transform of a distributed rank-1 complex array:
// the array is brought into the block layout over its own grid (a proxy:
// the array itself when it has it, else a copy made and copied back by
// scope), and the six-step kernel of its width runs on the local blocks
// with the setup's twiddles, tables and work vector.
//
// P is the process count of the array's grid throughout, also when the
// grid is smaller than the library's world. The re-layout and the copy
// back are collective over the world, so every process calls; only the
// processes of the grid run the kernel.
//
// The node segments serve the transposes only when both the array and the
// work vector lie in segments that hold their blocks one after another in
// the grid's order (every test reads layout data that is the same on every
// process, so all take the same way).
#include <cstdint>
#include <vector>

#include "vrenk_cfft_parallel.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"

namespace kov::fft {
namespace {

// Whether work is the setup's work vector for t: N elements of t's type
// in blocks of N/P from the first process, over the same processes in the
// same order. Decided from layout data every process holds alike, so that
// all take the same way (the node segments serve only with it).
bool work_fits(VRENK_descriptor_p work, VRENK_descriptor_p t, int P, int64_t block) {
  if (!work || work->rank != 1 || work->type != t->type || work->extents[0] != t->extents[0] ||
      work->block_sizes[0] != block || work->block_start[0] != 0 || !work->procgrid_descriptor ||
      grid_count(work->procgrid_descriptor) != P)
    return false;
  const MPI_Comm w = VRENK_desc_pgrid_all_comm(work), c = VRENK_desc_pgrid_all_comm(t);
  if (w == MPI_COMM_NULL || c == MPI_COMM_NULL) return false;
  int same = MPI_UNEQUAL;
  MPI_Comm_compare(w, c, &same);
  return same == MPI_IDENT || same == MPI_CONGRUENT;
}

template <class C>
void run_kernel(C *a, C *b, void *sa, void *sb, int shm, int N, int dir, const void *tw,
                void *table_f, void *table_e, MPI_Fint comm) {
  const int back = 1;
  const C *w = static_cast<const C *>(tw);
  C *tf = static_cast<C *>(table_f), *te = static_cast<C *>(table_e);
  if constexpr (sizeof(C) == 8)
    fft1d_(a, b, sa, sb, &shm, &N, &dir, w, tf, te, &back, &comm);
  else
    zfft1d_(a, b, sa, sb, &shm, &N, &dir, w, tf, te, &back, &comm);
}

}  // namespace

void *segment_in_grid_order(VRENK_descriptor_p d, int P, int64_t block) {
  const KOV_shmem_desc_p s = d ? d->shm_descriptor : nullptr;
  if (!s || !s->base_address || !s->sgrid_addr) return nullptr;
  const auto *base = static_cast<const char *>(s->base_address);
  for (int q = 0; q < P; ++q)
    if (static_cast<const char *>(s->sgrid_addr[q]) != base + q * block * d->size) return nullptr;
  return s->base_address;
}

void transform_1d(VRENK_descriptor_p a, VRENK_descriptor_p work, const void *twiddles,
                  void *table_f, void *table_e, int iflag) {
  if (!a || a->rank != 1 || !a->procgrid_descriptor) return;
  const int P = grid_count(a->procgrid_descriptor);
  const int64_t N = a->extents[0];
  if (P < 1 || N % (int64_t{P} * P) != 0) return;
  Proxy t(a, Access::read_write);
  MAKE_G1_ON_PG(a, t.out(), 0, 0, t.map(), a->procgrid_descriptor, t.fill(), nullptr);
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(t);
  if (comm == MPI_COMM_NULL) return;
  const int64_t block = N / P;
  const bool own_work = !work_fits(work, t, P, block);
  std::vector<unsigned char> spare;
  void *b = nullptr;
  if (own_work) {
    spare.resize(static_cast<std::size_t>(block * t->size));
    b = spare.data();
  } else {
    b = work->local_data_address;
  }
  void *sa = segment_in_grid_order(t, P, block);
  void *sb = own_work ? nullptr : segment_in_grid_order(work, P, block);
  const int shm = sa && sb ? 1 : 0;
  dispatch_type<ComplexTypes>(t->type, [&](auto e) {
    using C = typename decltype(e)::type;
    run_kernel<C>(static_cast<C *>(t->local_data_address), static_cast<C *>(b), sa, sb, shm,
                  static_cast<int>(N), -iflag, twiddles, table_f, table_e, MPI_Comm_c2f(comm));
  });
}

}  // namespace kov::fft
