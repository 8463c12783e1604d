// The run kernels of the redistribution engine: the scan of one axis for
// the indices two processes share, the joins of runs that continue each
// other, and the box copy along runs, one member per element size.
#include "copy_runs.h"

#include <algorithm>
#include <cstring>

#include "vrenk_elem_types.hpp"

namespace {

using kov::Bits;

// Shape of an axis for the run scan: block size, grid extent, block start.
void axis_shape(VRENK_descriptor_p d, int axis, int *b, int *n, int *s) {
  // The block size is reported even for an axis that is not split, while the extent and start fall
  // back to 1 and 0, so one process then owns every block.
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  *b = d->block_sizes[axis];
  *n = 1;
  *s = 0;
  // The rank test must come before `grid_extents[axis]` is read, since an array axis may have no
  // matching grid axis.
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
  // With a stride on either side, elements are moved one by one as N-byte units; the index is
  // widened to long before multiplying, so large strides do not overflow int.
  auto *f = reinterpret_cast<const Bits<N> *>(from);
  auto *t = reinterpret_cast<Bits<N> *>(to);
  for (int k = 0; k < len; ++k) t[static_cast<long>(k) * ts] = f[static_cast<long>(k) * fs];
}

using Runs = const interval_run *const *;

// Walks the box from axis k down to axis 0: each level fixes one index, shifts both pointers by
// its own stride and recurses. Lengths are read from `fr` alone, so `tr` must pair with it run by
// run.
template <int N>
void copy_axis(int k, const int *fstr, const int *tstr, const unsigned char *from,
               unsigned char *to, Runs fr, Runs tr, const int *counts) {
  const int nr = counts[k];
  if (k == 0) {
    for (int r = 0; r < nr; ++r)
      copy_run<N>(from + static_cast<long>(fr[0][r].offset) * fstr[0] * N, fstr[0],
                  to + static_cast<long>(tr[0][r].offset) * tstr[0] * N, tstr[0], fr[0][r].length);
    return;
  }
  // Handles the last two axes in plain loops, saving a recursive call per index of axis 1. With a
  // source run {offset 2, length 3}, stride 10 and N = 8, the source rows start at bytes 160, 240
  // and 320.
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
int copy_intervals(int last, const int *fstr, const int *tstr, const void *from, void *to, Runs fr,
                   Runs tr, const int *counts) {
  // An axis without runs makes the box empty; leaving here avoids walking the outer axes for
  // nothing.
  for (int k = 0; k <= last; ++k)
    if (counts[k] == 0) return 0;
  copy_axis<N>(last, fstr, tstr, static_cast<const unsigned char *>(from),
               static_cast<unsigned char *>(to), fr, tr, counts);
  return 0;
}

}  // namespace

namespace kov::movers {

// An axis that holds one index of the box on both sides (a unit axis of
// a view, an instance axis of extent 1) only shifts both storages: it
// leaves the walk, so that the axes below it keep their whole runs (a unit
// axis innermost would otherwise cut every run into single elements).
void copy_box(int size, int rank, const int *fstr, const int *tstr, const void *from, void *to,
              Runs fr, Runs tr, const int *counts) {
  int fs[VRENK_MAX_RANK + 1], ts[VRENK_MAX_RANK + 1], n[VRENK_MAX_RANK + 1];
  const interval_run *f[VRENK_MAX_RANK + 1], *t[VRENK_MAX_RANK + 1];
  const unsigned char *src = static_cast<const unsigned char *>(from);
  unsigned char *dst = static_cast<unsigned char *>(to);
  int kept = 0;
  for (int k = 0; k < rank; ++k) {
    if (counts[k] == 1 && fr[k][0].length == 1) {
      src += static_cast<long>(fr[k][0].offset) * fstr[k] * size;
      dst += static_cast<long>(tr[k][0].offset) * tstr[k] * size;
      continue;
    }
    // Each kept axis takes its strides and runs along, so the compacted arrays still address the
    // original storage, in the original axis order.
    fs[kept] = fstr[k], ts[kept] = tstr[k], n[kept] = counts[k], f[kept] = fr[k], t[kept] = tr[k];
    ++kept;
  }
  // Every axis was dropped, or the rank is 0: one element is left, and `copy_intervals` needs at
  // least one axis.
  if (kept == 0) {
    std::memcpy(dst, src, static_cast<size_t>(size));
    return;
  }
  kov::dispatch_size(size, [&](auto bits) {
    return copy_intervals<sizeof(bits)>(kept - 1, fs, ts, src, dst, f, t, n);
  });
}

// Local runs {5,3} and {20,2} give message runs {0,3} and {3,2} and the total 5.
long message_runs(const interval_run *local, interval_run *msg, int n) {
  long total = 0;
  for (int r = 0; r < n; ++r) {
    msg[r].offset = static_cast<int32_t>(total);
    msg[r].length = local[r].length;
    total += local[r].length;
  }
  return total;
}

// Works in place, with `out` as the last joined run: {0,2}, {2,3}, {7,1} become {0,5}, {7,1}. Only
// neighbours in the list are compared, so runs should come in ascending order.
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

int scan_extent(VRENK_descriptor_p d, int axis) {
  int b, n, s;
  axis_shape(d, axis, &b, &n, &s);
  return n;
}

int merge_pairs(interval_run *a, interval_run *b, int n) {
  if (n == 0) return 0;
  int out = 0;
  for (int r = 1; r < n; ++r) {
    // A gap on either side keeps the pair apart, otherwise one joined length could not describe
    // both.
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

}  // namespace kov::movers

extern "C" {

// Walks the blocks of both owners in global order and records each overlap as a run in P's local
// storage. With N = 10, blocks of 2 and 3, two processes each and coordinates and starts 0, the
// runs are {0,2} and {4,1}. The caller must provide room for every run.
int scan_i_intervals(VRENK_descriptor_p P, VRENK_descriptor_p Q, int axis_p, int axis_q, int cp,
                     int cq, interval_run *runs) {
  const long N = P->extents[axis_p];
  int bP, nP, sP, bQ, nQ, sQ;
  axis_shape(P, axis_p, &bP, &nP, &sP);
  axis_shape(Q, axis_q, &bQ, &nQ, &sQ);
  if (nP == 1) cp = 0;
  if (nQ == 1) cq = 0;
  // The first block follows from the distance to the starting process, wrapped round the grid:
  // extent 4, start 3 and coordinate 1 give 1 - 3 + 4 = 2, hence global index 2 * bP.
  long pStart = static_cast<long>(bP) * (cp - sP + (cp < sP ? nP : 0));
  long qStart = static_cast<long>(bQ) * (cq - sQ + (cq < sQ ? nQ : 0));
  if (pStart >= N || qStart >= N) return 0;
  long pEnd = pStart + bP, qEnd = qStart + bQ, local = 0;
  const long pStep = static_cast<long>(nP) * bP, qStep = static_cast<long>(nQ) * bQ;
  int count = 0;
  while (pStart < N && qStart < N) {
    // `local` counts the elements in P's earlier blocks, so it advances with P's blocks and not
    // with Q's.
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
      // The last block may reach past the axis, so the length is clipped to N; `end` itself stays
      // unclipped for the tests below.
      runs[count].length = static_cast<int32_t>(std::min(end, N) - start);
      ++count;
      // At least one block ends at `end`, so the scan always progresses; when both end there, both
      // advance.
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

// These entry points take `last`, the highest axis index rather than a count, and walk all axes
// without dropping unit ones as `copy_box` does.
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

}  // extern "C"
