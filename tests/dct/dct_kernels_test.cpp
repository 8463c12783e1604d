// The one-process cosine kernels called directly: the type II and III
// line kernels against FFTW's REDFT10 and a direct type III sum for even
// lengths, the slab kernels against the references along both axes, an
// odd length leaving the line and the table untouched, and the twiddle
// blocks of the distributed table equal to the closed form
// sqrt(2/N) (cos, -sin)(pi k / (2N)) of their slots.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "r2r_test_support.h"
#include "vrenk_dct.h"

namespace {

template <class R>
struct Line;
template <>
struct Line<double> {
  static void table(int n, double *W) { ddct_ffti_(&n, W); }
  static void ii(int n, double *x, double *W) { ddct_fft_(&n, x, W); }
  static void iii(int n, double *x, double *W) { didct_fft_(&n, x, W); }
  static void slab(int p, int q, double *a, double *w, double *W1, double *W2, bool two) {
    two ? ddct2d_fft_(&p, &q, a, w, W1, W2) : didct2d_fft_(&p, &q, a, w, W1, W2);
  }
  static void block(int N, double *T, int m, int r) { ddct_twiddle_init_par_(&N, T, &m, &r); }
};
template <>
struct Line<float> {
  static void table(int n, float *W) { sdct_ffti_(&n, W); }
  static void ii(int n, float *x, float *W) { sdct_fft_(&n, x, W); }
  static void iii(int n, float *x, float *W) { sidct_fft_(&n, x, W); }
  static void slab(int p, int q, float *a, float *w, float *W1, float *W2, bool two) {
    two ? sdct2d_fft_(&p, &q, a, w, W1, W2) : sidct2d_fft_(&p, &q, a, w, W1, W2);
  }
  static void block(int N, float *T, int m, int r) { sdct_twiddle_init_par_(&N, T, &m, &r); }
};

double worst(const std::vector<double> &want, const std::vector<double> &got) {
  double big = 0, bad = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    big = std::max(big, std::abs(want[i]));
    bad = std::max(bad, std::abs(want[i] - got[i]));
  }
  return bad / big;
}

template <class R>
std::vector<double> widen(const std::vector<R> &x) {
  return std::vector<double>(x.begin(), x.end());
}

template <class R>
void lines_and_slabs(double tol) {
  for (int n : {2, 4, 16, 1024, 30}) {
    SCOPED_TRACE(n);
    const std::vector<double> v = rctest::input(n, 4);
    std::vector<R> W(4 * n + 15), x(v.begin(), v.end());
    Line<R>::table(n, W.data());
    std::vector<double> want = v;
    r2rtest::dct2_fftw(n, want.data());
    Line<R>::ii(n, x.data(), W.data());
    EXPECT_LT(worst(want, widen(x)), tol) << "type II";
    x.assign(v.begin(), v.end());
    want = v;
    r2rtest::dct3_direct(n, want.data());
    Line<R>::iii(n, x.data(), W.data());
    EXPECT_LT(worst(want, widen(x)), tol) << "type III";
  }
  const int p = 16, q = 12;
  const std::vector<double> v = rctest::input(p * q, 6);
  std::vector<R> W1(4 * p + 15), W2(4 * q + 15), work(p * q);
  Line<R>::table(p, W1.data());
  Line<R>::table(q, W2.data());
  for (bool two : {true, false}) {
    std::vector<R> a(v.begin(), v.end());
    Line<R>::slab(p, q, a.data(), work.data(), W1.data(), W2.data(), two);
    const auto want = r2rtest::along_every_axis(v, {p, q}, two ? r2rtest::dct2_fftw : r2rtest::dct3_direct);
    EXPECT_LT(worst(want, widen(a)), tol) << (two ? "type II slab" : "type III slab");
  }
}

TEST(CosineKernels, LinesAndSlabs) {
  lines_and_slabs<double>(1e-13);
  lines_and_slabs<float>(1e-5);
}

template <class R>
void odd_lengths() {
  for (int n : {1, 3, 15}) {
    std::vector<R> W(4 * n + 15, R(7)), x(n, R(5));
    Line<R>::table(n, W.data());
    Line<R>::ii(n, x.data(), W.data());
    Line<R>::iii(n, x.data(), W.data());
    for (R w : W) EXPECT_EQ(w, R(7)) << n;
    for (R e : x) EXPECT_EQ(e, R(5)) << n;
  }
}

TEST(CosineKernels, OddLengthsChangeNothing) {
  odd_lengths<double>();
  odd_lengths<float>();
}

// Slot k of the block of process r (k = r m/2 + j) holds sqrt(2/N) (cos,
// -sin)(pi k / (2N)); on process 0 slot 0 holds (sqrt(1/N), sqrt(1/N)),
// the scales of y[0] and y[N/2].
template <class R>
void block_tables(double tol) {
  const int N = 64, P = 4, m = N / P;
  const double pi = std::acos(-1.0), c = std::sqrt(2.0 / N);
  for (int r = 0; r < P; ++r) {
    std::vector<R> T(m);
    Line<R>::block(N, T.data(), m, r);
    for (int j = 0; j < m / 2; ++j) {
      const int k = r * m / 2 + j;
      const double re = k == 0 ? std::sqrt(1.0 / N) : c * std::cos(pi * k / (2.0 * N));
      const double im = k == 0 ? std::sqrt(1.0 / N) : -c * std::sin(pi * k / (2.0 * N));
      EXPECT_NEAR(T[2 * j], re, tol) << r << " " << j;
      EXPECT_NEAR(T[2 * j + 1], im, tol) << r << " " << j;
    }
  }
}

TEST(CosineKernels, BlockTables) {
  block_tables<double>(1e-14);
  block_tables<float>(1e-7);
}

}  // namespace
