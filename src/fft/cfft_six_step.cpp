// The six-step transform of a vector of length N = e f spread in equal
// contiguous blocks over P processes, and the batch of local transforms it
// runs, in the two complex widths from one template each.
//
// With X(i, j) = x(i + e j) (e x f, column-major, process r holding
// columns r f/P onward), y(k2 + f k1) = sum over i of w^(i k1) t^(i k2)
// [sum over j of x(i + e j) v^(j k2)], v, w and t the f-th, e-th and N-th
// roots of unity. So:
//   1. transpose: process r holds rows r e/P onward of X, each row (a
//      stride-e subsequence of x) as a contiguous column of f elements;
//   2. length-f transforms of those e/P columns;
//   3. transpose back to the e x f view, process r holding columns k2 from
//      r f/P onward;
//   4. multiply element (i, k2) by t^(i k2) (the twiddles; conjugated for
//      the inverse);
//   5. length-e transforms down every local column: a now holds
//      Z(k1, k2) = y(k2 + f k1) at position k1 + e (k2 - r f/P);
//   6. with back = 1, one more transpose gives process r the contiguous
//      block y(r N/P ..) in b, copied into a.
// Every FFT works on contiguous local columns; the tables, twiddles and
// work vector come from the caller, so a transform allocates no data
// buffer. Collective over comm through the transposes.
#include <algorithm>
#include <cstdint>

#include "vrenk_cfft_parallel.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_fft_kernels.h"
#include "vrenk_fftpack.h"

namespace kov::fft {
namespace {

// The platform routines and kernels of each width.
template <class C>
void forward(const int *n, C *c, C *t) {
  if constexpr (sizeof(C) == 8)
    cfftf_(n, c, t);
  else
    zfftf_(n, c, t);
}

template <class C>
void backward(const int *n, C *c, C *t) {
  if constexpr (sizeof(C) == 8)
    cfftb_(n, c, t);
  else
    zfftb_(n, c, t);
}

// x := x w, or x conj(w) when mode is 1.
template <class C>
void twiddle(C *x, const C *w, const int *n, const int *mode) {
  if constexpr (sizeof(C) == 8)
    cmul_(x, w, n, mode);
  else
    zmul_(x, w, n, mode);
}

template <class C>
void transpose(C *a, C *b, void *sa, void *sb, const int *shm, const int *R, const int *Cn,
               const MPI_Fint *comm) {
  if constexpr (sizeof(C) == 8)
    gtran_(a, b, sa, sb, shm, R, Cn, comm);
  else
    zgtran_(a, b, sa, sb, shm, R, Cn, comm);
}

template <class C>
void batch(int n, int m, C *x, int dir, C *table) {
  if (n < 1) return;
  C *work = table + n;
  for (int64_t j = 0; j < m; ++j) {
    C *col = x + j * n;
    if (dir == -1)
      forward(&n, col, work);
    else
      backward(&n, col, work);
  }
}

template <class C>
void six_step(C *a, C *b, void *sa, void *sb, const int *shm, int N, int dir, const C *tw,
              C *table_f, C *table_e, int back, const MPI_Fint *comm) {
  int P = 1;
  MPI_Comm_size(MPI_Comm_f2c(*comm), &P);
  const Split s = split_for(N, P);
  const int e = s.e, f = s.f;
  transpose(a, b, sa, sb, shm, &e, &f, comm);
  batch(f, e / P, b, dir, table_f);
  transpose(b, a, sb, sa, shm, &f, &e, comm);
  const int local = static_cast<int>(int64_t{e} * f / P);
  twiddle(a, tw, &local, &dir);
  batch(e, f / P, a, dir, table_e);
  if (back != 1) return;
  transpose(a, b, sa, sb, shm, &e, &f, comm);
  std::copy(b, b + local, a);
}

}  // namespace
}  // namespace kov::fft

#define KOV_CFFT_SIX_STEP(C, fft1d, bfft, ...)                                                \
  extern "C" void fft1d(C *a, C *b, void *sa, void *sb, const int *shm, const int *N,         \
                        const int *dir, const C *tw, C *table_f, C *table_e, const int *back, \
                        const MPI_Fint *comm) {                                               \
    kov::fft::six_step(a, b, sa, sb, shm, *N, *dir, tw, table_f, table_e, *back, comm);       \
  }                                                                                           \
  extern "C" void bfft(const int *n, const int *m, C *x, const int *dir, C *table) {          \
    kov::fft::batch(*n, *m, x, *dir, table);                                                  \
  }
VRENK_CFFT_PARALLEL_FAMILIES(KOV_CFFT_SIX_STEP)
#undef KOV_CFFT_SIX_STEP
