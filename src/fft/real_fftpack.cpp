// The real FFTPACK-form routines rffti_/rfftf_/rfftb_ (float),
// dffti_/dfftf_/dfftb_ (double) and the by-value initialisers rffti and
// dffti, over FFTW's half-complex transforms.
//
// A table is exactly 2n + 15 reals: the tag in its first 16 bytes, then,
// from the first address past the tag at FFTW's alignment (at most three
// reals further), a line of n + 2 reals that the transforms use as
// scratch: n + 9 <= 2n + 15 for every n >= 1. The forward transform runs
// FFTW's r2c from the data into that line, which then holds Re X(0),
// Im X(0) = 0, Re X(1), Im X(1), .. up to X(n / 2); FFTPACK's order is the
// same sequence without Im X(0) (and without Im X(n / 2) = 0 for even n),
// so one contiguous copy puts it into the data. The backward transform
// builds the half spectrum in the line the same way, with zero imaginary
// parts at X(0) and, for even n, X(n / 2), and runs c2r from it back into
// the data. Nothing is allocated during a transform; since the table is
// scratch, one real table serves one thread at a time.
#include <cstring>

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

// The plans of a transform's table and its scratch line.
template <class R>
struct Line {
  const Plans<R> &plans;
  R *s;
  Line(R *table, int n) : plans(table_plans<R>(table, Elem<R>::letter, Kind::real, n)), s(scratch_line(table)) {}
};

template <class R>
void forward(const int *np, R *r, R *table) {
  const int n = *np;
  if (n <= 0) return;
  const Line<R> l(table, n);
  la::execute_dft_r2c(l.plans.forward[alignment_choice(r, l.s)], r, l.s);
  r[0] = l.s[0];
  std::memcpy(r + 1, l.s + 2, static_cast<std::size_t>(n - 1) * sizeof(R));
}

template <class R>
void backward(const int *np, R *r, R *table) {
  const int n = *np;
  if (n <= 0) return;
  const Line<R> l(table, n);
  l.s[0] = r[0];
  l.s[1] = 0;
  std::memcpy(l.s + 2, r + 1, static_cast<std::size_t>(n - 1) * sizeof(R));
  if (n % 2 == 0) l.s[n + 1] = 0;
  la::execute_dft_c2r(l.plans.backward[alignment_choice(r, l.s)], l.s, r);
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
