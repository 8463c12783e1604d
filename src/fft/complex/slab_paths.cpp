// The fast paths of the two slab layouts, on arrays their tests accept.
//
// Two axes (N0 x N1 over 1 x P): axis 0 is local and transformed in place,
// one distributed transpose into the setup's work array makes axis 1
// local, it is transformed there and a second transpose restores the slab.
// Square slabs may run in place instead: the transposes then pair the
// processes and need two (N/P)^2 buffers but no work array.
//
// Three axes (N0 x N1 x N2 over 1 x 1 x P): every local plane is
// transformed along axes 0 and 1; one all-to-all exchange of equal blocks
// gives each process L = N0 N1 / P whole lines of axis 2, which are
// transformed; the reverse exchange restores the slabs.
//
// Every step of both paths runs on the array's grid communicator, the one
// the calling thread's array lives on: two threads' transforms never meet
// in one collective. On one node with both arrays in node segments that
// hold the blocks of all processes one after another in rank order, the
// transposes copy between the segments and send nothing.
//
// The tables are made per call (4n + 128 elements for length n, the
// platform's table at element n); nothing else is allocated but the
// in-place path's two buffers.
#include <mpi.h>

#include <cstdint>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_cfft_parallel.h"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_cfft_slabs.h"
#include "vrenk_fftpack.h"
#include "vrenk_proc_grid.h"
#include "vrenk_sysinfo.h"
#include "vrenk_trans_kernels.h"

namespace kov::fft {
namespace {

template <class C>
struct Table {
  std::vector<C> area;
  explicit Table(int n) : area(4 * static_cast<std::size_t>(n > 0 ? n : 0) + 128) {
    if (n < 1) return;
    if constexpr (sizeof(C) == 8)
      cffti_(&n, area.data() + n);
    else
      zffti_(&n, area.data() + n);
  }
  C *data() { return area.data(); }
};

struct Slab {
  MPI_Comm comm = MPI_COMM_NULL;
  int P = 1, r = 0;
  void *sa = nullptr, *sb = nullptr;
  int shm = 0;
  Slab(VRENK_descriptor_p a, VRENK_descriptor_p w, int64_t block) : comm(VRENK_desc_pgrid_all_comm(a)) {
    if (comm == MPI_COMM_NULL) return;
    MPI_Comm_size(comm, &P);
    MPI_Comm_rank(comm, &r);
    if (w && KOV_sys_on_single_smp()) {
      sa = segment_in_grid_order(a, P, block);
      sb = segment_in_grid_order(w, P, block);
    }
    shm = sa && sb ? 1 : 0;
  }
};

template <class C>
void fast_2d(VRENK_descriptor_p a, VRENK_descriptor_p w, int n0, int n1, int iflag, int back) {
  if (!w || !w->local_data_address) return;
  const Slab s(a, w, int64_t{n0} * (n1 / (grid_processes(a))));
  if (s.comm == MPI_COMM_NULL) return;
  Table<C> t0(n0), t1(n1);
  const int dir = -iflag;
  const MPI_Fint comm = MPI_Comm_c2f(s.comm);
  C *x = static_cast<C *>(a->local_data_address), *b = static_cast<C *>(w->local_data_address);
  if constexpr (sizeof(C) == 8)
    fft2d_(x, b, s.sa, s.sb, &s.shm, &n0, &n1, &dir, t0.data(), t1.data(), &back, &comm);
  else
    zfft2d_(x, b, s.sa, s.sb, &s.shm, &n0, &n1, &dir, t0.data(), t1.data(), &back, &comm);
}

template <class C>
void fast_2d_in_place(VRENK_descriptor_p a, int iflag, int back) {
  const MPI_Comm c = VRENK_desc_pgrid_all_comm(a);
  if (c == MPI_COMM_NULL) return;
  int P = 1;
  MPI_Comm_size(c, &P);
  int n = a->extents[0];
  const std::size_t m = static_cast<std::size_t>(n / P);
  Table<C> table(n);
  std::vector<C> w1(m * m), w2(m * m);
  const int dir = -iflag;
  const MPI_Fint comm = MPI_Comm_c2f(c);
  C *x = static_cast<C *>(a->local_data_address);
  if constexpr (sizeof(C) == 8)
    fft2d_ip_(x, w1.data(), w2.data(), &n, &dir, table.data(), &back, &comm);
  else
    zfft2d_ip_(x, w1.data(), w2.data(), &n, &dir, table.data(), &back, &comm);
}

// The members of one width the three-axis path calls.
template <class C>
struct Three;

template <>
struct Three<KOV_cmpx8> {
  static void reorder(const KOV_cmpx8 *a, KOV_cmpx8 *b, const int *m, const int *n, const int *k) {
    clocal23_(a, b, m, n, k);
  }
  static void transpose(const int *m, const int *n, const KOV_cmpx8 *a, KOV_cmpx8 *b) { dtran_(m, n, a, m, b, n); }
  static void node_transpose(const int *n1, const int *n2, const void *s, void *d, const int *r, const int *p) {
    shm_dglobal12_(n1, n2, s, d, r, p);
  }
};

template <>
struct Three<KOV_cmpx16> {
  static void reorder(const KOV_cmpx16 *a, KOV_cmpx16 *b, const int *m, const int *n, const int *k) {
    zlocal23_(a, b, m, n, k);
  }
  static void transpose(const int *m, const int *n, const KOV_cmpx16 *a, KOV_cmpx16 *b) {
    rc_ztran_(m, n, a, m, b, n);
  }
  static void node_transpose(const int *n1, const int *n2, const void *s, void *d, const int *r, const int *p) {
    shm_zglobal12_(n1, n2, s, d, r, p);
  }
};

template <class C>
void columns(int n, int m, C *x, int dir, C *table) {
  if constexpr (sizeof(C) == 8)
    bfft_(&n, &m, x, &dir, table);
  else
    zbfft_(&n, &m, x, &dir, table);
}

// Every row of the m x n column-major a transformed: the rows become
// contiguous columns of b (at least m n elements) by a blocked local
// transpose, are transformed there and transposed back, which keeps the
// long strides of the rows out of the transforms.
template <class C>
void rows(int m, int n, C *a, C *b, int dir, C *table) {
  if (m < 1 || n < 1) return;
  Three<C>::transpose(&m, &n, a, b);
  columns(n, m, b, dir, table);
  Three<C>::transpose(&n, &m, b, a);
}

template <class C>
void fast_3d(VRENK_descriptor_p a, VRENK_descriptor_p w, int n0, int n1, int n2, int iflag, int back) {
  if (!w || !w->local_data_address) return;
  const int P = grid_processes(a);
  const int m2 = n2 / P, L = static_cast<int>(int64_t{n0} * n1 / P), K = L * m2;
  const Slab s(a, w, int64_t{n0} * n1 * m2);
  if (s.comm == MPI_COMM_NULL) return;
  Table<C> t0(n0), t1(n1), t2(n2);
  const int dir = -iflag, plane_size = n0 * n1;
  C *x = static_cast<C *>(a->local_data_address), *b = static_cast<C *>(w->local_data_address);
  columns(n0, n1 * m2, x, dir, t0.data());
  for (int64_t p = 0; p < m2; ++p) rows(n0, n1, x + p * plane_size, b, dir, t1.data());
  if (s.shm) {
    MPI_Barrier(s.comm);
    Three<C>::node_transpose(&plane_size, &n2, s.sa, s.sb, &s.r, &P);
    MPI_Barrier(s.comm);
    columns(n2, L, b, dir, t2.data());
    if (back == 2) return;
    MPI_Barrier(s.comm);
    Three<C>::node_transpose(&n2, &plane_size, s.sb, s.sa, &s.r, &P);
    MPI_Barrier(s.comm);
    return;
  }
  const MPI_Fint comm = MPI_Comm_c2f(s.comm);
  Three<C>::reorder(x, b, &L, &P, &m2);
  MPI_Barrier(s.comm);
  if constexpr (sizeof(C) == 8)
    sp_cglobal23_(b, x, &K, &comm);
  else
    sp_zglobal23_(b, x, &K, &comm);
  MPI_Barrier(s.comm);
  rows(L, n2, x, b, dir, t2.data());
  if (back == 2) return;
  MPI_Barrier(s.comm);
  if constexpr (sizeof(C) == 8)
    sp_cglobal23_(x, b, &K, &comm);
  else
    sp_zglobal23_(x, b, &K, &comm);
  MPI_Barrier(s.comm);
  Three<C>::reorder(b, x, &L, &m2, &P);
}

}  // namespace
}  // namespace kov::fft

using namespace kov::fft;

extern "C" {

void VRENK_i_fast_fft2d_c(VRENK_descriptor_p a, VRENK_descriptor_p w, int N0, int N1, int iflag, int back) {
  fast_2d<KOV_cmpx8>(a, w, N0, N1, iflag, back);
}

void VRENK_i_fast_fft2d_z(VRENK_descriptor_p a, VRENK_descriptor_p w, int N0, int N1, int iflag, int back) {
  fast_2d<KOV_cmpx16>(a, w, N0, N1, iflag, back);
}

void VRENK_i_fast_fft2d(VRENK_descriptor_p a, VRENK_descriptor_p w, int iflag, int back) {
  if (a->type == KOV_TYPE_CMPX8)
    VRENK_i_fast_fft2d_c(a, w, a->extents[0], a->extents[1], iflag, back);
  else if (a->type == KOV_TYPE_CMPX16)
    VRENK_i_fast_fft2d_z(a, w, a->extents[0], a->extents[1], iflag, back);
}

void VRENK_i_fast_fft2d_ip(VRENK_descriptor_p a, int iflag, int back) {
  if (a->type == KOV_TYPE_CMPX8)
    fast_2d_in_place<KOV_cmpx8>(a, iflag, back);
  else if (a->type == KOV_TYPE_CMPX16)
    fast_2d_in_place<KOV_cmpx16>(a, iflag, back);
}

void VRENK_i_fast_fft3d_c(VRENK_descriptor_p a, VRENK_descriptor_p w, int N0, int N1, int N2, int iflag,
                          int back) {
  fast_3d<KOV_cmpx8>(a, w, N0, N1, N2, iflag, back);
}

void VRENK_i_fast_fft3d_z(VRENK_descriptor_p a, VRENK_descriptor_p w, int N0, int N1, int N2, int iflag,
                          int back) {
  fast_3d<KOV_cmpx16>(a, w, N0, N1, N2, iflag, back);
}

void VRENK_i_fast_fft3d(VRENK_descriptor_p a, VRENK_descriptor_p w, int iflag, int back) {
  const int *e = a->extents;
  if (a->type == KOV_TYPE_CMPX8)
    VRENK_i_fast_fft3d_c(a, w, e[0], e[1], e[2], iflag, back);
  else if (a->type == KOV_TYPE_CMPX16)
    VRENK_i_fast_fft3d_z(a, w, e[0], e[1], e[2], iflag, back);
}

}  // extern "C"
