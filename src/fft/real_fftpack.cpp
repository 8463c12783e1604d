// The real FFTPACK-form routines rffti_/rfftf_/rfftb_ (float),
// dffti_/dfftf_/dfftb_ (double) and the by-value initialisers rffti and
// dffti, over FFTW's half-complex transforms.
//
// A table is exactly 2n + 15 reals: the tag in its first 16 bytes, then,
// from the first address past the tag at FFTW's alignment (at most three
// reals further), a line of n reals that the transforms use as scratch:
// n + 7 <= 2n + 15 for every n >= 1. The forward transform runs FFTW's
// R2HC from the data into that line (r0, r1, .., r(n/2), i((n+1)/2 - 1), ..,
// i1) and writes it back in FFTPACK's order (r0, r1, i1, r2, i2, .., and
// r(n/2) last for even n), one pass; the backward transform reorders into
// the line and runs HC2R from it back into the data. Nothing is allocated
// during a transform; since the table is scratch, one real table serves one
// thread at a time.
#include "table_tag.hpp"
#include "vrenk_fftpack.h"

namespace kov::fft {
namespace {

template <class R>
R *scratch_line(R *table) {
  R *s = table + sizeof(Tag) / sizeof(R);
  for (int k = 0; k < 3 && la::alignment_of(s) != 0; ++k) ++s;
  return s;
}

template <class R>
void init(int n, R *table) {
  if (n <= 0) return;
  make_table<R>(table, Elem<R>::letter, Kind::real, n);
}

template <class R>
void forward(const int *np, R *r, R *table) {
  const int n = *np;
  if (n <= 0) return;
  const Plans<R> &p = table_plans<R>(table, Elem<R>::letter, Kind::real, n);
  R *s = scratch_line(table);
  la::execute_r2r(p.forward[alignment_choice(r, s)], r, s);
  r[0] = s[0];
  for (int k = 1; 2 * k < n; ++k) {
    r[2 * k - 1] = s[k];
    r[2 * k] = s[n - k];
  }
  if (n % 2 == 0) r[n - 1] = s[n / 2];
}

template <class R>
void backward(const int *np, R *r, R *table) {
  const int n = *np;
  if (n <= 0) return;
  const Plans<R> &p = table_plans<R>(table, Elem<R>::letter, Kind::real, n);
  R *s = scratch_line(table);
  s[0] = r[0];
  for (int k = 1; 2 * k < n; ++k) {
    s[k] = r[2 * k - 1];
    s[n - k] = r[2 * k];
  }
  if (n % 2 == 0) s[n / 2] = r[n - 1];
  la::execute_r2r(p.backward[alignment_choice(r, s)], s, r);
}

}  // namespace
}  // namespace kov::fft

#define KOV_FFT_REAL(L, R)                                                                       \
  extern "C" void L##ffti_(const int *n, R *table) { kov::fft::init(*n, table); }                 \
  extern "C" void L##ffti(int n, R *table) { kov::fft::init(n, table); }                         \
  extern "C" void L##fftf_(const int *n, R *r, R *table) { kov::fft::forward(n, r, table); }     \
  extern "C" void L##fftb_(const int *n, R *r, R *table) { kov::fft::backward(n, r, table); }
KOV_FFT_REAL(r, float)
KOV_FFT_REAL(d, double)
#undef KOV_FFT_REAL
