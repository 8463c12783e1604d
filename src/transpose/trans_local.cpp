// Axis permutation of an array held whole in the calling process's memory.
//
// The permutation is first reduced to its essential shape: axes of extent 1
// are dropped, and every run of source axes that stays adjacent and in
// order in the destination is collapsed into one axis (its destination
// stride continues the previous axis's). What is left is one of:
//   - a single axis: one contiguous copy;
//   - source axis 0 also the destination's innermost: contiguous runs,
//     copied whole, under a loop over the other axes;
//   - otherwise a two-axis transpose between source axis 0 (contiguous in
//     the source) and the source axis that is innermost in the destination,
//     done in cache-sized tiles, under a loop over the remaining axes.
// The outer loop steps two offsets by precomputed strides; no element
// computes its position from all of its indices. Offsets and counts are
// 64-bit throughout.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <kov/kov_errno-c.h>

#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_index.h"
#include "vrenk_trans.h"

namespace {

// Elements as words of their width, so the copies compile to plain moves.
struct Pair64 {
  uint64_t lo, hi;
};
template <int W>
struct Word;
template <>
struct Word<4> {
  using type = uint32_t;
};
template <>
struct Word<8> {
  using type = uint64_t;
};
template <>
struct Word<16> {
  using type = Pair64;
};

// Tile edge of the two-axis transpose: two tiles of this many elements
// squared stay within a first-level cache.
template <int W>
constexpr int64_t tile_edge() {
  return W == 4 ? 64 : 32;
}

// dst[j + i*ld] = src[i + j*ls] for i < rows, j < cols, tile by tile. Within
// a tile the source is read along its contiguous axis in short strips of
// four columns, the destination written along its contiguous axis.
template <class T, int64_t B>
void transpose_2d(const T *__restrict src, T *__restrict dst, int64_t rows, int64_t cols,
                  int64_t ls, int64_t ld) {
  for (int64_t jb = 0; jb < cols; jb += B) {
    const int64_t je = std::min(cols, jb + B);
    for (int64_t ib = 0; ib < rows; ib += B) {
      const int64_t ie = std::min(rows, ib + B);
      int64_t j = jb;
      for (; j + 4 <= je; j += 4) {
        const T *s0 = src + j * ls, *s1 = s0 + ls, *s2 = s1 + ls, *s3 = s2 + ls;
        for (int64_t i = ib; i < ie; ++i) {
          T *d = dst + i * ld + j;
          d[0] = s0[i];
          d[1] = s1[i];
          d[2] = s2[i];
          d[3] = s3[i];
        }
      }
      for (; j < je; ++j) {
        const T *s0 = src + j * ls;
        for (int64_t i = ib; i < ie; ++i) dst[i * ld + j] = s0[i];
      }
    }
  }
}

// The reduced permutation: axes in source order with their extents, source
// strides and destination strides, in elements.
struct Shape {
  int r = 0;
  int64_t n[VRENK_MAX_RANK];
  int64_t s[VRENK_MAX_RANK];
  int64_t d[VRENK_MAX_RANK];
};

// Builds the reduced shape; false when the array has no element.
bool reduce(int rank, const int *extents, const int *perm, Shape &out) {
  int64_t t[VRENK_MAX_RANK], d[VRENK_MAX_RANK];
  int64_t stride = 1;
  for (int i = 0; i < rank; ++i) {
    const int64_t e = extents[perm[i]];
    if (e <= 0) return false;
    t[i] = stride;
    stride *= e;
  }
  for (int i = 0; i < rank; ++i) d[perm[i]] = t[i];
  int64_t s = 1;
  out.r = 0;
  for (int k = 0; k < rank; ++k) {
    const int64_t e = extents[k];
    if (e == 1) continue;
    const int p = out.r - 1;
    if (p >= 0 && d[k] == out.d[p] * out.n[p]) {
      out.n[p] *= e;
    } else {
      out.n[out.r] = e;
      out.s[out.r] = s;
      out.d[out.r] = d[k];
      ++out.r;
    }
    s *= e;
  }
  return true;
}

// Runs body(source offset, destination offset) for every index combination
// of the listed axes, the first listed fastest.
template <class Body>
void for_each_outer(const Shape &sh, const int *axes, int m, Body &&body) {
  int64_t idx[VRENK_MAX_RANK] = {};
  int64_t so = 0, dof = 0;
  for (;;) {
    body(so, dof);
    int j = 0;
    for (; j < m; ++j) {
      const int a = axes[j];
      if (++idx[j] < sh.n[a]) {
        so += sh.s[a];
        dof += sh.d[a];
        break;
      }
      so -= sh.s[a] * (sh.n[a] - 1);
      dof -= sh.d[a] * (sh.n[a] - 1);
      idx[j] = 0;
    }
    if (j == m) return;
  }
}

template <int W>
void permute(const void *from, void *to, const Shape &sh) {
  using T = typename Word<W>::type;
  const T *src = static_cast<const T *>(from);
  T *dst = static_cast<T *>(to);
  if (sh.r == 0) {
    *dst = *src;
    return;
  }
  if (sh.r == 1) {
    std::memcpy(dst, src, static_cast<size_t>(sh.n[0]) * W);
    return;
  }
  int q = 0;
  for (int k = 0; k < sh.r; ++k)
    if (sh.d[k] == 1) q = k;
  int outer[VRENK_MAX_RANK], m = 0;
  for (int k = 1; k < sh.r; ++k)
    if (k != q) outer[m++] = k;
  if (q == 0) {
    const size_t run = static_cast<size_t>(sh.n[0]) * W;
    for_each_outer(sh, outer, m,
                   [&](int64_t so, int64_t dof) { std::memcpy(dst + dof, src + so, run); });
    return;
  }
  const int64_t rows = sh.n[0], cols = sh.n[q], ls = sh.s[q], ld = sh.d[0];
  for_each_outer(sh, outer, m, [&](int64_t so, int64_t dof) {
    transpose_2d<T, tile_edge<W>()>(src + so, dst + dof, rows, cols, ls, ld);
  });
}

// The slice kernel: source axis top outermost, down to axis 0.
template <int W>
void slice(int top, const int *extents, const int64_t *s, const int64_t *d, const void *from,
           void *to) {
  using T = typename Word<W>::type;
  const T *src = static_cast<const T *>(from);
  T *dst = static_cast<T *>(to);
  if (top == 0) {
    const int64_t n = extents[0], s0 = s[0], d0 = d[0];
    for (int64_t i = 0; i < n; ++i) dst[i * d0] = src[i * s0];
    return;
  }
  for (int64_t i = 0; i < extents[top]; ++i)
    slice<W>(top - 1, extents, s, d, src + i * s[top], dst + i * d[top]);
}

bool overlap(const void *a, const void *b, size_t bytes) {
  const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
  return x < y + bytes && y < x + bytes;
}

int trans_local_2(const void *src, void *dst, int rank, const int *extents, const int *perm,
                  int major, int type) {
  if (major != VRENK_MAJOR_COLUMN) return KOV_ERR_ARG_MAJOR;
  int w = 0, ierr = 0;
  VRENK_sizeof(type, &w, &ierr);
  if (ierr) return KOV_ERR_ARG_DTYPE;
  if (rank < 0 || rank > VRENK_MAX_RANK) return KOV_ERR_ARG_RANK;
  Shape sh;
  if (!reduce(rank, extents, perm, sh)) return 0;
  if (!src || !dst) return KOV_ERR_ARG_NULL;
  size_t bytes = static_cast<size_t>(w);
  for (int k = 0; k < sh.r; ++k) bytes *= static_cast<size_t>(sh.n[k]);
  // The same storage on both sides: the identity leaves it as it is, any
  // other permutation reads from a copy of the source.
  void *copy = nullptr;
  if (overlap(src, dst, bytes)) {
    if (src == dst && sh.r <= 1) return 0;
    copy = std::malloc(bytes);
    if (!copy) KOV_i_error_malloc();
    std::memcpy(copy, src, bytes);
    src = copy;
  }
  switch (w) {
    case 4: permute<4>(src, dst, sh); break;
    case 8: permute<8>(src, dst, sh); break;
    default: permute<16>(src, dst, sh); break;
  }
  std::free(copy);
  return 0;
}

}  // namespace

extern "C" {

int VRENK_i_trans_local_2(const void *src, void *dst, int rank, const int *extents,
                          const int *perm, int major, int type) {
  return kov::guarded([&] { return trans_local_2(src, dst, rank, extents, perm, major, type); });
}

int VRENK_i_trans_local(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *perm) {
  return VRENK_i_trans_local_2(a->local_data_address, b->local_data_address, a->rank, a->extents,
                               perm, a->major, a->type);
}

void VRENK_i_trans_elements_in_slice_float(int top, const int *src_extents, const int *,
                                           const int64_t *s, const int64_t *d, const void *src,
                                           void *dst) {
  slice<4>(top, src_extents, s, d, src, dst);
}

void VRENK_i_trans_elements_in_slice_complex(int top, const int *src_extents, const int *,
                                             const int64_t *s, const int64_t *d, const void *src,
                                             void *dst) {
  slice<8>(top, src_extents, s, d, src, dst);
}

void VRENK_i_trans_elements_in_slice_double_complex(int top, const int *src_extents, const int *,
                                                    const int64_t *s, const int64_t *d,
                                                    const void *src, void *dst) {
  slice<16>(top, src_extents, s, d, src, dst);
}

}  // extern "C"
