// strans_ and dtrans_: b (n x m, leading dimension n) := scale times the
// transpose of the column-major m x n matrix a, out of place (a and b never
// overlap). place is read for its first character only, so callers may
// pass its length as a seventh argument or not.
//
// The matrix goes in square tiles of kTile x kTile: within a tile the
// source columns and the destination columns stay in cache, so each is
// read and written once in whole cache lines; the inner loop writes a
// destination column contiguously.
#include <cstddef>

#include "vrenk_fftpack.h"

namespace kov::fft {
namespace {

constexpr std::ptrdiff_t kTile = 64;

template <class R>
void transpose(const char *place, const R *scale, const R *a, const int *mp, const int *np, R *b) {
  (void)place;  // out of place is the only form
  const std::ptrdiff_t m = *mp, n = *np;
  if (m <= 0 || n <= 0) return;
  const R s = *scale;
  for (std::ptrdiff_t i0 = 0; i0 < m; i0 += kTile) {
    const std::ptrdiff_t i1 = i0 + kTile < m ? i0 + kTile : m;
    for (std::ptrdiff_t j0 = 0; j0 < n; j0 += kTile) {
      const std::ptrdiff_t j1 = j0 + kTile < n ? j0 + kTile : n;
      for (std::ptrdiff_t i = i0; i < i1; ++i) {
        R *to = b + i * n;
        for (std::ptrdiff_t j = j0; j < j1; ++j) to[j] = s * a[i + j * m];
      }
    }
  }
}

}  // namespace
}  // namespace kov::fft

#define KOV_FFT_TRANS(L, R)                                                                       \
  extern "C" void L##trans_(const char *place, const R *scale, const R *a, const int *m,          \
                            const int *n, R *b) {                                                 \
    kov::fft::transpose(place, scale, a, m, n, b);                                                \
  }
KOV_FFT_TRANS(s, float)
KOV_FFT_TRANS(d, double)
#undef KOV_FFT_TRANS
