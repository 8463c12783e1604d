// The kernels of the slab paths, in the two complex widths from one
// template each: the two-axis slab transform out of place and in place,
// row transforms through a scratch line, the local reorders and
// transposes, and the exchanges of equal blocks (all-to-all and pairwise
// in place). The local reorders and the all-to-all are those of the
// distributed transpose; only their by-address faces are added here.
#include <mpi.h>

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "vrenk_cfft_parallel.h"
#include "vrenk_cfft_slabs.h"
#include "vrenk_errors.h"
#include "vrenk_fftpack.h"
#include "vrenk_global.h"

namespace kov::fft {
namespace {

// The members of one width.
template <class C>
struct Width;

// Binds the common names the templates call to the kernels for 8-byte elements. Both
// specialisations keep identical signatures, so one template body serves either width, and a
// member added here is needed in the other as well.
template <>
struct Width<KOV_cmpx8> {
  // The area passed as t to forward and backward starts at element n of a table, which is why rows
  // hands over table + n. columns takes the same table from its first element.
  static void forward(const int *n, KOV_cmpx8 *c, KOV_cmpx8 *t) { cfftf_(n, c, t); }
  static void backward(const int *n, KOV_cmpx8 *c, KOV_cmpx8 *t) { cfftb_(n, c, t); }
  static void columns(const int *n, const int *m, KOV_cmpx8 *x, const int *dir, KOV_cmpx8 *t) {
    bfft_(n, m, x, dir, t);
  }
  static void gtran(KOV_cmpx8 *a, KOV_cmpx8 *b, void *sa, void *sb, const int *shm, const int *R,
                    const int *Cn, const MPI_Fint *comm) {
    gtran_(a, b, sa, sb, shm, R, Cn, comm);
  }
  static void gtran_ip(KOV_cmpx8 *a, KOV_cmpx8 *w1, KOV_cmpx8 *w2, const int *n, const int *P,
                       const MPI_Fint *comm) {
    gtran_ip_(a, w1, w2, n, P, comm);
  }
  // The leading dimensions are m for the source and n for the result, so both blocks must be
  // packed, with no gap between columns.
  static void transpose(const int *m, const int *n, const KOV_cmpx8 *a, KOV_cmpx8 *b) {
    dtran_(m, n, a, m, b, n);
  }
  static void reorder(const int *m, const int *p, const int *k, const KOV_cmpx8 *a, KOV_cmpx8 *b) {
    dtran3_(m, p, k, a, nullptr, b);
  }
  static void exchange(const KOV_cmpx8 *a, KOV_cmpx8 *b, const int *count, const MPI_Fint *comm) {
    sp_cglobal23_(a, b, count, comm);
  }
};

// The same members for 16-byte elements. Argument order matches the 8-byte set throughout; only
// the kernels behind the names differ.
template <>
struct Width<KOV_cmpx16> {
  static void forward(const int *n, KOV_cmpx16 *c, KOV_cmpx16 *t) { zfftf_(n, c, t); }
  static void backward(const int *n, KOV_cmpx16 *c, KOV_cmpx16 *t) { zfftb_(n, c, t); }
  static void columns(const int *n, const int *m, KOV_cmpx16 *x, const int *dir, KOV_cmpx16 *t) {
    zbfft_(n, m, x, dir, t);
  }
  static void gtran(KOV_cmpx16 *a, KOV_cmpx16 *b, void *sa, void *sb, const int *shm, const int *R,
                    const int *Cn, const MPI_Fint *comm) {
    zgtran_(a, b, sa, sb, shm, R, Cn, comm);
  }
  static void gtran_ip(KOV_cmpx16 *a, KOV_cmpx16 *w1, KOV_cmpx16 *w2, const int *n, const int *P,
                       const MPI_Fint *comm) {
    zgtran_ip_(a, w1, w2, n, P, comm);
  }
  static void transpose(const int *m, const int *n, const KOV_cmpx16 *a, KOV_cmpx16 *b) {
    rc_ztran_(m, n, a, m, b, n);
  }
  static void reorder(const int *m, const int *p, const int *k, const KOV_cmpx16 *a, KOV_cmpx16 *b) {
    ztran3_(m, p, k, a, nullptr, b);
  }
  static void exchange(const KOV_cmpx16 *a, KOV_cmpx16 *b, const int *count, const MPI_Fint *comm) {
    sp_zglobal23_(a, b, count, comm);
  }
};

// The kernels take a Fortran handle by address, so the calling thread's world is converted here
// and callers keep the result in a variable.
MPI_Fint thread_world() {
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  return MPI_Comm_c2f(w);
}

// On entry a holds an n0 x (n1 / P) slab and b must have room for n1 x (n0 / P). Both extents must
// be multiples of P, or the divisions drop columns or rows. With n0 = 8, n1 = 4 and P = 2, a is 8
// x 2 and b is 4 x 4, 16 elements each.
template <class C>
void two_axes(C *a, C *b, void *sa, void *sb, int shm, int n0, int n1, int dir, C *t0, C *t1, int back,
              MPI_Fint comm) {
  int P = 1;
  MPI_Comm_size(MPI_Comm_f2c(comm), &P);
  const int cols = n1 / P, rows = n0 / P;
  Width<C>::columns(&n0, &cols, a, &dir, t0);
  Width<C>::gtran(a, b, sa, sb, &shm, &n0, &n1, &comm);
  Width<C>::columns(&n1, &rows, b, &dir, t1);
  // The way back swaps the arrays, their segments and the extents together; swapping only some of
  // them would describe the wrong source shape.
  if (back == 1) {
    Width<C>::gtran(b, a, sb, sa, &shm, &n1, &n0, &comm);
  } else if (n1 > 0 && rows > 0) {
    // Without the return transpose the result stays in transposed order, n1 x (n0 / P), but is
    // still delivered in a. It fits because n1 * (n0 / P) equals the slab's own element count.
    std::memcpy(static_cast<void *>(a), b, sizeof(C) * static_cast<std::size_t>(n1) * rows);
  }
}

// The array is square, so one table of length n serves both axes and the transposed block has the
// shape of the slab it replaces. Unless back is 1, a is left transposed.
template <class C>
void two_axes_in_place(C *a, C *w1, C *w2, int n, int dir, C *table, int back, MPI_Fint comm) {
  int P = 1;
  MPI_Comm_size(MPI_Comm_f2c(comm), &P);
  const int cols = n / P;
  Width<C>::columns(&n, &cols, a, &dir, table);
  Width<C>::gtran_ip(a, w1, w2, &n, &P, &comm);
  Width<C>::columns(&n, &cols, a, &dir, table);
  if (back == 1) Width<C>::gtran_ip(a, w1, w2, &n, &P, &comm);
}

// Every row of the m x n column-major a, gathered into w, transformed and
// scattered back.
template <class C>
void rows(int m, int n, C *a, C *table, C *w, bool forward) {
  // Returning early keeps a transform of length zero from being started.
  if (m < 1 || n < 1) return;
  for (int64_t i = 0; i < m; ++i) {
    // A row's elements lie m apart, while the transform needs them contiguous, so w must hold at
    // least n elements. The 64-bit indices keep j * m from overflowing for large blocks.
    for (int64_t j = 0; j < n; ++j) w[j] = a[i + j * m];
    if (forward)
      Width<C>::forward(&n, w, table + n);
    else
      Width<C>::backward(&n, w, table + n);
    for (int64_t j = 0; j < n; ++j) a[i + j * m] = w[j];
  }
}

// b (m x k x n) from a (m x n x k), for any element type.
template <class T>
void reorder_any(const T *a, T *b, int m, int n, int k) {
  // The runs are moved with memcpy, so a and b must not overlap; in-place callers copy the block
  // first.
  if (m < 1 || n < 1 || k < 1) return;
  // Each run of m elements keeps its inner order and only its position changes. With m = 2, n = 3,
  // k = 4, the run i = 1, j = 2 moves from element (1 + 2 * 3) * 2 = 14 to (2 + 1 * 4) * 2 = 12.
  for (int64_t j = 0; j < k; ++j)
    for (int64_t i = 0; i < n; ++i)
      std::memcpy(static_cast<void *>(b + (j + i * k) * m), a + (i + j * n) * m, sizeof(T) * m);
}

// b (n x m) = transpose of the m x n a, for any element type.
template <class T>
void transpose_any(const T *a, T *b, int m, int n) {
  // For m = 2 and n = 3, the element at row 1, column 0 moves from a[1] to b[3]. The blocks must
  // be distinct, since later reads would otherwise see overwritten elements.
  for (int64_t i = 0; i < m; ++i)
    for (int64_t j = 0; j < n; ++j) b[j + i * n] = a[i + j * m];
}

// The P x P matrix of m-element blocks in data, transposed in place.
template <class C>
void block_transpose(C *data, C *scratch, int m, int P) {
  // scratch needs room for one block of m elements, not for the whole matrix.
  if (m < 1) return;
  const std::size_t bytes = sizeof(C) * static_cast<std::size_t>(m);
  // Only pairs above the diagonal are visited: visiting (j, i) as well would swap each pair back.
  // Diagonal blocks stay where they are.
  for (int64_t i = 0; i < P; ++i)
    for (int64_t j = i + 1; j < P; ++j) {
      // With P = 3 and m = 2, the pair i = 0, j = 1 swaps the blocks starting at elements 6 and 2.
      C *x = data + (i + j * P) * m, *y = data + (j + i * P) * m;
      std::memcpy(static_cast<void *>(scratch), x, bytes);
      std::memcpy(static_cast<void *>(x), y, bytes);
      std::memcpy(static_cast<void *>(y), scratch, bytes);
    }
}

// The tag tells which side sent the message: the first marks blocks from the higher rank of a
// pair, the second those from the lower.
constexpr int kHighTag = 1001, kLowTag = 1002;

// Swaps block q of this process with block r of process q, for every partner q; the process's own
// block stays. It is collective on the calling thread's world, and all processes must pass the
// same count.
template <class C>
void pairwise_in_place(C *data, int count) {
  MPI_Comm w = MPI_Comm_f2c(thread_world());
  int P = 1, r = 0;
  MPI_Comm_size(w, &P);
  MPI_Comm_rank(w, &r);
  std::vector<C> in(count > 0 ? count : 0);
  // MPI takes the length as an int, so count times the element size must stay below 2^31: at 16
  // bytes, at most 134217727 elements per block.
  const int bytes = count * static_cast<int>(sizeof(C));
  for (int i = 1; i < P; ++i) {
    // XOR pairs the processes symmetrically, since q ^ i gives r again. For P = 4, round 3 pairs 0
    // with 3 and 1 with 2. P must be a power of two for P - 1 rounds to bring every pair together.
    const int q = r ^ i;
    if (q < P && count > 0) {
      C *block = data + static_cast<int64_t>(q) * count;
      // The higher rank sends first while the lower receives first, so two blocking sends never
      // wait on each other. The incoming block goes to a separate buffer because the lower rank
      // still has to send its old one.
      if (r > q) {
        MPI_Send(block, bytes, MPI_BYTE, q, kHighTag, w);
        MPI_Recv(in.data(), bytes, MPI_BYTE, q, kLowTag, w, MPI_STATUS_IGNORE);
      } else {
        MPI_Recv(in.data(), bytes, MPI_BYTE, q, kHighTag, w, MPI_STATUS_IGNORE);
        MPI_Send(block, bytes, MPI_BYTE, q, kLowTag, w);
      }
      std::memcpy(static_cast<void *>(block), in.data(), static_cast<std::size_t>(bytes));
    }
    // The barrier sits outside the partner test, so a process with nothing to exchange still joins
    // it and the rounds stay in step.
    MPI_Barrier(w);
  }
}

// The smallest power of two from 2 to 32 that divides both n and k, or 0.
int pieces_for(int n, int k) {
  // 12 and 8 give 2, while 6 and 3 give 0, which reorder_in_place takes as a refusal.
  for (int s = 2; s <= 32; s *= 2)
    if (n % s == 0 && k % s == 0) return s;
  return 0;
}

// (m x n x k) -> (m x k x n) in place, through a copy of the block.
template <class C>
void reorder_through_copy(C *data, int m, int n, int k) {
  if (m < 1 || n < 1 || k < 1) return;
  // The copy takes as much memory as the block itself. The product is formed in 64 bits, so m * n
  // * k may pass the int range.
  std::vector<C> copy(data, data + int64_t{m} * n * k);
  reorder_any(copy.data(), data, m, n, k);
}

// The same, answering -1 (nothing moved) unless a piece count from 2 to 32
// divides both n and k.
template <class C>
int reorder_in_place(C *data, int m, int n, int k) {
  // The test comes before anything is written, so after -1 the caller still has its data in the
  // old order.
  if (pieces_for(n, k) == 0) return -1;
  reorder_through_copy(data, m, n, k);
  return 0;
}

}  // namespace

// The tables are built with zffti_, so C must be the 16-byte type. Block q goes to rank q of the
// calling thread's world, which must therefore match the order in which the slabs are dealt out.
template <class C>
void slab_z_ip(C *data, int n0, int n1, int iflag, int back) {
  MPI_Comm w = MPI_Comm_f2c(thread_world());
  int P = 1;
  MPI_Comm_size(w, &P);
  // With n0 = n1 = 8 and P = 4, each process holds 2 columns of 8, m is 2, and a block for one
  // process has 2 * 2 = 4 elements. The kernels' direction is the negated iflag, while rows takes
  // iflag == 1 as forward.
  const int cols = n1 / P, m = n0 / P, dir = -iflag;
  std::vector<C> t0(4 * static_cast<std::size_t>(n0) + 128), t1(4 * static_cast<std::size_t>(n1) + 128);
  std::vector<C> line(n1 > 0 ? n1 : 1);
  if (n0 > 0) zffti_(&n0, t0.data() + n0);
  if (n1 > 0) zffti_(&n1, t1.data() + n1);
  Width<C>::columns(&n0, &cols, data, &dir, t0.data());
  // Rows bound for process q become block q, then the blocks are swapped.
  reorder_through_copy(data, m, P, cols);
  const int count = m * cols;
  MPI_Barrier(w);
  pairwise_in_place(data, count);
  MPI_Barrier(w);
  // Now an m x N1 block: rows r m .. of every column of the array.
  rows(m, n1, data, t1.data(), line.data(), iflag == 1);
  // The early return leaves the m x n1 block in place of the slab. All processes must pass the
  // same back, or some would wait alone at the barrier below.
  if (back == 2) return;
  MPI_Barrier(w);
  pairwise_in_place(data, count);
  MPI_Barrier(w);
  // Undoes the first reorder by exchanging its last two extents: m x cols x P becomes m x P x
  // cols, which is again n0 x cols.
  reorder_through_copy(data, m, cols, P);
}

}  // namespace kov::fft

using namespace kov::fft;

// One expansion defines the C-linkage functions of one width, with C selecting the Width members.
// Within it local12 must precede tran, which calls it. The exchanges here use the calling thread's
// world, while the two-axis transforms use the communicator they are given.
#define KOV_CFFT_SLAB_KERNELS(C, fft2d, fft2d_ip, vfftf, vfftb, local23, global23, local12, tran,  \
                              fglobal23, global23_ip)                                               \
  extern "C" void fft2d(C *a, C *b, void *sa, void *sb, const int *shm, const int *N0,              \
                        const int *N1, const int *dir, C *table0, C *table1, const int *back,       \
                        const MPI_Fint *comm) {                                                     \
    two_axes(a, b, sa, sb, *shm, *N0, *N1, *dir, table0, table1, *back, *comm);                     \
  }                                                                                                 \
  extern "C" void fft2d_ip(C *a, C *w1, C *w2, const int *N, const int *dir, C *table,              \
                           const int *back, const MPI_Fint *comm) {                                 \
    two_axes_in_place(a, w1, w2, *N, *dir, table, *back, *comm);                                    \
  }                                                                                                 \
  extern "C" void vfftf(const int *m, const int *n, C *a, C *table, C *w) {                         \
    rows(*m, *n, a, table, w, true);                                                                \
  }                                                                                                 \
  extern "C" void vfftb(const int *m, const int *n, C *a, C *table, C *w) {                         \
    rows(*m, *n, a, table, w, false);                                                               \
  }                                                                                                 \
  extern "C" void local23(const C *a, C *b, const int *m, const int *n, const int *k) {             \
    if (*m > 0 && *n > 0 && *k > 0) Width<C>::reorder(m, n, k, a, b);                               \
  }                                                                                                 \
  extern "C" void global23(const C *a, C *b, const int *count) {                                    \
    const MPI_Fint w = thread_world();                                                              \
    Width<C>::exchange(a, b, count, &w);                                                            \
  }                                                                                                 \
  extern "C" void local12(const C *a, C *b, const int *m, const int *n) {                           \
    if (*m > 0 && *n > 0) Width<C>::transpose(m, n, a, b);                                               \
  }                                                                                                 \
  extern "C" void tran(const C *a, C *b, const int *m, const int *n) { local12(a, b, m, n); }       \
  extern "C" void fglobal23(C *data, C *scratch, const int *m, const int *P) {                      \
    block_transpose(data, scratch, *m, *P);                                                         \
  }                                                                                                 \
  extern "C" void global23_ip(C *data, const int *count) { pairwise_in_place(data, *count); }
// The family list supplies the element type and the function names, so a function added to the
// macro needs a name in each family too.
VRENK_CFFT_SLAB_FAMILIES(KOV_CFFT_SLAB_KERNELS)
#undef KOV_CFFT_SLAB_KERNELS

extern "C" {

// Single floats have no Width, so this goes through the generic copy, which itself returns on
// extents below 1.
void slocal23_(const float *a, float *b, const int *m, const int *n, const int *k) {
  reorder_any(a, b, *m, *n, *k);
}

void slocal12_(const float *a, float *b, const int *m, const int *n) {
  if (*m > 0 && *n > 0) transpose_any(a, b, *m, *n);
}

// The result lands in b and a is only read, so a caller supplies both blocks.
void clocal23_ip_(const KOV_cmpx8 *a, KOV_cmpx8 *b, const int *m, const int *n, const int *k) {
  clocal23_(a, b, m, n, k);
}

// elem is the element size in bytes. The answer is 0 when the request was handled and -1 when the
// size is neither 8 nor 16 or the extents are refused; after -1 the data is unchanged and the
// caller must reorder it another way.
int local23_ip(void *data, int m, int n, int k, int elem) {
  if (elem == 8) return reorder_in_place(static_cast<KOV_cmpx8 *>(data), m, n, k);
  if (elem == 16) return reorder_in_place(static_cast<KOV_cmpx16 *>(data), m, n, k);
  return -1;
}

// Fixes the element type to the 16-byte one that the tables of slab_z_ip require.
void VRENK_i_fast_fft2d_z_ip(KOV_cmpx16 *data, int N0, int N1, int iflag, int back) {
  slab_z_ip(data, N0, N1, iflag, back);
}

void VRENK_i_fast_fft2d_c_ip(KOV_cmpx8 *, int N0, int N1, int, int) {
  std::vector<KOV_cmpx8> t0(4 * static_cast<std::size_t>(N0 > 0 ? N0 : 0) + 128);
  std::vector<KOV_cmpx8> t1(4 * static_cast<std::size_t>(N1 > 0 ? N1 : 0) + 128);
  std::vector<KOV_cmpx8> buffer(N1 > 0 ? N1 : 1);
  if (N0 > 0) cffti_(&N0, t0.data() + N0);
  if (N1 > 0) cffti_(&N1, t1.data() + N1);
}

}  // extern "C"
