// The split of the parallel one-axis transform, the twiddles of each
// process's block against their closed form, and the batch of local
// transforms against the direct DFT in both directions (only -1 selects
// the forward one).
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "fft_reference.h"
#include "vrenk_cfft_parallel.h"
#include "vrenk_fftpack.h"

namespace {

struct SplitCase {
  int N, P, e, f;
};

TEST(Split, Table) {
  const SplitCase list[] = {{1024, 2, 32, 32}, {96, 2, 8, 12}, {36, 2, 2, 18},
                            {720, 3, 24, 30},  {64, 4, 8, 8},  {48, 4, 4, 12},
                            {2304, 6, 48, 48}, {16, 1, 4, 4},  {1 << 20, 8, 1024, 1024}};
  for (const SplitCase &c : list) {
    SCOPED_TRACE(testing::Message() << c.N << " over " << c.P);
    int f = c.N / c.P, e = c.P;
    EXPECT_EQ(kov_i_get_opt_part_(&f, &e, &c.P), 1);
    EXPECT_EQ(e, c.e);
    EXPECT_EQ(f, c.f);
    const kov::fft::Split s = kov::fft::split_for(c.N, c.P);
    EXPECT_EQ(s.e, c.e);
    EXPECT_EQ(s.f, c.f);
    EXPECT_EQ(int64_t{s.e} * s.f, c.N);
    EXPECT_EQ(s.e % c.P, 0);
    EXPECT_EQ(s.f % c.P, 0);
  }
}

// Element (i, k) of rank r's twiddles: exp(-2 pi i i (r f/P + k) / N).
template <class C>
void check_twiddles(int N, int P, double tol) {
  const kov::fft::Split s = kov::fft::split_for(N, P);
  const int cols = s.f / P;
  for (int r = 0; r < P; ++r) {
    std::vector<C> tw(static_cast<std::size_t>(s.e) * cols);
    if constexpr (sizeof(C) == 8)
      tw1init_(&s.f, &s.e, &P, &r, tw.data());
    else
      ztw1init_(&s.f, &s.e, &P, &r, tw.data());
    for (int k = 0; k < cols; ++k)
      for (int i = 0; i < s.e; ++i) {
        const long double t = -2 * 3.141592653589793238462643383279502884L *
                              static_cast<long double>((int64_t{i} * (r * cols + k)) % N) / N;
        const C &w = tw[i + std::size_t(s.e) * k];
        EXPECT_NEAR(w.real, static_cast<double>(std::cos(t)), tol) << i << "," << k;
        EXPECT_NEAR(w.imag, static_cast<double>(std::sin(t)), tol) << i << "," << k;
      }
  }
}

TEST(Twiddles, ClosedForm) {
  // N = 8, P = 2: e = 2, f = 4; rank 0 has k = 0, 1, rank 1 k = 2, 3.
  check_twiddles<KOV_cmpx16>(8, 2, 1e-15);
  check_twiddles<KOV_cmpx8>(8, 2, 1e-7);
  check_twiddles<KOV_cmpx16>(2304, 3, 1e-12);
  check_twiddles<KOV_cmpx8>(2304, 3, 1e-6);
  // rank 1 of N = 8, P = 2, element (1, 0): exp(-2 pi i 2 / 8) = -i.
  std::vector<KOV_cmpx16> tw(4);
  const int f = 4, e = 2, P = 2, r = 1;
  ztw1init_(&f, &e, &P, &r, tw.data());
  EXPECT_DOUBLE_EQ(tw[0].real, 1.0);
  EXPECT_NEAR(tw[1].real, 0.0, 1e-16);
  EXPECT_DOUBLE_EQ(tw[1].imag, -1.0);
  // f / P < 1 writes nothing.
  std::vector<KOV_cmpx16> none(2, KOV_cmpx16{9, 9});
  const int f1 = 1, e1 = 2, P1 = 2, r0 = 0;
  ztw1init_(&f1, &e1, &P1, &r0, none.data());
  EXPECT_EQ(none[0].real, 9);
}

template <class C>
void check_batch(int n, int m, int dir, double tol) {
  std::vector<C> table(4 * static_cast<std::size_t>(n) + 128);
  if constexpr (sizeof(C) == 8)
    cffti_(&n, table.data() + n);
  else
    zffti_(&n, table.data() + n);
  std::vector<C> x(static_cast<std::size_t>(n) * m);
  for (std::size_t i = 0; i < x.size(); ++i)
    x[i] = C{static_cast<decltype(C{}.real)>(ffttest::value(long(i), 1)),
             static_cast<decltype(C{}.real)>(ffttest::value(long(i), 2))};
  const std::vector<C> in = x;
  if constexpr (sizeof(C) == 8)
    bfft_(&n, &m, x.data(), &dir, table.data());
  else
    zbfft_(&n, &m, x.data(), &dir, table.data());
  for (int j = 0; j < m; ++j) {
    std::vector<ffttest::cld> col(n);
    for (int i = 0; i < n; ++i) col[i] = ffttest::cld(in[i + n * j].real, in[i + n * j].imag);
    const auto want = ffttest::direct_dft(col, dir == -1 ? -1 : 1);
    EXPECT_LT(ffttest::worst(x.data() + std::size_t(n) * j, want), tol) << "column " << j;
  }
}

TEST(Batch, BothDirections) {
  for (int dir : {-1, 1, 0}) {
    SCOPED_TRACE(testing::Message() << "dir " << dir);
    check_batch<KOV_cmpx8>(12, 5, dir, 1e-5);
    check_batch<KOV_cmpx16>(12, 5, dir, 1e-12);
    check_batch<KOV_cmpx16>(7, 3, dir, 1e-12);
  }
}

}  // namespace
