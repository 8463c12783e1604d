// The redistribution engine: any block-cyclic layout into any other.
//
// Ownership is decided axis by axis, so the elements a sender holds in src
// and a receiver holds in dst form the Cartesian product of per-axis index
// sets. Each pair of processes therefore exchanges one dense box: per axis a
// list of runs (consecutive global indices) says where the box's slices sit
// in local storage, and the box itself travels as raw bytes in the source
// storage order, with no header, both sides computing the same shape.
//
// Schedule: the movers' windowed exchange (vrenk_exchange.h). A process
// finds the boxes it sends to and receives from every other process, then
// posts them nonblocking in windows of at most the byte budget (64 MiB or
// its larger local share, whichever is larger), in the key order
// 2 x (sender XOR receiver) + (sender above receiver), so partners are met
// in the order rank XOR 1, XOR 2, ... Each box is packed straight into its
// slot of the window buffer and sent as soon as it is packed; each received
// box is unpacked as soon as it has arrived. The process's own share goes
// from src to dst directly, without a buffer, while the first window is in
// flight. Messages carry tag 1011 on the thread's world communicator, one
// per pair and direction (pieces of at most 1 GiB), only between processes
// that share elements; a process outside both grids makes no call.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"
#include "vrenk_movers.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_exchange.h"

namespace {

using kov::Bits;

// What the engine reads of one array, with axes beyond the grid's rank
// treated as held whole (grid extent 1).
struct Layout {
  VRENK_descriptor_p d;
  VRENK_procgrid_desc_p g;
  const int32_t *table = nullptr;
  int count = 0;  // processes in the grid
  bool distributed = false;

  explicit Layout(VRENK_descriptor_p desc) : d(desc), g(desc->procgrid_descriptor) {
    table = VRENK_procgrid_proc_table_ptr(g);
    count = 1;
    for (int i = 0; i < g->rank; ++i) count *= g->grid_extents[i];
    distributed = d->distrib != 0;
  }
  int position(int world_rank) const {
    if (!table || count <= 0) return VRENK_NOT_IN_GRID;
    for (int p = 0; p < count; ++p)
      if (table[p] == world_rank) return p;
    return VRENK_NOT_IN_GRID;
  }
  bool valid(int pos) const { return pos != VRENK_NOT_IN_GRID && pos >= 0 && pos < count; }
  // Whether the process at this world rank keeps a share of the array.
  bool holds(int world_rank) const { return distributed || world_rank == d->home; }
  // Grid coordinates (per array axis) of a grid position.
  void coords(int pos, int *c) const {
    int grid_c[VRENK_MAX_RANK + 1] = {0};
    VRENK_i_1_to_ND_coords(g->rank, g->grid_extents, grid_c, &pos, VRENK_pgrid_order(g));
    for (int i = 0; i < d->rank; ++i) c[i] = distributed && i < g->rank ? grid_c[i] : 0;
  }
};

// Shape of an axis for the run scan: block size, grid extent, block start.
void axis_shape(VRENK_descriptor_p d, int axis, int *b, int *n, int *s) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  *b = d->block_sizes[axis];
  *n = 1;
  *s = 0;
  if (d->distrib != 0 && axis < g->rank && g->grid_extents[axis] > 1) {
    *n = g->grid_extents[axis];
    *s = d->block_start[axis];
  }
}

// The innermost axis: one run, strided or not.
template <int N>
inline void copy_run(const unsigned char *from, int fs, unsigned char *to, int ts, int len) {
  if (fs == 1 && ts == 1) {
    std::memcpy(to, from, static_cast<size_t>(len) * N);
    return;
  }
  auto *f = reinterpret_cast<const Bits<N> *>(from);
  auto *t = reinterpret_cast<Bits<N> *>(to);
  for (int k = 0; k < len; ++k) t[static_cast<long>(k) * ts] = f[static_cast<long>(k) * fs];
}

template <int N>
void copy_axis(int k, const int *fstr, const int *tstr, const unsigned char *from,
               unsigned char *to, interval_run **fr, interval_run **tr, const int *counts) {
  const int nr = counts[k];
  if (k == 0) {
    for (int r = 0; r < nr; ++r)
      copy_run<N>(from + static_cast<long>(fr[0][r].offset) * fstr[0] * N, fstr[0],
                  to + static_cast<long>(tr[0][r].offset) * tstr[0] * N, tstr[0], fr[0][r].length);
    return;
  }
  if (k == 1 && fstr[0] == 1 && tstr[0] == 1) {
    // Contiguous runs along axis 0 on both sides: one copy per run.
    const int n0 = counts[0];
    const interval_run *f0 = fr[0], *t0 = tr[0];
    for (int r = 0; r < nr; ++r) {
      for (int t = 0; t < fr[1][r].length; ++t) {
        const unsigned char *f = from + (static_cast<long>(fr[1][r].offset) + t) * fstr[1] * N;
        unsigned char *d = to + (static_cast<long>(tr[1][r].offset) + t) * tstr[1] * N;
        for (int q = 0; q < n0; ++q)
          std::memcpy(d + static_cast<long>(t0[q].offset) * N, f + static_cast<long>(f0[q].offset) * N,
                      static_cast<size_t>(f0[q].length) * N);
      }
    }
    return;
  }
  for (int r = 0; r < nr; ++r) {
    for (int t = 0; t < fr[k][r].length; ++t) {
      copy_axis<N>(k - 1, fstr, tstr, from + (static_cast<long>(fr[k][r].offset) + t) * fstr[k] * N,
                   to + (static_cast<long>(tr[k][r].offset) + t) * tstr[k] * N, fr, tr, counts);
    }
  }
}

template <int N>
int copy_intervals(int last, const int *fstr, const int *tstr, const void *from, void *to,
                   interval_run **fr, interval_run **tr, const int *counts) {
  for (int k = 0; k <= last; ++k)
    if (counts[k] == 0) return 0;
  copy_axis<N>(last, fstr, tstr, static_cast<const unsigned char *>(from),
               static_cast<unsigned char *>(to), fr, tr, counts);
  return 0;
}

void copy_by_size(int size, int last, const int *fstr, const int *tstr, const void *from, void *to,
                  interval_run **fr, interval_run **tr, const int *counts) {
  kov::dispatch_size(size, [&](auto bits) {
    return copy_intervals<sizeof(bits)>(last, fstr, tstr, from, to, fr, tr, counts);
  });
}

// Runs of the message side: the same lengths, laid end to end.
long message_runs(const interval_run *local, interval_run *msg, int n) {
  long total = 0;
  for (int r = 0; r < n; ++r) {
    msg[r].offset = static_cast<int32_t>(total);
    msg[r].length = local[r].length;
    total += local[r].length;
  }
  return total;
}

// Runs that continue each other in local storage also continue each other
// in the message; joining them shortens the innermost copies.
int merge_runs(interval_run *local, int n) {
  if (n == 0) return 0;
  int out = 0;
  for (int r = 1; r < n; ++r) {
    if (local[out].offset + local[out].length == local[r].offset)
      local[out].length += local[r].length;
    else
      local[++out] = local[r];
  }
  return out + 1;
}

// Joins paired runs (equal lengths, pairwise) that continue each other on
// both sides; returns the new count.
int merge_pairs(interval_run *a, interval_run *b, int n) {
  if (n == 0) return 0;
  int out = 0;
  for (int r = 1; r < n; ++r) {
    if (a[out].offset + a[out].length == a[r].offset && b[out].offset + b[out].length == b[r].offset) {
      a[out].length += a[r].length;
      b[out].length += b[r].length;
    } else {
      a[++out] = a[r];
      b[out] = b[r];
    }
  }
  return out + 1;
}

}  // namespace

extern "C" {

int scan_i_intervals(VRENK_descriptor_p P, VRENK_descriptor_p Q, int axis_p, int axis_q, int cp,
                     int cq, interval_run *runs) {
  const long N = P->extents[axis_p];
  int bP, nP, sP, bQ, nQ, sQ;
  axis_shape(P, axis_p, &bP, &nP, &sP);
  axis_shape(Q, axis_q, &bQ, &nQ, &sQ);
  if (nP == 1) cp = 0;
  if (nQ == 1) cq = 0;
  long pStart = static_cast<long>(bP) * (cp - sP + (cp < sP ? nP : 0));
  long qStart = static_cast<long>(bQ) * (cq - sQ + (cq < sQ ? nQ : 0));
  if (pStart >= N || qStart >= N) return 0;
  long pEnd = pStart + bP, qEnd = qStart + bQ, local = 0;
  const long pStep = static_cast<long>(nP) * bP, qStep = static_cast<long>(nQ) * bQ;
  int count = 0;
  while (pStart < N && qStart < N) {
    if (pEnd <= qStart) {
      pStart += pStep;
      pEnd = pStart + bP;
      local += bP;
    } else if (qEnd <= pStart) {
      qStart += qStep;
      qEnd = qStart + bQ;
    } else {
      const long start = std::max(pStart, qStart), end = std::min(pEnd, qEnd);
      runs[count].offset = static_cast<int32_t>(local + start - pStart);
      runs[count].length = static_cast<int32_t>(std::min(end, N) - start);
      ++count;
      const bool adv_p = end == pEnd, adv_q = end == qEnd;
      if (adv_p) {
        pStart += pStep;
        pEnd = pStart + bP;
        local += bP;
      }
      if (adv_q) {
        qStart += qStep;
        qEnd = qStart + bQ;
      }
    }
  }
  return count;
}

#define VRENK_COPY_INTERVALS(N)                                                                    \
  int VRENK_i_copy_intervals_##N(int last, const int *, const int *, const int *fs, const int *ts, \
                                 const void *from, void *to, interval_run **fr, interval_run **tr, \
                                 const int *counts) {                                              \
    return copy_intervals<N>(last, fs, ts, from, to, fr, tr, counts);                              \
  }
VRENK_COPY_INTERVALS(4)
VRENK_COPY_INTERVALS(8)
VRENK_COPY_INTERVALS(16)
#undef VRENK_COPY_INTERVALS

int VRENK_i_translate_rank(VRENK_descriptor_p d, int world_rank) {
  return Layout(d).position(world_rank);
}

int VRENK_i_new_send(VRENK_descriptor_p src, VRENK_descriptor_p dst, const int *perm) {
  VRENK_thread_desc_lock(&src, 1, VRENK_PGRID_LOCK_NONE);
  VRENK_thread_desc_lock(&dst, 1, VRENK_PGRID_LOCK_NONE);
  struct Unlock {
    VRENK_descriptor_p s, d;
    ~Unlock() {
      VRENK_thread_desc_unlock(&s, 1);
      VRENK_thread_desc_unlock(&d, 1);
    }
  } unlock{src, dst};

  int me = 0, nprocs = 1;
  VRENK_get_myrank(&me);
  VRENK_get_nprocs(&nprocs);
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  const bool in_src = VRENK_desc_pgrid_all_comm(src) != MPI_COMM_NULL;
  const bool in_dst = VRENK_desc_pgrid_all_comm(dst) != MPI_COMM_NULL;
  if (!in_src && !in_dst) return 0;

  const Layout S(src), D(dst);
  const int rank = src->rank;
  const bool holds_src = in_src && S.holds(me);
  const bool holds_dst = in_dst && D.holds(me);

  int M = 0;
  long src_share = holds_src ? src->size : 0, dst_share = holds_dst ? dst->size : 0;
  for (int i = 0; i < rank; ++i) {
    if (holds_src) M = std::max(M, src->subgrid_sizes[i]);
    if (holds_dst) M = std::max(M, dst->subgrid_sizes[i]);
    src_share *= src->subgrid_sizes[i];
    dst_share *= dst->subgrid_sizes[i];
  }
  int ident[VRENK_MAX_RANK + 1];
  if (!perm) {
    for (int i = 0; i < rank; ++i) ident[i] = i;
    perm = ident;
  }
  if (M == 0) return 0;  // nothing to send or receive on this process

  // Run tables: source and message runs (send), message and destination
  // runs (receive), M runs per axis each.
  std::vector<interval_run> store(static_cast<size_t>(4) * rank * M);
  interval_run *src_runs[VRENK_MAX_RANK + 1], *smsg_runs[VRENK_MAX_RANK + 1];
  interval_run *dst_runs[VRENK_MAX_RANK + 1], *rmsg_runs[VRENK_MAX_RANK + 1];
  for (int i = 0; i < rank; ++i) {
    src_runs[i] = &store[static_cast<size_t>(4 * i + 0) * M];
    smsg_runs[i] = &store[static_cast<size_t>(4 * i + 1) * M];
    dst_runs[i] = &store[static_cast<size_t>(4 * i + 2) * M];
    rmsg_runs[i] = &store[static_cast<size_t>(4 * i + 3) * M];
  }

  int sstr[VRENK_MAX_RANK + 1], dstr[VRENK_MAX_RANK + 1], pdstr[VRENK_MAX_RANK + 1];
  VRENK_i_get_strides(rank, src->subgrid_sizes, sstr, VRENK_desc_order(src));
  VRENK_i_get_strides(rank, dst->subgrid_sizes, dstr, VRENK_desc_order(dst));
  for (int i = 0; i < rank; ++i) pdstr[i] = dstr[perm[i]];
  const char morder = VRENK_desc_order(src);

  int my_src_c[VRENK_MAX_RANK + 1] = {0}, my_dst_c[VRENK_MAX_RANK + 1] = {0};
  const int my_src_pos = S.position(me), my_dst_pos = D.position(me);
  const bool sends = holds_src && S.valid(my_src_pos), receives = holds_dst && D.valid(my_dst_pos);
  if (S.valid(my_src_pos)) S.coords(my_src_pos, my_src_c);
  if (D.valid(my_dst_pos)) D.coords(my_dst_pos, my_dst_c);

  int scounts[VRENK_MAX_RANK + 1], rcounts[VRENK_MAX_RANK + 1];
  int sT[VRENK_MAX_RANK + 1], rT[VRENK_MAX_RANK + 1], smstr[VRENK_MAX_RANK + 1], rmstr[VRENK_MAX_RANK + 1];
  // The box this process sends to the partner: its runs in src (merged
  // where they continue each other) and in the message; bytes, 0 for none.
  auto send_box = [&](int partner, bool merge) -> long {
    const int pos = D.position(partner);
    if (!sends || !D.valid(pos) || !D.holds(partner)) return 0;
    int pc[VRENK_MAX_RANK + 1];
    D.coords(pos, pc);
    long elements = 1;
    for (int i = 0; i < rank; ++i) {
      int n = scan_i_intervals(src, dst, i, perm[i], my_src_c[i], pc[perm[i]], src_runs[i]);
      if (merge) n = merge_runs(src_runs[i], n);
      sT[i] = static_cast<int>(message_runs(src_runs[i], smsg_runs[i], n));
      scounts[i] = n;
      elements *= sT[i];
    }
    VRENK_i_get_strides(rank, sT, smstr, morder);
    return elements * src->size;
  };
  auto recv_box = [&](int partner, bool merge) -> long {
    const int pos = S.position(partner);
    if (!receives || !S.valid(pos) || !S.holds(partner)) return 0;
    int pc[VRENK_MAX_RANK + 1];
    S.coords(pos, pc);
    long elements = 1;
    for (int i = 0; i < rank; ++i) {
      int n = scan_i_intervals(dst, src, perm[i], i, my_dst_c[perm[i]], pc[i], dst_runs[i]);
      if (merge) n = merge_runs(dst_runs[i], n);
      rT[i] = static_cast<int>(message_runs(dst_runs[i], rmsg_runs[i], n));
      rcounts[i] = n;
      elements *= rT[i];
    }
    VRENK_i_get_strides(rank, rT, rmstr, morder);
    return elements * src->size;
  };

  std::vector<kov::exchange::Message> msgs;
  for (int q = 0; q < nprocs; ++q) {
    if (q == me) continue;
    if (const long b = send_box(q, false)) msgs.push_back({b, q, true, q, kov::exchange::key(me, q)});
    if (const long b = recv_box(q, false)) msgs.push_back({b, q, false, q, kov::exchange::key(q, me)});
  }
  auto pack = [&](int q, unsigned char *buf) {
    send_box(q, true);
    copy_by_size(src->size, rank - 1, sstr, smstr, src->local_data_address, buf, src_runs, smsg_runs,
                 scounts);
  };
  auto unpack = [&](int q, unsigned char *buf) {
    recv_box(q, true);
    copy_by_size(src->size, rank - 1, rmstr, pdstr, buf, dst->local_data_address, rmsg_runs, dst_runs,
                 rcounts);
  };
  // The own share: unmerged, both scans cut the same global segments (one
  // per pair of overlapping blocks), so the source and destination runs
  // pair up; runs that continue each other on both sides are then joined.
  auto own = [&] {
    if (send_box(me, false) == 0 || recv_box(me, false) == 0) return;
    for (int i = 0; i < rank; ++i) rcounts[i] = merge_pairs(src_runs[i], dst_runs[i], scounts[i]);
    copy_by_size(src->size, rank - 1, sstr, pdstr, src->local_data_address, dst->local_data_address,
                 src_runs, dst_runs, rcounts);
  };
  kov::exchange::run(std::move(msgs), kov::exchange::budget(std::max(src_share, dst_share)), world,
                     VRENK_TAG_REDIST, -1, pack, unpack, own);
  return 0;
}

}  // extern "C"
