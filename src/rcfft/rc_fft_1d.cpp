// The distributed one-axis real FFT: N reals in P contiguous blocks read
// as M = N/2 complex slots z(k) = x(2k) + i x(2k+1), m = M/P per process.
// Forward: the six-step complex transform of length M gives Z(k); the
// mirror exchange brings every process the slots at M - k; the split
// gives X(k) = (Z(k) + conj Z(M-k)) / 2 - i exp(-2 pi i k/N) (Z(k) -
// conj Z(M-k)) / 2, and slot 0 of rank 0 the two real values (X(0),
// X(M)). The inverse runs the merge, which rebuilds Z exactly, and the
// inverse complex transform of length M: (N/2) x. Nothing is allocated:
// the work vector and the tables come from the setup.
#include <mpi.h>

#include "rc_fft_deps.hpp"

namespace {

using kov::rcfft::Deps;

// The forward member runs the complex transform first, then the mirror
// exchange and the split (dir -1); the inverse one the exchange and the
// merge (dir +1), then the inverse complex transform.
template <class R>
void transform(R *x, R *w, void *xb, void *wb, const int *shm, int N, const typename Deps<R>::C *t,
               typename Deps<R>::C *tf, typename Deps<R>::C *te, const typename Deps<R>::C *tw,
               const MPI_Fint *comm, int dir, bool forward) {
  using C = typename Deps<R>::C;
  int r = 0, P = 1;
  MPI_Comm c = MPI_Comm_f2c(*comm);
  MPI_Comm_rank(c, &r);
  MPI_Comm_size(c, &P);
  const int M = N / 2, m = M / P, back = 1;
  C *z = reinterpret_cast<C *>(x), *v = reinterpret_cast<C *>(w);
  if (forward) Deps<R>::fft1d(z, v, xb, wb, shm, &M, &dir, tw, tf, te, &back, comm);
  Deps<R>::rearange(z, v, xb, wb, shm, &m, comm);
  Deps<R>::post(&m, z, v, t, &dir, &r);
  if (!forward) Deps<R>::fft1d(z, v, xb, wb, shm, &M, &dir, tw, tf, te, &back, comm);
}

}  // namespace

extern "C" {

#define VRENK_RC_1D_MEMBERS(R, C, fft1drh, fft1dhr, rearange, smp_rearrange, post, twid, fft2drh,  \
                            fft2dhr, fft3drh, fft3dhr)                                             \
  void fft1drh(R *x, R *w, void *xb, void *wb, const int *shm, const int *N, const C *t, C *tf,    \
               C *te, const C *tw, const MPI_Fint *comm, const int *dir) {                         \
    transform<R>(x, w, xb, wb, shm, *N, t, tf, te, tw, comm, *dir, true);                                  \
  }                                                                                                \
  void fft1dhr(R *x, R *w, void *xb, void *wb, const int *shm, const int *N, const C *t, C *tf,    \
               C *te, const C *tw, const MPI_Fint *comm, const int *dir) {                         \
    transform<R>(x, w, xb, wb, shm, *N, t, tf, te, tw, comm, *dir, false);                                  \
  }
VRENK_RCFFT_PARALLEL_FAMILIES(VRENK_RC_1D_MEMBERS)
#undef VRENK_RC_1D_MEMBERS

}  // extern "C"
