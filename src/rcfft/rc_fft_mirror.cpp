// The steps of the distributed one-axis real FFT around its complex
// transform: the post twiddles, the mirror exchange and the split or merge
// of the half-length complex spectrum.
//
// The mirror exchange pairs rank r with P - 1 - r for the blocks and r
// with P - r for the single first slots. In each pair the higher rank
// sends first and the lower rank receives first, with blocking calls, so
// every pair completes whatever order the pairs run in; a process paired
// with itself copies. The node-segment path has no message: every process
// writes its block into its mirror's work block between two barriers, so
// nobody reads a work block before it is written. A barrier ends the step
// on every path.
#include <mpi.h>

#include <cmath>
#include <complex>
#include <cstring>

#include "vrenk_elem_types.hpp"
#include "vrenk_rcfft_parallel.h"
#include "vrenk_sysinfo.h"

namespace {

constexpr int kBlockTag = 1001, kBlockReply = 1002, kSlotTag = 2001, kSlotReply = 2002;

// The rounding of pi the post twiddles are made with.
constexpr double kPi14 = 3.14159265358979;

template <class C>
void pair_exchange(const C *x, C *w, int count, int partner, int me, int tag, int reply,
                   MPI_Comm comm) {
  const int bytes = static_cast<int>(sizeof(C)) * count;
  if (partner == me) {
    std::memcpy(w, x, sizeof(C) * count);
  } else if (partner < me) {
    MPI_Send(x, bytes, MPI_BYTE, partner, tag, comm);
    MPI_Recv(w, bytes, MPI_BYTE, partner, reply, comm, MPI_STATUS_IGNORE);
  } else {
    MPI_Recv(w, bytes, MPI_BYTE, partner, tag, comm, MPI_STATUS_IGNORE);
    MPI_Send(x, bytes, MPI_BYTE, partner, reply, comm);
  }
}

template <class C>
void smp_rearrange(const void *xb, void *wb, int m, int r, int P) {
  const C *from = static_cast<const C *>(xb) + static_cast<long>(r) * m;
  C *to = static_cast<C *>(wb) + static_cast<long>(P - 1 - r) * m;
  std::memcpy(to, from, sizeof(C) * m);
}

template <class C>
void rearrange(const C *x, C *w, void *xb, void *wb, int shm, int m, MPI_Comm comm) {
  int r = 0, P = 1;
  MPI_Comm_rank(comm, &r);
  MPI_Comm_size(comm, &P);
  if (KOV_sys_on_single_smp() && shm == 1) {
    MPI_Barrier(comm);
    smp_rearrange<C>(xb, wb, m, r, P);
    MPI_Barrier(comm);
  } else {
    pair_exchange(x, w, m, P - 1 - r, r, kBlockTag, kBlockReply, comm);
  }
  if (r != 0) pair_exchange(x, w, 1, P - r, r, kSlotTag, kSlotReply, comm);
  MPI_Barrier(comm);
}

// Split (dir -1) or merge (dir +1) of slot j, in the member's precision.
template <class R>
void post(int m, std::complex<R> *x, const std::complex<R> *w, const std::complex<R> *t, int dir,
          int r) {
  if (dir != -1 && dir != 1) return;
  const R half = R(0.5);
  for (int j = r == 0 ? 1 : 0; j < m; ++j) {
    const std::complex<R> A = x[j], W = std::conj(w[j == 0 ? 0 : m - j]);
    const R dr = A.real() - W.real(), di = A.imag() - W.imag();
    const R c = t[j].real(), s = t[j].imag();
    if (dir == -1)
      x[j] = {half * (A.real() + W.real() + s * dr + c * di),
              half * (A.imag() + W.imag() + s * di - c * dr)};
    else
      x[j] = {half * (A.real() + W.real() + s * dr - c * di),
              half * (A.imag() + W.imag() + s * di + c * dr)};
  }
  if (r == 0 && m >= 1) {
    const R a = x[0].real(), b = x[0].imag();
    x[0] = dir == -1 ? std::complex<R>{a + b, a - b} : std::complex<R>{half * (a + b), half * (a - b)};
  }
}

template <class R>
void twiddles(std::complex<R> *t, int m, int P, int r) {
  if (m <= 0) return;
  const double c = -kPi14 / static_cast<double>(m * P);
  double e = static_cast<double>(m * r);
  for (int j = 0; j < m; ++j, e += 1.0) {
    const double angle = c * e;
    t[j] = {static_cast<R>(std::cos(angle)), static_cast<R>(std::sin(angle))};
  }
}

}  // namespace

extern "C" {

#define VRENK_RC_MIRROR_MEMBERS(R, C, fft1drh, fft1dhr, rearange, smp_rearrange_name, post_name,  \
                                twid, fft2drh, fft2dhr, fft3drh, fft3dhr)                         \
  void rearange(const C *x, C *w, void *xb, void *wb, const int *shm, const int *m,              \
                const MPI_Fint *comm) {                                                          \
    rearrange(x, w, xb, wb, *shm, *m, MPI_Comm_f2c(*comm));                                      \
  }                                                                                              \
  void smp_rearrange_name(const void *xb, void *wb, const int *m, const int *r, const int *P) {  \
    smp_rearrange<C>(xb, wb, *m, *r, *P);                                                        \
  }                                                                                              \
  void post_name(const int *m, C *x, const C *w, const C *t, const int *dir, const int *r) {     \
    post<R>(*m, kov::as_math(x), kov::as_math(w), kov::as_math(t), *dir, *r);                    \
  }                                                                                              \
  void twid(C *t, const int *m, const int *P, const int *r) {                                    \
    twiddles<R>(kov::as_math(t), *m, *P, *r);                                                    \
  }
VRENK_RCFFT_PARALLEL_FAMILIES(VRENK_RC_MIRROR_MEMBERS)
#undef VRENK_RC_MIRROR_MEMBERS

}  // extern "C"
