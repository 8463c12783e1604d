// The distributed real FFT of a rank-2 or rank-3 array in the working
// layout: axis 0 whole, the last axis in P contiguous blocks.
//
// Forward. Two real columns travel as one complex column through the
// length-N0 transforms and are split into their two half spectra; the
// array is then the complex (N0/2) x N1 [x N2] view of the packed layout,
// whose remaining axes are complex transforms: rank 2 transposes once so
// that axis 1 is local; rank 3 transforms axis 1 plane by plane in local
// memory and transposes once so that axis 2 is local. The lines of the
// view that still carry two real sequences side by side (axis-0
// frequencies 0 and N0/2 in its slot 0; for rank 3 also the axis-1
// frequencies 0 and N1/2 in its row 0) are split after their transform
// instead of being left as one complex line. A last transpose brings the
// result back into the working layout. The inverses run the same steps
// backwards with merges for splits and return the element count times x.
//
// Every exchange is a collective transpose over the communicator (or the
// node-segment copy between barriers); the splits and merges are local.
// Nothing is allocated: the tables, lines and work vector are the setup's.
#include <mpi.h>

#include <algorithm>
#include <complex>
#include <cstring>

#include "rc_fft_deps.hpp"
#include "vrenk_elem_types.hpp"

namespace {

using kov::rcfft::Deps;

// Complex column i of w (n elements) into real columns 2i and 2i+1 of x.
template <class R>
void unpack(R *x, const typename Deps<R>::C *w, int n, long pairs) {
  for (long i = 0; i < pairs; ++i) {
    const auto *z = kov::as_math(w + i * n);
    R *re = x + 2 * i * n, *im = re + n;
    for (int k = 0; k < n; ++k) {
      re[k] = z[k].real();
      im[k] = z[k].imag();
    }
  }
}

template <class C>
void copy_slots(C *to, const C *from, long count) {
  std::memcpy(to, from, sizeof(C) * count);
}

struct Place {
  int r, P;
};
inline Place rank_and_size(const MPI_Fint *comm) {
  Place p{0, 1};
  MPI_Comm c = MPI_Comm_f2c(*comm);
  MPI_Comm_rank(c, &p.r);
  MPI_Comm_size(c, &p.P);
  return p;
}

template <class R>
struct Kernels {
  using C = typename Deps<R>::C;

  // Split (forward) or merge (inverse) one line of n slots in place,
  // through the scratch line s.
  static void split(C *line, C *s, int n) {
    Deps<R>::c2r(&n, line, s);
    copy_slots(line, s, n);
  }
  static void merge(C *line, C *s, int n) {
    Deps<R>::c2r2(line, s, &n);
    copy_slots(line, s, n);
  }

  static void axis0_forward(R *x, C *w, int N0, int columns, int dir, C *t0) {
    const int pairs = columns / 2;
    Deps<R>::bstride2(x, w, &N0, &columns);
    Deps<R>::bfft(&N0, &pairs, w, &dir, t0);
    Deps<R>::reshufle(w, reinterpret_cast<C *>(x), &N0, &columns);
  }

  static void axis0_inverse(R *x, C *w, int N0, int columns, int dir, C *t0) {
    const int pairs = columns / 2;
    C *z = reinterpret_cast<C *>(x);
    for (long i = 0; i < pairs; ++i) Deps<R>::c2r2(z + N0 * i, w + N0 * i, &N0);
    Deps<R>::bfft(&N0, &pairs, w, &dir, t0);
    unpack<R>(x, w, N0, pairs);
  }

  static void rank2(R *x, R *wr, void *xb, void *wb, const int *shm, int N0, int N1, int dir, C *t0, C *t1,
                    int order, const MPI_Fint *comm, C *split_line) {
    const auto [r, P] = rank_and_size(comm);
    C *z = reinterpret_cast<C *>(x), *w = reinterpret_cast<C *>(wr);
    const int h = N0 / 2, cols = N0 / (2 * P);
    const long count = static_cast<long>(N0) * N1 / (2 * P);
    if (dir == -1) {
      axis0_forward(x, w, N0, N1 / P, dir, t0);
      Deps<R>::gtran(z, w, xb, wb, shm, &h, &N1, comm);
      Deps<R>::bfft(&N1, &cols, w, &dir, t1);
      if (r == 0) split(w, split_line, N1);
      if (order == 1)
        Deps<R>::gtran(w, z, wb, xb, shm, &N1, &h, comm);
      else
        copy_slots(z, w, count);
    } else {
      if (order == 1)
        Deps<R>::gtran(z, w, xb, wb, shm, &h, &N1, comm);
      else
        copy_slots(w, z, count);
      if (r == 0) merge(w, z, N1);
      Deps<R>::bfft(&N1, &cols, w, &dir, t1);
      Deps<R>::gtran(w, z, wb, xb, shm, &N1, &h, comm);
      axis0_inverse(x, w, N0, N1 / P, dir, t0);
    }
  }

  // Axis 1 of the complex (N0/2) x N1 x q view, plane by plane: each
  // plane is transposed into the scratch s (N1 x N0/2, a row of the plane
  // per column), its N0/2 lines transformed together, row 0 split
  // (forward) or merged (inverse) through line 2, and transposed back.
  static void axis1(C *z, int h, int N1, int q, bool forward, C *t1, C *line2, C *s) {
    const int dir = forward ? -1 : 1;
    for (long p = 0; p < q; ++p) {
      C *plane = z + static_cast<long>(h) * N1 * p;
      Deps<R>::tran(&h, &N1, plane, &h, s, &N1);
      if (!forward) merge(s, line2, N1);
      Deps<R>::bfft(&N1, &h, s, &dir, t1);
      if (forward) split(s, line2, N1);
      Deps<R>::tran(&N1, &h, s, &N1, plane, &h);
    }
  }

  static void rank3(R *x, R *wr, void *xb, void *wb, const int *shm, int N0, int N1, int N2, int dir, C *t0,
                    C *t1, C *t2, int order, const MPI_Fint *comm, C *line1, C *line2) {
    const auto [r, P] = rank_and_size(comm);
    C *z = reinterpret_cast<C *>(x), *w = reinterpret_cast<C *>(wr);
    const int h = N0 / 2, q = N2 / P, rows = h * N1, lines = rows / P;
    const long count = static_cast<long>(rows) * q;
    // The two lines along axis 2 that carry real pairs: flattened index 0
    // and (N0/2)(N1/2), each on the process that holds it.
    const long paired[2] = {0, static_cast<long>(h) * (N1 / 2)};
    auto each_paired = [&](auto &&f) {
      for (long g : paired)
        if (g / lines == r) f(w + (g % lines) * N2);
    };
    if (dir == -1) {
      axis0_forward(x, w, N0, N1 * q, dir, t0);
      axis1(z, h, N1, q, true, t1, line2, w);
      Deps<R>::gtran(z, w, xb, wb, shm, &rows, &N2, comm);
      Deps<R>::bfft(&N2, &lines, w, &dir, t2);
      each_paired([&](C *line) { split(line, line1, N2); });
      if (order == 1)
        Deps<R>::gtran(w, z, wb, xb, shm, &N2, &rows, comm);
      else
        copy_slots(z, w, count);
    } else {
      if (order == 1)
        Deps<R>::gtran(z, w, xb, wb, shm, &rows, &N2, comm);
      else if (order == 2)
        copy_slots(w, z, count);
      each_paired([&](C *line) { merge(line, z, N2); });
      Deps<R>::bfft(&N2, &lines, w, &dir, t2);
      Deps<R>::gtran(w, z, wb, xb, shm, &N2, &rows, comm);
      axis1(z, h, N1, q, false, t1, line2, w);
      axis0_inverse(x, w, N0, N1 * q, dir, t0);
    }
  }
};

}  // namespace

extern "C" {

#define VRENK_RC_2D3D_MEMBERS(R, C, fft1drh, fft1dhr, rearange, smp_rearrange, post, twid, fft2drh, \
                              fft2dhr, fft3drh, fft3dhr)                                            \
  void fft2drh(R *x, R *w, void *xb, void *wb, const int *shm, const int *N0, const int *N1,        \
               const int *dir, C *t0, C *t1, const int *order, const MPI_Fint *comm, C *split) {    \
    Kernels<R>::rank2(x, w, xb, wb, shm, *N0, *N1, *dir, t0, t1, *order, comm, split);              \
  }                                                                                                 \
  void fft2dhr(R *x, R *w, void *xb, void *wb, const int *shm, const int *N0, const int *N1,        \
               const int *dir, C *t0, C *t1, const int *order, const MPI_Fint *comm) {              \
    Kernels<R>::rank2(x, w, xb, wb, shm, *N0, *N1, *dir, t0, t1, *order, comm, nullptr);            \
  }                                                                                                 \
  void fft3drh(R *x, R *w, void *xb, void *wb, const int *shm, const int *N0, const int *N1,        \
               const int *N2, const int *dir, C *t0, C *t1, C *t2, const int *order,                \
               const MPI_Fint *comm, C *line1, C *line2) {                                          \
    Kernels<R>::rank3(x, w, xb, wb, shm, *N0, *N1, *N2, *dir, t0, t1, t2, *order, comm, line1,      \
                      line2);                                                                       \
  }                                                                                                 \
  void fft3dhr(R *x, R *w, void *xb, void *wb, const int *shm, const int *N0, const int *N1,        \
               const int *N2, const int *dir, C *t0, C *t1, C *t2, const int *order,                \
               const MPI_Fint *comm, C *line1, C *line2) {                                          \
    Kernels<R>::rank3(x, w, xb, wb, shm, *N0, *N1, *N2, *dir, t0, t1, t2, *order, comm, line1,      \
                      line2);                                                                       \
  }
VRENK_RCFFT_PARALLEL_FAMILIES(VRENK_RC_2D3D_MEMBERS)
#undef VRENK_RC_2D3D_MEMBERS

}  // extern "C"
