// What a real FFT setup holds, through the internal lookup: the split of
// the one-axis transform (N = 64 over two processes: tables for 4 and 8),
// the post twiddles exp(-2 pi i k / N) of the process's own slots (N = 16,
// P = 2: k = 4 .. 7 on rank 1), the one-process tables (four slots for
// rank 2, no parallel record), and the record of what it was made for.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include <kov/kov-c.h>

#include "movers_support.h"
#include "vrenk_rcfft.h"
#include "vrenk_rcfft_parallel.h"

namespace {

using movers::world_size;

class RealFftSetup : public movers::Session {};

KOV_array_t working_line(KOV_pgrid_t *g, int n, int type) {
  const int P = world_size();
  *g = movers::make_grid({P});
  return movers::make_array(*g, {n}, type, {n / P});
}

TEST_F(RealFftSetup, SplitAndPostTwiddlesOfTheOneAxisRecord) {
  if (world_size() != 2) GTEST_SKIP() << "two processes";
  KOV_pgrid_t g = nullptr;
  KOV_array_t a = working_line(&g, 64, KOV_TYPE_REAL4);
  int id = 0;
  ASSERT_EQ(KOV_rc_fft_setup(a, &id), 0);
  auto s = kov::rcfft::rc_locate_setup(id);
  ASSERT_TRUE(s && s->par1d);
  EXPECT_EQ(s->par1d->f, 4);
  EXPECT_EQ(s->par1d->e, 8);
  EXPECT_FALSE(s->par2d || s->par3d || s->local[0]);
  EXPECT_EQ(s->rank, 1);
  EXPECT_EQ(s->type, KOV_TYPE_REAL4);
  s.reset();
  EXPECT_EQ(KOV_rc_fft_free_setup(id), 0);
  KOV_free(&a);

  a = working_line(&g, 16, KOV_TYPE_REAL8);
  ASSERT_EQ(KOV_rc_fft_setup(a, &id), 0);
  s = kov::rcfft::rc_locate_setup(id);
  ASSERT_TRUE(s && s->par1d);
  const auto *t = static_cast<const std::complex<double> *>(s->par1d->post.get());
  const int r = movers::world_rank();
  for (int j = 0; j < 4; ++j) {
    const double angle = -2 * 3.141592653589793 * (4 * r + j) / 16;
    EXPECT_NEAR(t[j].real(), std::cos(angle), 1e-14) << j;
    EXPECT_NEAR(t[j].imag(), std::sin(angle), 1e-14) << j;
  }
  s.reset();
  EXPECT_EQ(KOV_rc_fft_free_setup(id), 0);
  KOV_free(&a);
  KOV_free_process_grid(&g);
}

TEST_F(RealFftSetup, PostTwiddlesUseTheFourteenDigitPi) {
  // m = 4, P = 2, r = 1: the angles -3.14159265358979 (4 + j) / 8 in double.
  KOV_cmpx16 t[4];
  const int m = 4, P = 2, r = 1;
  rc_twid_init_d_(t, &m, &P, &r);
  KOV_cmpx8 f[4];
  rc_twid_init_s_(f, &m, &P, &r);
  for (int j = 0; j < 4; ++j) {
    const double angle = -3.14159265358979 / 8 * (4 + j);
    EXPECT_NEAR(t[j].real, std::cos(angle), 1e-16) << j;
    EXPECT_NEAR(t[j].imag, std::sin(angle), 1e-16) << j;
    EXPECT_EQ(f[j].real, static_cast<float>(t[j].real)) << j;
    EXPECT_EQ(f[j].imag, static_cast<float>(t[j].imag)) << j;
  }
}

TEST_F(RealFftSetup, OneProcessRecordHoldsTheLocalTables) {
  KOV_pgrid_t g = movers::make_grid({1, 1}, {0});
  KOV_array_t a = movers::make_array(g, {6, 4}, KOV_TYPE_REAL8, {});
  int id = 0;
  ASSERT_EQ(KOV_rc_fft_setup(a, &id), 0);
  auto s = kov::rcfft::rc_locate_setup(id);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->par1d || s->par2d || s->par3d);
  const bool member = movers::world_rank() == 0;
  for (int k = 0; k < 4; ++k) EXPECT_EQ(s->local[k] != nullptr, member) << k;
  EXPECT_FALSE(s->local[4]);
  EXPECT_EQ(s->shape.extents, (std::vector<int>{6, 4}));
  s.reset();
  EXPECT_EQ(KOV_rc_fft_free_setup(id), 0);
  EXPECT_FALSE(kov::rcfft::rc_locate_setup(id));
  KOV_free(&a);
  KOV_free_process_grid(&g);
}

}  // namespace
