// The two-axis transpose by one all-to-all exchange, for the 1 x P block
// layout: a P-process grid of extents (1, P), axis 0 whole everywhere, axis
// 1 in P blocks of N / P columns from grid column 0, both extents multiples
// of P. Each process holds an M x NB column-major matrix (NB = N / P).
//
// On every process r the local matrix is reordered into the destination's
// storage so that chunk q (MB x NB elements, MB = M / P) holds rows
// q MB .. q MB + MB - 1; one exchange of equal chunks sends
// chunk q to rank q and receives chunk q from rank q into T, which then
// holds rows r MB .. r MB + MB - 1 of the whole source as an MB x N matrix;
// its local transpose is the destination's N x MB local matrix. The only
// extra memory is T, which first holds a copy of the source when the two
// arrays share storage. All processes take part in the one collective, so the
// schedule cannot deadlock; the counts are 64-bit wide, and an exchange of
// 2^31 bytes or more goes as one derived element of c bytes per rank.
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vrenk_global.h"
#include "vrenk_proc_grid.h"
#include "vrenk_trans_2d.h"
#include "vrenk_trans_kernels.h"

namespace {

// Rows above which (with extents multiples of P^2) the exchange goes
// without the barrier ahead of it.
constexpr int64_t kNoBarrierElements = 8388608;

template <int W>
void reorder(const void *t, void *b, int64_t mb, int p, int64_t nb) {
  const auto *from = static_cast<const unsigned char *>(t);
  auto *to = static_cast<unsigned char *>(b);
  const std::size_t run = static_cast<std::size_t>(mb) * W;
  for (int q = 0; q < p; ++q)
    for (int64_t j = 0; j < nb; ++j)
      std::memcpy(to + (j + nb * q) * run, from + (q + int64_t{p} * j) * run, run);
}

template <int W>
void local_transpose(int n1, int n2, const void *src, void *dst) {
  const int zero = 0, one = 1;
  if constexpr (W == 4)
    shm_sglobal12_(&n1, &n2, src, dst, &zero, &one);
  else if constexpr (W == 8)
    shm_dglobal12_(&n1, &n2, src, dst, &zero, &one);
  else
    shm_zglobal12_(&n1, &n2, src, dst, &zero, &one);
}

// src: the local source matrix (may be t itself); t: the receive buffer.
template <int W>
void transpose_fast(const void *src, void *t, void *b, int m, int n, int p, MPI_Comm comm) {
  const int mb = m / p, nb = n / p;
  reorder<W>(src, b, mb, p, nb);
  vrenk_i_equal_alltoall(b, t, int64_t{mb} * nb * W, comm);
  local_transpose<W>(mb, n, t, b);
}

// One element of c bytes, for exchanges whose byte counts do not fit the
// 32-bit arguments: whole MiB pieces and the rest.
MPI_Datatype chunk_type(int64_t c) {
  constexpr int64_t piece = int64_t{1} << 20;
  MPI_Datatype mib, parts, whole;
  MPI_Type_contiguous(static_cast<int>(piece), MPI_BYTE, &mib);
  const int64_t pieces = c / piece, rest = c % piece;
  int lengths[2] = {static_cast<int>(pieces), static_cast<int>(rest)};
  MPI_Aint displs[2] = {0, static_cast<MPI_Aint>(pieces * piece)};
  MPI_Datatype types[2] = {mib, MPI_BYTE};
  MPI_Type_create_struct(rest ? 2 : 1, lengths, displs, types, &parts);
  MPI_Type_create_resized(parts, 0, static_cast<MPI_Aint>(c), &whole);
  MPI_Type_commit(&whole);
  MPI_Type_free(&parts);
  MPI_Type_free(&mib);
  return whole;
}

}  // namespace

extern "C" {

void vrenk_i_equal_alltoall(const void *send, void *recv, int64_t c, MPI_Comm comm) {
  int p = 1;
  MPI_Comm_size(comm, &p);
  if (c * p <= INT_MAX) {
    // Counts and displacements all fit: bytes as they are.
    std::vector<int> counts(p, static_cast<int>(c)), displs(p);
    for (int q = 0; q < p; ++q) displs[q] = static_cast<int>(q * c);
    MPI_Alltoallv(send, counts.data(), displs.data(), MPI_BYTE, recv, counts.data(), displs.data(),
                  MPI_BYTE, comm);
    return;
  }
  MPI_Datatype chunk = chunk_type(c);
  MPI_Alltoall(send, 1, chunk, recv, 1, chunk, comm);
  MPI_Type_free(&chunk);
}

void simple_global23_(const void *send, void *recv, const int64_t *c) {
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  vrenk_i_equal_alltoall(send, recv, *c, world);
}

#define VRENK_TRANS_DEFINE_FAST(L, W)                                                       \
  void vrenk_i_transpose_fast_##L##_(void *t, void *b, const int *m, const int *n,         \
                                     const int *p) {                                       \
    MPI_Comm world;                                                                         \
    VRENK_i_MPI_get_comm_world(&world);                                                     \
    transpose_fast<W>(t, t, b, *m, *n, *p, world);                                          \
  }                                                                                         \
  void vrenk_i_local_23_##L##_(const void *t, void *b, const int *mb, const int *p,        \
                               const int *nb) {                                            \
    reorder<W>(t, b, *mb, *p, *nb);                                                         \
  }                                                                                         \
  void vrenk_i_local12_##L##_(const void *src, void *dst, const int *rows, const int *cols) { \
    local_transpose<W>(*rows, *cols, src, dst);                                             \
  }
VRENK_TRANS_FAST_TYPES(VRENK_TRANS_DEFINE_FAST)
#undef VRENK_TRANS_DEFINE_FAST

void vrenk_i_transpose_fast(const void *src, void *t, void *b, int w, int m, int n, int p,
                            MPI_Comm comm) {
  switch (w) {
    case 4: transpose_fast<4>(src, t, b, m, n, p, comm); break;
    case 8: transpose_fast<8>(src, t, b, m, n, p, comm); break;
    default: transpose_fast<16>(src, t, b, m, n, p, comm); break;
  }
}

int VRENK_i_can_do_fast_2D_trans(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  int nworld = 0;
  MPI_Comm_size(world, &nworld);
  const int32_t *ga = a->procgrid_descriptor->grid_extents;
  const int32_t *gb = b->procgrid_descriptor->grid_extents;
  int64_t pa = 1, pb = 1;
  for (int i = 0; i < a->rank; ++i) pa *= ga[i], pb *= gb[i];
  if (pa != pb || pa < nworld) return 0;
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(a);
  if (comm == MPI_COMM_NULL || comm != VRENK_desc_pgrid_all_comm(b)) return 0;
  int P = 0;
  MPI_Comm_size(comm, &P);
  if (P < 1 || (P & (P - 1)) != 0) return 0;
  if (ga[0] != 1 || ga[1] != P || gb[0] != 1 || gb[1] != P) return 0;
  for (VRENK_descriptor_p d : {a, b}) {
    if (d->extents[0] % P || d->extents[1] % P) return 0;
    // The exact layout, from global data only: blocks of N / P from grid
    // column 0 (axis 0 is whole on a grid of one row).
    if (d->block_sizes[1] != d->extents[1] / P || d->block_start[1] != 0) return 0;
    if (d->major != VRENK_MAJOR_COLUMN) return 0;
  }
  if (a->size != b->size) return 0;
  const int64_t M = a->extents[0], N = a->extents[1], P2 = int64_t{P} * P;
  if (M % P2 == 0 && N % P2 == 0 && (M / P) * N > kNoBarrierElements) return 2;
  MPI_Barrier(world);
  return 1;
}

int VRENK_i_test_valid_array_for_fast_2d_trans(VRENK_descriptor_p d) {
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  int nworld = 0;
  MPI_Comm_size(world, &nworld);
  if (d->rank != 2) return -1;
  const int64_t g = int64_t{d->procgrid_descriptor->grid_extents[0]} *
                    d->procgrid_descriptor->grid_extents[1];
  if (g < nworld) return -1;
  if (d->extents[0] < g || !d->axis_is_local[0] || d->axis_is_local[1]) return -2;
  if (d->block_sizes[0] != (d->extents[1] + g - 1) / g) return -3;
  return 0;
}

}  // extern "C"
