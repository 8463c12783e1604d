// The distributed one-axis sine pieces on block-distributed vectors over
// every process of the world, both precisions: this process's block of
// the sine table, the fold against its formula, and fold, FFTW's real FFT
// of the gathered folded vector (packed as the real FFT leaves it) and the
// post-step together against RODFT00 of the whole vector. The exchanges
// run with Open MPI's eager limits as small as its transports take.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <vector>

#include "../rcfft/rc_fft_support.h"
#include "sine_reference.h"
#include "vrenk_dst_kernels.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_proc_grid.h"

namespace {

using dsttest::relative_error;
using dsttest::sine_reference;
using dsttest::tolerance;
using dsttest::value_at;

template <class R>
class SineFold : public ::testing::Test {};
using Precisions = ::testing::Types<float, double>;
TYPED_TEST_SUITE(SineFold, Precisions);

struct World {
  int P = 1, r = 0;
  World() {
    MPI_Comm_size(MPI_COMM_WORLD, &P);
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
  }
};

// The lengths the one-axis transform takes on P processes (N mod 4P^2 = 0).
std::vector<int> lengths(int P) {
  std::vector<int> n{4 * P * P, 8 * P * P};
  if (2304 % (4 * P * P) == 0) n.push_back(2304);
  return n;
}

template <class R>
std::vector<R> block(int N, int m, int r) {
  std::vector<R> x(m);
  for (int l = 0; l < m; ++l) x[l] = static_cast<R>(value_at(static_cast<long long>(r) * m + l + N));
  return x;
}

template <class R>
std::vector<R> gathered(const std::vector<R> &x, int P) {
  std::vector<R> all(x.size() * P);
  MPI_Allgather(x.data(), static_cast<int>(x.size()), kov::Elem<R>::mpi(), all.data(),
                static_cast<int>(x.size()), kov::Elem<R>::mpi(), MPI_COMM_WORLD);
  return all;
}

// The real FFT's distributed packed spectrum of w, computed by FFTW:
// V(0), V(N/2), then Re V(k), Im V(k) for k = 1 .. N/2-1.
std::vector<double> packed_spectrum(const std::vector<double> &w) {
  const int N = static_cast<int>(w.size());
  std::vector<double> in = w;
  std::vector<std::complex<double>> out(N / 2 + 1);
  fftw_plan p = fftw_plan_dft_r2c_1d(N, in.data(), reinterpret_cast<fftw_complex *>(out.data()), FFTW_ESTIMATE);
  fftw_execute(p);
  fftw_destroy_plan(p);
  std::vector<double> v(N);
  v[0] = out[0].real();
  v[1] = out[N / 2].real();
  for (int k = 1; k < N / 2; ++k) {
    v[2 * k] = out[k].real();
    v[2 * k + 1] = out[k].imag();
  }
  return v;
}

TYPED_TEST(SineFold, TableBlocks) {
  using R = TypeParam;
  const World w;
  for (int N : lengths(w.P)) {
    const int m = N / w.P;
    std::vector<R> s(m);
    kov::dst::Kernels<R>::twiddle_init_par(&N, s.data(), &m, &w.r);
    for (int l = 0; l < m; ++l)
      ASSERT_NEAR(s[l], std::sin(M_PI * (static_cast<double>(w.r) * m + l) / N), tolerance<R>()) << N << " " << l;
  }
}

TYPED_TEST(SineFold, FoldAndPostStepAgainstFftw) {
  using R = TypeParam;
  using K = kov::dst::Kernels<R>;
  const World w;
  if (w.P % 2 != 0) GTEST_SKIP() << "the one-axis transform pairs processes";
  for (int N : lengths(w.P)) {
    const int m = N / w.P;
    std::vector<R> s(m), e(m);
    K::twiddle_init_par(&N, s.data(), &m, &w.r);
    auto x = block<R>(N, m, w.r);
    const auto in = gathered(x, w.P);
    K::pre_fft(MPI_COMM_WORLD, x.data(), s.data(), m, e.data());
    for (int l = 0; l < m; ++l) {
      const long long g = static_cast<long long>(w.r) * m + l;
      double want = 0;
      if (g > 0) {
        const double u = in[g], v = in[N - g];
        want = std::sin(M_PI * g / N) * (u + v) + 0.5 * (u - v);
      }
      ASSERT_NEAR(x[l], want, 10 * tolerance<R>()) << "N " << N << " g " << g;
    }
    if (w.r == w.P / 2) {
      EXPECT_NEAR(x[0], 2.0 * in[N / 2], 10 * tolerance<R>());
    }
    const auto folded = gathered(x, w.P);
    const auto v = packed_spectrum(std::vector<double>(folded.begin(), folded.end()));
    for (int l = 0; l < m; ++l) x[l] = static_cast<R>(v[static_cast<size_t>(w.r) * m + l]);
    K::post_fft(MPI_COMM_WORLD, x.data(), m, e.data());
    const auto want = sine_reference(std::vector<double>(in.begin(), in.end()), {N});
    const std::vector<double> mine(want.begin() + static_cast<long>(w.r) * m, want.begin() + (w.r + 1L) * m);
    EXPECT_LT(relative_error(x.data(), mine, dsttest::largest(want)), tolerance<R>()) << "N " << N;
    if (w.r == 0) {
      EXPECT_EQ(std::abs(x[0]), R(0));
    }
  }
}

TYPED_TEST(SineFold, OddProcessCountsLeaveTheFoldAlone) {
  using R = TypeParam;
  const World w;
  if (w.P % 2 == 0) GTEST_SKIP();
  const int N = 4 * w.P * w.P, m = N / w.P;
  std::vector<R> s(m, R(1)), e(m, R(-3));
  auto x = block<R>(N, m, w.r);
  const auto in = x;
  kov::dst::Kernels<R>::pre_fft(MPI_COMM_WORLD, x.data(), s.data(), m, e.data());
  EXPECT_EQ(x, in);
}

// The whole distributed line through the real FFT: a line in blocks
// over the world's grid, transformed in its own storage with a real FFT
// setup of it, against RODFT00; twice on the same setup and buffers.
class SineLine : public movers::Session {};

TEST_F(SineLine, ThroughTheRealFft) {
  const World w;
  if (w.P % 2 != 0) GTEST_SKIP() << "the one-axis transform pairs processes";
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8})
    for (int N : lengths(w.P)) {
      SCOPED_TRACE(std::string(movers::type_name(type)) + " N " + std::to_string(N));
      const int m = N / w.P;
      KOV_pgrid_t g = movers::make_grid({w.P});
      KOV_array_t a = movers::make_array(g, {N}, type, {m});
      int rc_id = 0;
      ASSERT_EQ(KOV_rc_fft_setup(a, &rc_id), 0);
      std::vector<double> x(N);
      for (int i = 0; i < N; ++i) x[i] = type == KOV_TYPE_REAL4 ? static_cast<float>(value_at(i)) : value_at(i);
      const auto want = sine_reference(x, {N});
      MPI_Comm comm = VRENK_desc_pgrid_all_comm(rctest::desc(a));
      std::vector<double> s(m), e(m);
      std::vector<float> sf(m), ef(m);
      kov::dst::Kernels<double>::twiddle_init_par(&N, s.data(), &m, &w.r);
      kov::dst::Kernels<float>::twiddle_init_par(&N, sf.data(), &m, &w.r);
      for (int round = 0; round < 2; ++round) {
        rctest::fill(a, x);
        const int rc = type == KOV_TYPE_REAL4
                           ? kov::dst::line_distributed<float>(rctest::desc(a), comm, sf.data(), ef.data(), rc_id)
                           : kov::dst::line_distributed<double>(rctest::desc(a), comm, s.data(), e.data(), rc_id);
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(rctest::differences(a, want, type == KOV_TYPE_REAL4 ? 1e-5 : 1e-13), 0) << "round " << round;
      }
      EXPECT_EQ(KOV_rc_fft_free_setup(rc_id), 0);
      KOV_free(&a);
      KOV_free_process_grid(&g);
    }
}

}  // namespace
