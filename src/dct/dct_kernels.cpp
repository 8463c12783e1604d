// The one-process cosine kernels: the table, the type II and type III
// transforms of one line of even length n, and the two-axis slab.
//
// Type II: the line is reordered into w (w[j] = x[2j], w[n/2 + j] =
// x[n - 1 - 2j]), whose real FFT V gives y[k] = c e(k) Re(exp(-i pi k /
// (2n)) V(k)); the pair (y[k], y[n - k]) comes from V(k) alone, so one
// pass over the half spectrum with the table's (c cos, -c sin) writes the
// result in natural order. Type III runs the same steps backwards: the
// pair map applied twice multiplies by c^2 = 2/n, the factor 0.5 and the
// backward FFT's n make that 1.
#include <cmath>

#include "vrenk_dct.hpp"
#include "vrenk_fftpack.hpp"

namespace kov::dct {

namespace {

// The decimal constants the tables are made with.
constexpr double kPi = 3.14159265358979;
constexpr double kSqrt2 = 1.4142135623731;

}  // namespace

template <>
void line_table<double>(int n, double *W) {
  if (n % 2 != 0 || n <= 0) return;
  const double c = 2.0 / std::sqrt(n * 2.0), b = kPi / (n * 2.0);
  W[0] = c / kSqrt2;
  for (int k = 1; k < n / 2; ++k) {
    W[2 * k - 1] = c * std::cos(k * b);
    W[2 * k] = -c * std::sin(k * b);
  }
  W[n - 1] = c * std::cos((n / 2) * b);
  fftpack::rffti(n, W + 2 * n);
}

// Wholly in float: the nearest float constants, float sine and cosine,
// the angle as b times the float value of k.
template <>
void line_table<float>(int n, float *W) {
  if (n % 2 != 0 || n <= 0) return;
  const float pi = static_cast<float>(M_PI), sqrt2 = static_cast<float>(M_SQRT2);
  const float c = 2.0f / std::sqrt(static_cast<float>(n) * 2.0f), b = pi / (static_cast<float>(n) * 2.0f);
  W[0] = c / sqrt2;
  for (int k = 1; k < n / 2; ++k) {
    W[2 * k - 1] = c * std::cos(b * static_cast<float>(k));
    W[2 * k] = -c * std::sin(b * static_cast<float>(k));
  }
  W[n - 1] = c * std::cos(b * static_cast<float>(n / 2));
  fftpack::rffti(n, W + 2 * n);
}

template <class R>
void type2(int n, R *x, R *W) {
  if (n % 2 != 0 || n <= 0) return;
  R *w = W + n;
  const int h = n / 2;
  for (int j = 0; j < h; ++j) {
    w[j] = x[2 * j];
    w[h + j] = x[n - 1 - 2 * j];
  }
  fftpack::rfftf(n, w, W + 2 * n);
  x[0] = W[0] * w[0];
  x[h] = W[n - 1] * w[n - 1];
  for (int k = 1; k < h; ++k) {
    const R C = W[2 * k - 1], S = W[2 * k], re = w[2 * k - 1], im = w[2 * k];
    x[k] = C * re - S * im;
    x[n - k] = -(C * im) - S * re;
  }
}

template <class R>
void type3(int n, R *x, R *W) {
  if (n % 2 != 0 || n <= 0) return;
  R *w = W + n;
  const int h = n / 2;
  const R half = static_cast<R>(0.5);
  w[0] = x[0] * W[0];
  w[n - 1] = x[h] * W[n - 1];
  for (int k = 1; k < h; ++k) {
    const R C = W[2 * k - 1], S = W[2 * k], a = x[k], b = x[n - k];
    w[2 * k - 1] = (C * a - S * b) * half;
    w[2 * k] = (-(S * a) - C * b) * half;
  }
  fftpack::rfftb(n, w, W + 2 * n);
  for (int j = 0; j < h; ++j) {
    x[2 * j] = w[j];
    x[n - 1 - 2 * j] = w[h + j];
  }
}

template void type2<float>(int, float *, float *);
template void type2<double>(int, double *, double *);
template void type3<float>(int, float *, float *);
template void type3<double>(int, double *, double *);

}  // namespace kov::dct

#define VRENK_DCT_LOCAL(L, T)                                                                 \
  void L##dct_ffti_(const int *n, T *W) { kov::dct::line_table<T>(*n, W); }                   \
  void L##dct_fft_(const int *n, T *x, T *W) { kov::dct::type2<T>(*n, x, W); }                \
  void L##idct_fft_(const int *n, T *x, T *W) { kov::dct::type3<T>(*n, x, W); }               \
  void L##dct2d_fft_(const int *p, const int *q, T *a, T *work, T *W1, T *W2) {               \
    kov::r2r::slab<kov::dct::Cosine, T>(*p, *q, a, work, W1, W2, -1);                         \
  }                                                                                           \
  void L##idct2d_fft_(const int *p, const int *q, T *a, T *work, T *W1, T *W2) {              \
    kov::r2r::slab<kov::dct::Cosine, T>(*p, *q, a, work, W1, W2, 1);                          \
  }

extern "C" {
VRENK_DCT_TYPES(VRENK_DCT_LOCAL)
}
