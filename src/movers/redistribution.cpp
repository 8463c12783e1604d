// The redistribution engine: any block-cyclic layout into any other.
//
// Ownership is decided axis by axis, so the elements a sender holds in src
// and a receiver holds in dst form the Cartesian product of per-axis index
// sets. Each pair of processes therefore exchanges one dense box: per axis a
// list of runs (consecutive global indices) says where the box's slices sit
// in local storage, and the box itself travels as raw bytes in the source
// storage order, with no header, both sides computing the same shape.
//
// Schedule: S passes (S the smallest power of two not below the process
// count); in pass j a process meets rank XOR j. The pairs of one pass are
// disjoint, the lower rank sends first and the higher receives first, and
// both sides agree on whether each message exists, so blocking sends cannot
// deadlock. Pass 0 moves the process's own share without a message.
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

// Blocking point-to-point of any byte count, in pieces an int can count.
constexpr long kPiece = 1L << 30;
// Both directions of one pair at once (either may be empty), in pieces
// an int can count; the pieces of the two directions are paired in order.
void exchange_bytes(const unsigned char *out, long sbytes, unsigned char *in, long rbytes, int partner,
                    MPI_Comm comm) {
  while (sbytes > 0 || rbytes > 0) {
    const int ns = static_cast<int>(std::min(sbytes, kPiece)), nr = static_cast<int>(std::min(rbytes, kPiece));
    if (ns > 0 && nr > 0)
      MPI_Sendrecv(out, ns, MPI_BYTE, partner, VRENK_TAG_REDIST, in, nr, MPI_BYTE, partner, VRENK_TAG_REDIST,
                   comm, MPI_STATUS_IGNORE);
    else if (ns > 0)
      MPI_Send(out, ns, MPI_BYTE, partner, VRENK_TAG_REDIST, comm);
    else
      MPI_Recv(in, nr, MPI_BYTE, partner, VRENK_TAG_REDIST, comm, MPI_STATUS_IGNORE);
    out += ns;
    in += nr;
    sbytes -= ns;
    rbytes -= nr;
  }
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
  for (int i = 0; i < rank; ++i) {
    if (holds_src) M = std::max(M, src->subgrid_sizes[i]);
    if (holds_dst) M = std::max(M, dst->subgrid_sizes[i]);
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
  if (S.valid(my_src_pos)) S.coords(my_src_pos, my_src_c);
  if (D.valid(my_dst_pos)) D.coords(my_dst_pos, my_dst_c);

  int passes = 1;
  while (passes < nprocs) passes <<= 1;
  // Send and receive buffers live for the call and grow to the largest
  // pass; a pass packs, exchanges in both directions at once, and unpacks.
  std::vector<unsigned char> sbuf, rbuf;
  int scounts[VRENK_MAX_RANK + 1], rcounts[VRENK_MAX_RANK + 1];
  int sT[VRENK_MAX_RANK + 1], rT[VRENK_MAX_RANK + 1], smstr[VRENK_MAX_RANK + 1], rmstr[VRENK_MAX_RANK + 1];
  auto grow = [](std::vector<unsigned char> &v, long bytes) {
    if (static_cast<long>(v.size()) < bytes) {
      std::vector<unsigned char>().swap(v);
      v.resize(static_cast<size_t>(bytes));
    }
  };

  for (int j = 0; j < passes; ++j) {
    const int partner = me ^ j;
    if (partner >= nprocs) continue;
    const int p_src_pos = S.position(partner), p_dst_pos = D.position(partner);

    long sbytes = 0, rbytes = 0;
    if (holds_src && S.valid(my_src_pos) && D.valid(p_dst_pos) && D.holds(partner)) {
      int pc[VRENK_MAX_RANK + 1];
      D.coords(p_dst_pos, pc);
      long elements = 1;
      for (int i = 0; i < rank; ++i) {
        const int n = merge_runs(
            src_runs[i], scan_i_intervals(src, dst, i, perm[i], my_src_c[i], pc[perm[i]], src_runs[i]));
        sT[i] = static_cast<int>(message_runs(src_runs[i], smsg_runs[i], n));
        scounts[i] = n;
        elements *= sT[i];
      }
      sbytes = elements * src->size;
      VRENK_i_get_strides(rank, sT, smstr, morder);
    }
    if (holds_dst && D.valid(my_dst_pos) && S.valid(p_src_pos) && S.holds(partner)) {
      int pc[VRENK_MAX_RANK + 1];
      S.coords(p_src_pos, pc);
      long elements = 1;
      for (int i = 0; i < rank; ++i) {
        const int n = merge_runs(
            dst_runs[i], scan_i_intervals(dst, src, perm[i], i, my_dst_c[perm[i]], pc[i], dst_runs[i]));
        rT[i] = static_cast<int>(message_runs(dst_runs[i], rmsg_runs[i], n));
        rcounts[i] = n;
        elements *= rT[i];
      }
      rbytes = elements * src->size;
      VRENK_i_get_strides(rank, rT, rmstr, morder);
    }
    if (sbytes > 0) {
      grow(sbuf, sbytes);
      copy_by_size(src->size, rank - 1, sstr, smstr, src->local_data_address, sbuf.data(), src_runs,
                   smsg_runs, scounts);
    }
    const unsigned char *in = sbuf.data();  // this process's own share
    if (partner != me) {
      if (rbytes > 0) grow(rbuf, rbytes);
      exchange_bytes(sbuf.data(), sbytes, rbuf.data(), rbytes, partner, world);
      in = rbuf.data();
    }
    if (rbytes > 0)
      copy_by_size(src->size, rank - 1, rmstr, pdstr, in, dst->local_data_address, rmsg_runs, dst_runs,
                   rcounts);
  }
  return 0;
}

}  // extern "C"
