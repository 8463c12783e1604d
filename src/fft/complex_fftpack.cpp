// The complex FFTPACK-form routines cffti_/cfftf_/cfftb_ (float) and
// zffti_/zfftf_/zfftb_ (double) over FFTW. Init plans the length through
// the plan cache and writes the table's tag (the first 16 bytes from the
// table's address, two or one complex elements; nothing in front of it and
// nothing further); a transform reads the tag and executes the cached
// in-place plan on the caller's elements, choosing the aligned plan when
// they have FFTW's alignment. Nothing is allocated during a transform.
#include "table_tag.hpp"
#include "vrenk_fftpack.h"

namespace kov::fft {
namespace {

template <class C>
void init(const int *n, C *table) {
  if (*n <= 0) return;
  make_table<real_t<C>>(table, Elem<C>::letter, Kind::complex, *n);
}

template <class C>
void run(const int *n, C *c, C *table, bool forward) {
  if (*n <= 0) return;
  const Plans<real_t<C>> &p = table_plans<real_t<C>>(table, Elem<C>::letter, Kind::complex, *n);
  const int a = alignment_choice(c);
  la::execute_dft(forward ? p.forward[a] : p.backward[a], c, c);
}

}  // namespace
}  // namespace kov::fft

#define KOV_FFT_COMPLEX(L, N, C)                                                                  \
  extern "C" void L##ffti_(const int *n, C *table) { kov::fft::init(n, table); }                   \
  extern "C" void L##fftf_(const int *n, C *c, C *table) { kov::fft::run(n, c, table, true); }    \
  extern "C" void L##fftb_(const int *n, C *c, C *table) { kov::fft::run(n, c, table, false); }
KOV_FFT_COMPLEX(c, complex, KOV_cmpx8)
KOV_FFT_COMPLEX(z, double_complex, KOV_cmpx16)
#undef KOV_FFT_COMPLEX
