// The one-process sine kernels: the table of a line length, the line
// kernel and the two-axis slab kernel (the slab of the shared drivers over
// the line kernel), one template over the precision and a short list of
// the named entries.
//
// Line kernel, n even: x[0] is dropped; each mirror pair (u, v) =
// (x[k], x[n-k]) becomes (t1 + t2, t1 - t2) with t1 = sin(pi k / n)(u + v)
// and t2 = (u - v) / 2, the middle element doubling. The real FFT V of that
// folded line gives the transform: the imaginary parts, negated, are the
// even outputs, y[2j] = -Im V(j), and the odd outputs are the running sums
// y[2j+1] = V(0) / 2 + Re V(1) + .. + Re V(j). V(n/2) is not needed.
#include <cmath>

#include "vrenk_dst.hpp"
#include "vrenk_fftpack.hpp"

namespace kov::dst {
namespace {

template <class R>
void table(int n, R *w) {
  if (n <= 0 || n % 2 != 0) return;
  double k = 1.0;
  for (int i = 0; i < n - 1; ++i, k += 1.0) w[i] = static_cast<R>(std::sin(kTablePi * k / n));
  fftpack::rffti(n, w + n);
}

template <class R>
void line(int n, R *x, R *w) {
  if (n <= 0 || n % 2 != 0) return;
  const R half = R(0.5);
  x[0] = 0;
  for (int k = 1; k <= n / 2; ++k) {
    const R u = x[k], v = x[n - k];
    const R t1 = w[k - 1] * (u + v), t2 = (u - v) * half;
    x[k] = t1 + t2;
    x[n - k] = t1 - t2;
  }
  fftpack::rfftf(n, x, w + n);
  // FFTPACK order: R(0), then Re V(j), Im V(j) at 2j-1, 2j, R(n/2) last.
  // Each odd position is overwritten by a running sum before the real part
  // it holds is added, so that part is read one step ahead.
  R s = half * x[0];
  R re_next = x[1];
  x[0] = 0;
  x[1] = s;
  for (int j = 1; j < n / 2; ++j) {
    const R re = re_next;
    re_next = x[2 * j + 1];
    x[2 * j] = -x[2 * j];
    s += re;
    x[2 * j + 1] = s;
  }
}

}  // namespace
}  // namespace kov::dst

#define KOV_DST_LOCAL(L, R)                                                                      \
  extern "C" void L##dst_ffti_(const int *n, R *w) { kov::dst::table(*n, w); }                   \
  extern "C" void L##dst_fft_(const int *n, R *x, R *w) { kov::dst::line(*n, x, w); }            \
  extern "C" void L##dst2d_fft_(const int *p, const int *q, R *a, R *work, R *w1, R *w2) {       \
    kov::r2r::slab<kov::dst::Sine, R>(*p, *q, a, work, w1, w2, 0);                              \
  }
KOV_DST_LOCAL(d, double)
KOV_DST_LOCAL(s, float)
#undef KOV_DST_LOCAL
