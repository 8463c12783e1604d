// The distributed transpose between the stages of the parallel FFTs, its
// local pieces and its in-place form for square matrices, in the two
// complex widths from one template each.
//
// Out of place (gtran), R x C split by columns over P processes into its
// C x R transpose split the same way:
//   1. the local R x (C/P) block, seen as (R/P) x P x (C/P), is reordered
//      into b as (R/P) x (C/P) x P: the rows bound for process q (rows
//      q R/P onward of every local column) become the contiguous block q;
//   2. one all-to-all of equal blocks sends block q of b to process q and
//      receives process q's block into block q of a: a now holds rows
//      r R/P .. (r+1) R/P - 1 of all C columns as an (R/P) x C matrix;
//   3. its local transpose into b is the process's block of the result.
// Every element crosses the network once, in one collective call that all
// processes make: no schedule to deadlock. With one process the whole
// transpose is local; on one node, with both arrays in node segments that
// hold the whole matrices, every process transposes its own share from
// segment to segment between two barriers (the first makes the source
// complete, the second keeps everyone from reading the destination before
// all shares are written), and nothing is sent.
//
// In place (gtran_ip), n x n with m = n/P: at step i process r pairs with
// q = r XOR i when P is a power of two, else with q = (i - r) mod P, so at
// every step each process has exactly one partner (itself once, where it
// transposes its diagonal m x m block in place) and meets every other
// process once. With a partner it copies its sub-block at rows q m
// transposed into w1, exchanges it for the partner's, and stores that at
// rows q m. The higher rank of a pair sends first and the lower receives
// first, so blocking sends of any protocol cannot deadlock.
#include <climits>
#include <cstdint>
#include <utility>

#include "vrenk_cfft_parallel.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_relayout.h"
#include "vrenk_trans_kernels.h"

namespace kov::fft {
namespace {

constexpr int kPairTag = 10001;

template <class C>
constexpr int width() {
  return static_cast<int>(sizeof(C));
}

// The transposes run the transpose facility's blocked kernels. Unless
// KOV_SMP_TRANS_BLOCK names a block edge (then its dispatcher serves, as
// everywhere), tiles of 8 x 8 elements (at most 1 KiB) keep each tile's
// rows and columns in the first-level cache: on the tall blocks here the
// larger edges the dispatcher derives from the row count per process run
// several times slower.
bool edge_from_environment() {
  int e = 0;
  smp_trans_bsize_(&e);
  return e != 0;
}

// Process r of P writes its share of the C x R transpose of the R x C
// matrix src into dst (P = 1: the whole transpose).
template <class C>
void blocked_transpose(int R, int Cn, const void *src, void *dst, int r, int P) {
  if (edge_from_environment()) {
    if constexpr (width<C>() == 8)
      shm_dglobal12_(&R, &Cn, src, dst, &r, &P);
    else
      shm_zglobal12_(&R, &Cn, src, dst, &r, &P);
  } else if constexpr (width<C>() == 8) {
    shm_dglobal12_b8_(&R, &Cn, src, dst, &r, &P);
  } else {
    shm_zglobal12_b8_(&R, &Cn, src, dst, &r, &P);
  }
}

// b (n x m) = transpose of the m x n column-major a.
template <class C>
void local_transpose(int m, int n, const C *a, C *b) {
  if (m < 1 || n < 1) return;
  blocked_transpose<C>(m, n, a, b, 0, 1);
}

// b (m x k x p) from a (m x p x k): whole runs of m elements.
template <class C>
void block_reorder(int m, int p, int k, const C *a, C *b) {
  if (m < 1 || p < 1 || k < 1) return;
  if constexpr (width<C>() == 8)
    vrenk_i_local_23_c_(a, b, &m, &p, &k);
  else
    vrenk_i_local_23_z_(a, b, &m, &p, &k);
}

template <class C>
void exchange(const C *a, C *b, int64_t count, MPI_Comm comm) {
  vrenk_i_equal_alltoall(a, b, count * width<C>(), comm);
}

template <class C>
void transpose_out(C *a, C *b, void *sa, void *sb, int shm, int R, int Cn, MPI_Comm comm) {
  int P = 1, r = 0;
  MPI_Comm_size(comm, &P);
  MPI_Comm_rank(comm, &r);
  if (P == 1) {
    local_transpose(R, Cn, a, b);
    return;
  }
  if (shm == 1 && sa && sb && on_single_smp_() == 1) {
    MPI_Barrier(comm);
    blocked_transpose<C>(R, Cn, sa, sb, r, P);
    MPI_Barrier(comm);
    return;
  }
  const int rp = R / P, cp = Cn / P;
  block_reorder(rp, P, cp, a, b);
  exchange(b, a, int64_t{rp} * cp, comm);
  local_transpose(rp, Cn, a, b);
}

template <class C>
MPI_Datatype complex_type() {
  return width<C>() == 8 ? MPI_C_FLOAT_COMPLEX : MPI_C_DOUBLE_COMPLEX;
}

// Sends or receives the m x m block w: m^2 complex elements, or m columns
// of m when m^2 does not fit a count.
template <class C>
struct Block {
  MPI_Datatype type;
  int count;
  bool owned = false;
  explicit Block(int m) : type(complex_type<C>()), count(0) {
    const int64_t mm = int64_t{m} * m;
    if (mm <= INT_MAX) {
      count = static_cast<int>(mm);
      return;
    }
    MPI_Type_contiguous(m, complex_type<C>(), &type);
    MPI_Type_commit(&type);
    owned = true;
    count = m;
  }
  ~Block() {
    if (owned) MPI_Type_free(&type);
  }
  Block(const Block &) = delete;
  Block &operator=(const Block &) = delete;
};

template <class C>
void transpose_in_place(C *a, C *w1, C *w2, int n, int P, MPI_Comm comm) {
  if (P < 1 || n < P) return;
  int r = 0;
  MPI_Comm_rank(comm, &r);
  const int64_t m = n / P, ld = n;
  const bool power_of_two = (P & (P - 1)) == 0;
  const Block<C> block(static_cast<int>(m));
  for (int i = 0; i < P; ++i) {
    const int q = power_of_two ? (r ^ i) : ((i - r) % P + P) % P;
    if (q == r) {
      C *d = a + r * m;
      for (int64_t c = 0; c < m; ++c)
        for (int64_t t = c + 1; t < m; ++t) std::swap(d[t + c * ld], d[c + t * ld]);
      continue;
    }
    const C *from = a + q * m;
    for (int64_t c = 0; c < m; ++c)
      for (int64_t t = 0; t < m; ++t) w1[c + t * m] = from[t + c * ld];
    if (q < r) {
      MPI_Send(w1, block.count, block.type, q, kPairTag, comm);
      MPI_Recv(w2, block.count, block.type, q, kPairTag, comm, MPI_STATUS_IGNORE);
    } else {
      MPI_Recv(w2, block.count, block.type, q, kPairTag, comm, MPI_STATUS_IGNORE);
      MPI_Send(w1, block.count, block.type, q, kPairTag, comm);
    }
    C *to = a + q * m;
    for (int64_t c = 0; c < m; ++c)
      for (int64_t t = 0; t < m; ++t) to[t + c * ld] = w2[t + c * m];
  }
}

}  // namespace
}  // namespace kov::fft

#define KOV_CFFT_TRANSPOSES(C, fft1d, bfft, tw1init, gtran, gtran_ip, tran, tran3, global23)       \
  extern "C" void gtran(C *a, C *b, void *sa, void *sb, const int *shm, const int *R,              \
                        const int *Cn, const MPI_Fint *comm) {                                     \
    kov::fft::transpose_out(a, b, sa, sb, *shm, *R, *Cn, MPI_Comm_f2c(*comm));                     \
  }                                                                                                \
  extern "C" void gtran_ip(C *a, C *w1, C *w2, const int *n, const int *P, const MPI_Fint *comm) { \
    kov::fft::transpose_in_place(a, w1, w2, *n, *P, MPI_Comm_f2c(*comm));                          \
  }                                                                                                \
  extern "C" void tran(const int *m, const int *n, const C *a, const int *, C *b, const int *) {   \
    kov::fft::local_transpose(*m, *n, a, b);                                                       \
  }                                                                                                \
  extern "C" void tran3(const int *m, const int *p, const int *k, const C *a, const void *,        \
                        C *b) {                                                                    \
    kov::fft::block_reorder(*m, *p, *k, a, b);                                                     \
  }                                                                                                \
  extern "C" void global23(const C *a, C *b, const int *count, const MPI_Fint *comm) {             \
    kov::fft::exchange(a, b, *count, MPI_Comm_f2c(*comm));                                         \
  }
VRENK_CFFT_PARALLEL_FAMILIES(KOV_CFFT_TRANSPOSES)
#undef KOV_CFFT_TRANSPOSES
