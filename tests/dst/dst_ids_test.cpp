// Sine setup ids: the program's first sine setup gets 1 although cosine
// setups exist, ids follow each other and are never reused, the sine
// transform and free refuse a cosine id that is not in the sine list,
// and a cosine setup with the number of a sine one stays the cosine's.
// Then two threads of every process, each on its own communicator, make,
// transform with and free sine setups at the same time: every id agrees
// across processes and none is handed out twice.
#include <gtest/gtest.h>
#include <mpi.h>

#include <vector>

#include <kov.h>

#include "setup_threads.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

int size_of(MPI_Comm c) {
  int P = 1;
  MPI_Comm_size(c, &P);
  return P;
}

// A line of 16 P^2 over the default layout where the one-axis transform
// runs (P even or 1), else a 4P x 4P array.
KOV_array_t operand(int P, int *count) {
  KOV_array_t a = nullptr;
  if (P == 1 || P % 2 == 0) {
    int n = 16 * P * P;
    *count = n;
    EXPECT_EQ(KOV_declare(&a, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  } else {
    int n[2] = {4 * P, 4 * P};
    *count = n[0] * n[1];
    EXPECT_EQ(KOV_declare(&a, 2, n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  }
  return a;
}

TEST(SineIds, CountedFromOneApartFromCosineIds) {
  ASSERT_EQ(KOV_init(), 0);
  int count = 0;
  KOV_array_t a = operand(size_of(MPI_COMM_WORLD), &count);
  int cosine[4] = {}, sine[3] = {};
  for (int &id : cosine) ASSERT_EQ(KOV_dct_iv_setup(a, &id), 0);
  EXPECT_EQ(cosine[3], cosine[0] + 3);
  ASSERT_EQ(KOV_dst_setup(a, &sine[0]), 0);
  ASSERT_EQ(KOV_dst_setup(a, &sine[1]), 0);
  EXPECT_EQ(sine[0], 1);
  EXPECT_EQ(sine[1], 2);
  int freed = sine[1];
  EXPECT_EQ(KOV_dst_free_setup(&freed), 0);
  ASSERT_EQ(KOV_dst_setup(a, &sine[2]), 0);
  EXPECT_EQ(sine[2], 3);  // a free does not lower the counter
  EXPECT_EQ(KOV_dst(a, sine[1]), KOV_ERR_ARG_SETUP);
  // Cosine 4 is no sine id: refused by the sine transform and its free,
  // and still the cosine's afterwards.
  int absent = 4;
  EXPECT_EQ(KOV_dst(a, absent), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_dst_free_setup(&absent), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(absent, -1);
  EXPECT_EQ(KOV_dct_iv(a, 4, -1), 0);
  for (int id : {sine[0], sine[2]}) EXPECT_EQ(KOV_dst(a, id), 0) << id;
  for (int *id : {&sine[0], &sine[2]}) EXPECT_EQ(KOV_dst_free_setup(id), 0);
  for (int &id : cosine) EXPECT_EQ(KOV_dct_iv_free_setup(&id), 0);
  KOV_free(&a);
  EXPECT_EQ(KOV_exit(), 0);
}

// Element 1 of a line holding 1 there and 0 elsewhere becomes
// sin(pi k / N) at k; twice, N/2 at 1 and 0 elsewhere.
void work(int, MPI_Comm user, int rounds, kovtest::SetupOutcome &out) {
  if (KOV_thread_comm_setup(user) != 0) {
    ++out.failures;
    return;
  }
  int count = 0;
  KOV_array_t a = operand(size_of(user), &count);
  int rank = 0;
  KOV_get_attribute(a, KOV_RANK, 0, &rank);
  int n0 = count;
  if (rank == 2) KOV_get_attribute(a, KOV_EXTENT, 0, &n0);
  std::vector<int> live;
  for (int r = 0; r < rounds; ++r) {
    int id = 0;
    out.failures += KOV_dst_setup(a, &id) != 0;
    if (!kovtest::same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    out.failures += KOV_zero_elements(a) != 0;
    int at[2] = {1, 1};
    double one = 1;
    out.failures += KOV_set_array_element(a, at, &one) != 0;
    out.failures += KOV_dst(a, id) != 0;
    out.failures += KOV_dst(a, id) != 0;
    double v = 0;
    out.failures += KOV_get_array_element(a, at, &v) != 0;
    const double want = rank == 1 ? count / 2.0 : (n0 / 2.0) * (n0 / 2.0);
    out.failures += !(v - want < 1e-9 * want && want - v < 1e-9 * want);
    if (r % 2 == 0)
      out.failures += KOV_dst_free_setup(&id) != 0;
    else
      live.push_back(id);
  }
  for (int &id : live) out.failures += KOV_dst_free_setup(&id) != 0;
  out.failures += KOV_free(&a) != 0;
}

TEST(SineIds, ThreadsOfTwoCommunicatorsAgree) { kovtest::run_two(work, 8); }

}  // namespace
