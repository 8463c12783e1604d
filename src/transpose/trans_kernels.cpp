// Blocked transposes of a column-major n1 x n2 source into its n2 x n1
// destination, one process's share at a time: the larger extent (n2 when
// they are equal) is split among the np processes of a group, so that np
// calls with the same matrices and ranks 0 .. np - 1 write every element of
// the destination exactly once. One template covers the three element
// sizes, the six block edges and the two variants.
//
// The aligned variant (v1) needs both extents to be multiples of B x np:
// every share then holds whole blocks, and elements go straight from the
// source to the destination with unrolled inner copies. The general
// variant (v2) takes any extents; each block passes through a B x B tile
// on the stack, so that the source is read and the destination written in
// contiguous runs down their columns and the strided accesses fall on the
// tile.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vrenk_elem_types.hpp"
#include "vrenk_trans_kernels.h"

namespace {

using index_t = std::int64_t;

// Indices [begin, end) of the split axis that one process covers.
struct Share {
  index_t begin, end;
};

Share aligned_share(index_t L, int rank, int np) {
  const index_t len = L / np;
  return {rank * len, rank * len + len};
}

Share general_share(index_t L, int rank, int np) {
  const index_t c = L / np + (L % np != 0);
  const index_t begin = rank * c;
  const index_t end = begin + c < L ? begin + c : L;
  return {begin, end > begin ? end : begin};
}

// Width of the column groups of the aligned kernel's row-split order.
template <int W, int B>
constexpr int group_width() {
  return (W < 16 || B == 8) ? 8 : 1;
}

template <int W, int B>
void aligned(index_t n1, index_t n2, const kov::Bits<W> *src, kov::Bits<W> *dst, int rank,
             int np) {
  if (n2 >= n1) {
    // Columns of the source (rows of the destination) are split.
    const Share s = aligned_share(n2, rank, np);
    for (index_t jb = s.begin; jb < s.end; jb += B)
      for (index_t ib = 0; ib < n1; ib += B)
        for (index_t i = ib; i < ib + B; ++i) {
          const kov::Bits<W> *from = src + i + jb * n1;
          kov::Bits<W> *to = dst + jb + i * n2;
#pragma GCC unroll 8
          for (int k = 0; k < B; ++k) to[k] = from[k * n1];
        }
    return;
  }
  // Rows of the source (whole columns of the destination) are split.
  constexpr int G = group_width<W, B>();
  const Share s = aligned_share(n1, rank, np);
  for (index_t jb = 0; jb < n2; jb += B)
    for (int r = 0; r < B; ++r)
      for (index_t jg = jb; jg < jb + B; jg += G)
        for (index_t ib = s.begin; ib < s.end; ib += B) {
          const index_t i = ib + r;
          const kov::Bits<W> *from = src + i + jg * n1;
          kov::Bits<W> *to = dst + jg + i * n2;
#pragma GCC unroll 8
          for (int k = 0; k < G; ++k) to[k] = from[k * n1];
        }
}

template <int W, int B>
void general(index_t n1, index_t n2, const kov::Bits<W> *src, kov::Bits<W> *dst, int rank,
             int np) {
  index_t i0 = 0, i1 = n1, j0 = 0, j1 = n2;
  if (n2 >= n1) {
    const Share s = general_share(n2, rank, np);
    j0 = s.begin, j1 = s.end;
  } else {
    const Share s = general_share(n1, rank, np);
    i0 = s.begin, i1 = s.end;
  }
  if (i0 >= i1 || j0 >= j1) return;
  kov::Bits<W> tile[B * B];
  for (index_t jb = j0; jb < j1; jb += B) {
    const index_t w = j1 - jb < B ? j1 - jb : B;
    for (index_t ib = i0; ib < i1; ib += B) {
      const index_t h = i1 - ib < B ? i1 - ib : B;
      for (index_t j = 0; j < w; ++j) {
        const kov::Bits<W> *from = src + ib + (jb + j) * n1;
        for (index_t i = 0; i < h; ++i) tile[j + i * B] = from[i];
      }
      for (index_t i = 0; i < h; ++i) {
        kov::Bits<W> *to = dst + jb + (ib + i) * n2;
        std::memcpy(to, tile + i * B, static_cast<std::size_t>(w) * W);
      }
    }
  }
}

template <int W, int B, int Variant>
void kernel(const int *n1, const int *n2, const void *src, void *dst, const int *rank,
            const int *np) {
  const auto *s = static_cast<const kov::Bits<W> *>(src);
  auto *d = static_cast<kov::Bits<W> *>(dst);
  if (*n1 <= 0 || *n2 <= 0) return;
  if constexpr (Variant == 1)
    aligned<W, B>(*n1, *n2, s, d, *rank, *np);
  else
    general<W, B>(*n1, *n2, s, d, *rank, *np);
}

// Whether the aligned kernel serves these extents for block edge B.
bool whole_blocks(int n1, int n2, int B, int np) {
  const long g = static_cast<long>(B) * np;
  return n1 % g == 0 && n2 % g == 0 && n1 % B == 0 && n2 % B == 0;
}

template <int W, int B>
void wrapper(const int *n1, const int *n2, const void *src, void *dst, const int *rank,
             const int *np) {
  if (whole_blocks(*n1, *n2, B, *np))
    kernel<W, B, 1>(n1, n2, src, dst, rank, np);
  else
    kernel<W, B, 2>(n1, n2, src, dst, rank, np);
}

using Kernel = void (*)(const int *, const int *, const void *, void *, const int *, const int *);

}  // namespace

// The block edge a dispatcher uses: the environment's when it is one of
// the six, else one that grows with the source rows per process.
extern "C" int vrenk_i_shm_block_edge(int n1, int np) {
  int e = 0;
  smp_trans_bsize_(&e);
  switch (e) {
    case 8: case 16: case 32: case 64: case 128: case 256: return e;
    default: break;
  }
  const int m = n1 / np;
  if (m >= 512) return 256;
  if (m >= 256) return 128;
  if (m >= 128) return 64;
  if (m >= 64) return 32;
  if (m >= 32) return 16;
  return 8;
}

namespace {

template <int W>
void dispatch(const int *n1, const int *n2, const void *src, void *dst, const int *rank,
              const int *np) {
  static constexpr Kernel v1[] = {kernel<W, 8, 1>,  kernel<W, 16, 1>,  kernel<W, 32, 1>,
                                  kernel<W, 64, 1>, kernel<W, 128, 1>, kernel<W, 256, 1>};
  static constexpr Kernel v2[] = {kernel<W, 8, 2>,  kernel<W, 16, 2>,  kernel<W, 32, 2>,
                                  kernel<W, 64, 2>, kernel<W, 128, 2>, kernel<W, 256, 2>};
  const int B = vrenk_i_shm_block_edge(*n1, *np);
  const int k = __builtin_ctz(static_cast<unsigned>(B)) - 3;
  (whole_blocks(*n1, *n2, B, *np) ? v1 : v2)[k](n1, n2, src, dst, rank, np);
}

}  // namespace

extern "C" {

#define VRENK_TRANS_DEFINE_BLOCK(L, W, B)                                                      \
  void shm_##L##global12_b##B##_(VRENK_TRANS_KERNEL_ARGS) {                                    \
    wrapper<W, B>(n1, n2, src, dst, rank, np);                                                 \
  }                                                                                            \
  void shm_##L##global12_v1_b##B##_(VRENK_TRANS_KERNEL_ARGS) {                                 \
    kernel<W, B, 1>(n1, n2, src, dst, rank, np);                                               \
  }                                                                                            \
  void shm_##L##global12_v2_b##B##_(VRENK_TRANS_KERNEL_ARGS) {                                 \
    kernel<W, B, 2>(n1, n2, src, dst, rank, np);                                               \
  }
VRENK_TRANS_BLOCK_KERNELS(VRENK_TRANS_DEFINE_BLOCK)
#undef VRENK_TRANS_DEFINE_BLOCK

void shm_sglobal12_(VRENK_TRANS_KERNEL_ARGS) { dispatch<4>(n1, n2, src, dst, rank, np); }
void shm_dglobal12_(VRENK_TRANS_KERNEL_ARGS) { dispatch<8>(n1, n2, src, dst, rank, np); }
void shm_zglobal12_(VRENK_TRANS_KERNEL_ARGS) { dispatch<16>(n1, n2, src, dst, rank, np); }

void smp_trans_bsize_(int *bsize) {
  const char *text = std::getenv("KOV_SMP_TRANS_BLOCK");
  long v = text ? std::strtol(text, nullptr, 10) : 0;
  // Out of the 4-byte range is no block edge either.
  if (v > INT32_MAX || v < INT32_MIN) v = 0;
  *bsize = static_cast<int>(v);
}

}  // extern "C"
