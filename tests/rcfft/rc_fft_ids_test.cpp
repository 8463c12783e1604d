// Real FFT setup ids: the first setup of a program gets 1 and ids follow
// each other, are never reused and are found until freed; freeing the
// only setup empties the list and freeing it again answers 33. Then two
// threads of every process, each on its own communicator, make,
// transform with and free setups at the same time: every id agrees
// across processes and none is handed out twice.
#include <gtest/gtest.h>
#include <mpi.h>

#include <vector>

#include <kov.h>

#include "setup_threads.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

KOV_array_t line(int n) {
  KOV_array_t a = nullptr;
  EXPECT_EQ(KOV_declare(&a, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  return a;
}

int world_size() {
  int P = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &P);
  return P;
}

TEST(RealFftIds, CountedFromOneAndNeverReused) {
  ASSERT_EQ(KOV_init(), 0);
  const int P = world_size();
  KOV_array_t a = line(16 * P * P);
  int id[4] = {};
  for (int k = 0; k < 3; ++k) ASSERT_EQ(KOV_rc_fft_setup(a, &id[k]), 0);
  EXPECT_EQ(id[0], 1);
  EXPECT_EQ(id[1], 2);
  EXPECT_EQ(id[2], 3);
  EXPECT_EQ(KOV_rc_fft_free_setup(1), 0);
  ASSERT_EQ(KOV_rc_fft_setup(a, &id[3]), 0);
  EXPECT_EQ(id[3], 4);
  for (int k : {1, 2, 3}) EXPECT_EQ(KOV_rc_fft(a, id[k]), 0) << id[k];
  EXPECT_EQ(KOV_rc_fft(a, 1), KOV_ERR_ARG_SETUP);
  for (int k : {1, 2, 3}) EXPECT_EQ(KOV_rc_fft_free_setup(id[k]), 0) << id[k];
  int only = 0;
  ASSERT_EQ(KOV_rc_fft_setup(a, &only), 0);
  EXPECT_EQ(only, 5);
  EXPECT_EQ(KOV_rc_fft_free_setup(only), 0);
  EXPECT_EQ(KOV_rc_fft_free_setup(only), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_rc_fft_free_setup(-1), KOV_ERR_ARG_SETUP);
  KOV_free(&a);
  EXPECT_EQ(KOV_exit(), 0);
}

// Real and complex setups count their ids apart: the program's first
// complex setup is 1 whatever the real ids have reached, the two families
// alternate without taking each other's numbers, and neither frees the
// other's setups.
TEST(RealFftIds, CountedApartFromComplexIds) {
  ASSERT_EQ(KOV_init(), 0);
  const int P = world_size();
  int n = 16 * P * P;
  KOV_array_t r = line(n), c = nullptr;
  ASSERT_EQ(KOV_declare(&c, 1, &n, KOV_TYPE_CMPX16, nullptr, KOV_USE_MALLOC), 0);
  // Real, real, complex, real, complex: each family's ids run on
  // without the other's calls in between taking a number.
  int real_id[3] = {}, complex_id[2] = {};
  ASSERT_EQ(KOV_rc_fft_setup(r, &real_id[0]), 0);
  ASSERT_EQ(KOV_rc_fft_setup(r, &real_id[1]), 0);
  ASSERT_EQ(KOV_fft_setup(c, &complex_id[0]), 0);
  ASSERT_EQ(KOV_rc_fft_setup(r, &real_id[2]), 0);
  ASSERT_EQ(KOV_fft_setup(c, &complex_id[1]), 0);
  EXPECT_EQ(complex_id[0], 1);
  EXPECT_EQ(complex_id[1], 2);
  EXPECT_GT(real_id[0], complex_id[1]);  // the test above has used reals 1 to 5
  EXPECT_EQ(real_id[1], real_id[0] + 1);
  EXPECT_EQ(real_id[2], real_id[1] + 1);
  EXPECT_EQ(KOV_fft_free_setup(real_id[2]), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_rc_fft_free_setup(complex_id[1]), KOV_ERR_ARG_SETUP);
  for (int id : real_id) EXPECT_EQ(KOV_rc_fft_free_setup(id), 0);
  for (int id : complex_id) EXPECT_EQ(KOV_fft_free_setup(id), 0);
  KOV_free(&r);
  KOV_free(&c);
  EXPECT_EQ(KOV_exit(), 0);
}

void work(int t, MPI_Comm user, int rounds, kovtest::SetupOutcome &out) {
  if (KOV_thread_comm_setup(user) != 0) {
    ++out.failures;
    return;
  }
  int P = 1;
  MPI_Comm_size(user, &P);
  const int n = 16 * P * P;
  KOV_array_t a = line(n);
  std::vector<int> live;
  for (int r = 0; r < rounds; ++r) {
    int id = 0;
    out.failures += KOV_rc_fft_setup(a, &id) != 0;
    if (!kovtest::same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    // A constant c transforms to n c in the first real and zeros.
    const double c = 1 + t + r;
    for (int i = 0; i < n; ++i) out.failures += KOV_set_array_element(a, &i, const_cast<double *>(&c)) != 0;
    out.failures += KOV_rc_fft(a, id) != 0;
    for (int i = 0; i < n; ++i) {
      double v = -1;
      out.failures += KOV_get_array_element(a, &i, &v) != 0;
      const double want = i == 0 ? n * c : 0.0;
      out.failures += !(v - want < 1e-9 * n * c && want - v < 1e-9 * n * c);
    }
    if (r % 2 == 0)
      out.failures += KOV_rc_fft_free_setup(id) != 0;
    else
      live.push_back(id);
  }
  for (int id : live) out.failures += KOV_rc_fft_free_setup(id) != 0;
  out.failures += KOV_free(&a) != 0;
}

TEST(RealFftIds, ThreadsOfTwoCommunicatorsAgree) { kovtest::run_two(work, 12); }

}  // namespace
