// The section transfer: a strided section of one array into a strided
// section of another, any layouts, grids and axis pairing. Every process
// intersects its own runs with those of every position of the other grid,
// packs one packet per partner and exchanges it; arrays in shared segments
// on one node skip the message and write into the partner's subgrid.
//
// Schedule: the movers' windowed exchange (vrenk_exchange.h), the same rule
// as the redistribution engine's: messages nonblocking in windows of at most
// 64 MiB or the larger local share, packed straight into the window buffer
// and sent at once, unpacked as each arrives. The window buffer is the
// thread's kept block when it fits the 64 MiB cap, else a block of the call;
// the kept block is released at thread exit and at KOV_exit. Three barriers
// on the world communicator frame the call as before: one before packing,
// one after the direct writes into shared segments, one at the end.
#include <mpi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "vrenk_entry.hpp"
#include "vrenk_exchange.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_intervals.h"
#include "vrenk_locks.h"
#include "vrenk_proc_grid.h"
#include "vrenk_safety.h"

namespace {

constexpr int kTag = 1001;

using Lists = std::vector<intervals_p>;  // one per A axis

void free_lists(Lists &l) {
  for (intervals_p p : l) free_interval(p);
  l.clear();
}

int positions(VRENK_descriptor_p d) {
  int n = 1;
  for (int i = 0; i < d->procgrid_descriptor->rank; ++i) n *= d->procgrid_descriptor->grid_extents[i];
  return n;
}

// Grid coordinates of position k (or of this process, k < 0), one per
// array axis; axes beyond the grid's rank lie whole on coordinate 0, and
// a process outside the grid has -1 everywhere.
std::vector<int> coords_of(VRENK_descriptor_p d, int k) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  std::vector<int> c(std::max(d->rank, g->rank) + 1, 0);
  if (k >= 0) {
    get_pindex(d, k, c.data());
  } else {
    bool outside = false;
    for (int i = 0; i < g->rank; ++i) {
      c[i] = g->grid_coor[i];
      outside |= c[i] < 0;
    }
    if (outside) std::fill(c.begin(), c.end(), -1);
  }
  return c;
}

long elements(const Lists &l) {
  long n = 1;
  for (intervals_p p : l) n *= interval_size(p);
  return n;
}

using Walk = int (*)(int, int, intervals_p *, const int *, int, void *, void *, long *, int, const int *,
                     const int *);
using Shm = int (*)(int, int, intervals_p *, intervals_p *, const int *, const int *, int, void *, void *,
                    const int *, const int *, const int *, const int *);

struct Entry {
  long size;
  int rank;       // world rank of the partner
  int position;   // its position in the other array's grid
  void *shared;   // the partner's subgrid when it is written directly
  char *packet = nullptr;  // in the call's arena
};

bool storages_overlap(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (a == b) return true;
  return a->shm_descriptor && b->shm_descriptor && a->shm_descriptor->base_address &&
         a->shm_descriptor->base_address == b->shm_descriptor->base_address;
}

}  // namespace

extern "C" {

int KOV_i_ast(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *lb_a0, const int *ub_a0,
              const int *st_a0, const int *lb_b0, const int *ub_b0, const int *st_b0,
              const int *perm_axis) {
  const double t_start = MPI_Wtime();
  if (a->rank != b->rank) return -1;
  const int rank = a->rank;
  const bool shared = are_shared_va(2, a, b) && b->shm_descriptor && b->shm_descriptor->sgrid_addr;
  std::vector<int> tperm(rank);
  for (int i = 0; i < rank; ++i) tperm[i] = perm_axis ? perm_axis[i] : i;
  int *lb_a, *ub_a, *st_a, *rv_a, *lb_b, *ub_b, *st_b, *rv_b;
  ast_get_increasing_intervals(rank, lb_a0, ub_a0, st_a0, lb_b0, ub_b0, st_b0, &lb_a, &ub_a, &st_a,
                               &rv_a, &lb_b, &ub_b, &st_b, &rv_b);
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  int me = 0;
  MPI_Comm_rank(world, &me);
  const std::vector<int> me_a = coords_of(a, -1), me_b = coords_of(b, -1);
  const int p_a = positions(a), p_b = positions(b);
  // A section without elements moves nothing (and its increasing form may
  // lie beyond the extent).
  bool empty = false;
  for (int i = 0; i < rank; ++i) empty |= ub_a[i] <= lb_a[i] || ub_b[i] <= lb_b[i];
  int my_pos_b = -1;
  const bool me_in_b = part_of(b, me, &my_pos_b) == 1;

  std::vector<Entry> sends, recvs;
  std::vector<Lists> merged_a(p_b), merged_ab(p_b), merged_b(p_a);
  if (!empty) {
    // What this process sends: its runs of A against every B position's.
    Lists my_a(rank), my_ab(rank);
    for (int i = 0; i < rank; ++i) {
      get_intervals_on_proc(a, i, lb_a[i], ub_a[i], st_a[i], &my_a[i], me_a[i]);
      debug_interval(my_a[i]);
      if (shared) {
        // The B elements paired with this process's A elements.
        intv_copy(my_a[i], &my_ab[i]);
        const int j = tperm[i];
        intervals_convert(lb_a[i], ub_a[i], st_a[i], lb_b0[j], ub_b0[j], st_b0[j], my_ab[i], rv_a[i]);
        debug_interval(my_ab[i]);
      }
    }
    for (int k = 0; k < p_b; ++k) {
      const std::vector<int> ck = coords_of(b, k);
      merged_a[k].resize(rank);
      if (shared) merged_ab[k].resize(rank);
      for (int i = 0; i < rank; ++i) {
        const int j = tperm[i];
        intervals_p ib;
        get_intervals_on_proc(b, j, lb_b[j], ub_b[j], st_b[j], &ib, ck[j]);
        debug_interval(ib);
        if (shared) {
          intervals_merge(ib, my_ab[i], &merged_ab[k][i]);
          debug_interval(merged_ab[k][i]);
        }
        intervals_convert(lb_b[j], ub_b[j], st_b[j], lb_a0[i], ub_a0[i], st_a0[i], ib, rv_b[j]);
        debug_interval(ib);
        intervals_merge(my_a[i], ib, &merged_a[k][i]);
        debug_interval(merged_a[k][i]);
        free_interval(ib);
      }
    }
    // What this process receives: its runs of B against every A position's.
    Lists my_b(rank);
    for (int i = 0; i < rank; ++i) {
      const int j = tperm[i];
      get_intervals_on_proc(b, j, lb_b[j], ub_b[j], st_b[j], &my_b[i], me_b[j]);
      debug_interval(my_b[i]);
    }
    for (int k = 0; k < p_a; ++k) {
      const std::vector<int> ck = coords_of(a, k);
      merged_b[k].resize(rank);
      for (int i = 0; i < rank; ++i) {
        const int j = tperm[i];
        intervals_p ia;
        get_intervals_on_proc(a, i, lb_a[i], ub_a[i], st_a[i], &ia, ck[i]);
        intervals_convert(lb_a[i], ub_a[i], st_a[i], lb_b0[j], ub_b0[j], st_b0[j], ia, rv_a[i]);
        debug_interval(ia);
        intervals_merge(my_b[i], ia, &merged_b[k][i]);
        debug_interval(merged_b[k][i]);
        free_interval(ia);
      }
    }
    free_lists(my_a);
    free_lists(my_ab);
    free_lists(my_b);

    // Partners. A partner on this node, both of us in B's grid, is
    // written directly; the receiver decides alike from its side.
    for (int k = 0; k < p_b; ++k) {
      const long size = a->size * elements(merged_a[k]);
      if (size <= 0) continue;
      void *addr = shared && me_in_b ? b->shm_descriptor->sgrid_addr[k] : nullptr;
      sends.push_back({size, get_world_rank(b, k), k, addr, {}});
    }
    for (int k = 0; k < p_a; ++k) {
      const long size = b->size * elements(merged_b[k]);
      if (size <= 0) continue;
      const int w = get_world_rank(a, k);
      int q = -1;
      void *addr = nullptr;
      if (shared && me_in_b && part_of(b, w, &q)) addr = b->shm_descriptor->sgrid_addr[q];
      recvs.push_back({size, w, k, addr, {}});
    }
  }

  int gs_a[VRENK_MAX_RANK + 1], ls_a[VRENK_MAX_RANK + 1], gs_b[VRENK_MAX_RANK + 1], ls_b[VRENK_MAX_RANK + 1];
  get_gl_strides(a, gs_a, ls_a);
  get_gl_strides_perm(b, gs_b, ls_b, tperm.data());
  std::vector<int> rva_send(rank), rv_recv(rank);
  for (int i = 0; i < rank; ++i) rva_send[i] = rv_recv[i] = rv_b[tperm[i]];
  Walk walk = a->size == 4 ? do_intervals_copy_i4 : a->size == 8 ? do_intervals_copy_r8 : do_intervals_copy_c16;
  Shm shm = a->size == 4 ? do_iv_copy_shm_i4 : a->size == 8 ? do_iv_copy_shm_r8 : do_iv_copy_shm_c16;
  // When A and B share storage, direct writes wait until every process
  // has packed what it reads.
  const bool stage = storages_overlap(a, b);

  // Messages go by the movers' windowed exchange (vrenk_exchange.h); a
  // packet to this process itself is unpacked from its send slot. When A
  // and B share storage every packet is packed before the barrier that
  // precedes all writes into B, and the exchange copies it from there.
  std::vector<kov::exchange::Message> msgs;
  long staged_bytes = 0;
  for (size_t i = 0; i < sends.size(); ++i) {
    Entry &e = sends[i];
    if (stage) staged_bytes += kov::exchange::rounded(e.size);
    if (!e.shared) msgs.push_back({e.size, e.rank, true, static_cast<int>(i), kov::exchange::key(me, e.rank)});
  }
  for (size_t i = 0; i < recvs.size(); ++i) {
    const Entry &e = recvs[i];
    if (!e.shared) msgs.push_back({e.size, e.rank, false, static_cast<int>(i), kov::exchange::key(e.rank, me)});
  }
  std::unique_ptr<kov::exchange::WorkBlock> staged;
  if (stage) staged = std::make_unique<kov::exchange::WorkBlock>(staged_bytes);
  auto pack = [&](Entry &e, unsigned char *to) {
    long offset = 0;
    walk(rank - 1, rank, merged_a[e.position].data(), ls_a, a->size, a->local_data_address, to, &offset, 1,
         rv_a, rva_send.data());
  };
  MPI_Barrier(world);
  const double t_copy = MPI_Wtime();
  long staged_at = 0;
  for (Entry &e : sends) {
    if (stage) {
      e.packet = reinterpret_cast<char *>(staged->data()) + staged_at;
      staged_at += kov::exchange::rounded(e.size);
      pack(e, reinterpret_cast<unsigned char *>(e.packet));
    } else if (e.shared) {
      int g[VRENK_MAX_RANK + 1], l[VRENK_MAX_RANK + 1];
      get_gl_strides_perm_i(b, g, l, tperm.data(), e.position);
      shm(rank - 1, rank, merged_a[e.position].data(), merged_ab[e.position].data(), ls_a, l, a->size,
          a->local_data_address, e.shared, rv_a, rva_send.data(), rv_recv.data(), rv_a);
    }
  }
  MPI_Barrier(world);
  const double t_copied = MPI_Wtime();
  if (stage)
    for (Entry &e : sends) {
      if (!e.shared) continue;
      int g[VRENK_MAX_RANK + 1], l[VRENK_MAX_RANK + 1];
      get_gl_strides_perm_i(b, g, l, tperm.data(), e.position);
      long offset = 0;
      walk(rank - 1, rank, merged_ab[e.position].data(), l, b->size, e.shared, e.packet, &offset, 0,
           rv_recv.data(), rv_a);
    }

  long share_a = a->size, share_b = b->size;
  for (int i = 0; i < rank; ++i) {
    share_a *= a->subgrid_sizes[i];
    share_b *= b->subgrid_sizes[i];
  }
  const double t_recv = MPI_Wtime();
  kov::exchange::run(
      std::move(msgs), kov::exchange::budget(std::max(share_a, share_b)), world, kTag, me,
      [&](int i, unsigned char *to) {
        Entry &e = sends[i];
        if (stage)
          std::memcpy(to, e.packet, static_cast<size_t>(e.size));
        else
          pack(e, to);
      },
      [&](int i, unsigned char *from) {
        long offset = 0;
        walk(rank - 1, rank, merged_b[recvs[i].position].data(), ls_b, b->size, b->local_data_address,
             reinterpret_cast<char *>(from), &offset, 0, rv_recv.data(), rv_a);
      },
      [] {});
  staged.reset();
  MPI_Barrier(world);
  const double t_recvd = MPI_Wtime();
  for (Lists &l : merged_a) free_lists(l);
  for (Lists &l : merged_ab) free_lists(l);
  for (Lists &l : merged_b) free_lists(l);
  ast_free_increasing_intervals(&lb_a, &ub_a, &st_a, &rv_a, &lb_b, &ub_b, &st_b, &rv_b);
  const double t_end = MPI_Wtime();
  if (std::getenv("TIME_AST") && me == 0) {
    std::fprintf(stderr, "AST: time total (sec) %g \n", t_end - t_start);
    std::fprintf(stderr, "AST: time copy (sec) %g \n", t_copied - t_copy);
    std::fprintf(stderr, "AST: time recv (sec) %g \n", t_recvd - t_recv);
    std::fflush(stderr);
  }
  return 0;
}

}  // extern "C"
