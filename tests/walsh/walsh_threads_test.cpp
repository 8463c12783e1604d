// Two threads of every process, each on its own communicator, make Walsh
// setups, transform and free them at the same time: every id a thread
// receives is the same on every process, no process hands an id out
// twice, and each transform is right.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <kov.h>

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

struct Outcome {
  int failures = 0, disagreements = 0, wrong = 0;
  std::vector<int> ids;
};

bool same_everywhere(int v, MPI_Comm comm) {
  int span[2] = {v, -v};
  MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, comm);
  return span[0] == -span[1];
}

void work(int t, MPI_Comm user, int rounds, Outcome &out) {
  if (KOV_thread_comm_setup(user) != 0) {
    ++out.failures;
    return;
  }
  int n = 16, pair[2] = {4, 4}, back = 1;
  KOV_array_t a = nullptr, b = nullptr;
  out.failures += KOV_declare(&a, 1, &n, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC) != 0;
  out.failures += KOV_declare(&b, 1, &n, KOV_TYPE_INT4, nullptr, KOV_USE_MALLOC) != 0;
  std::vector<int> live;
  for (int r = 0; r < rounds; ++r) {
    int id = 0;
    out.failures += KOV_walsh_setup(a, &id, pair) != 0;
    if (!same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    // A constant vector c transforms to (16 c, 0, ..., 0).
    const int c = 1 + t + r;
    for (int i = 0; i < n; ++i) out.failures += KOV_set_array_element(a, &i, const_cast<int *>(&c)) != 0;
    out.failures += KOV_walsh(a, b, id, &back) != 0;
    for (int i = 0; i < n; ++i) {
      int v = -1;
      out.failures += KOV_get_array_element(a, &i, &v) != 0;
      out.wrong += v != (i == 0 ? 16 * c : 0);
    }
    if (r % 2 == 0)
      out.failures += KOV_walsh_free_setup(&id) != 0;
    else
      live.push_back(id);
  }
  for (int &id : live) out.failures += KOV_walsh_free_setup(&id) != 0;
  out.failures += KOV_free(&a) != 0;
  out.failures += KOV_free(&b) != 0;
}

TEST(WalshSetupThreads, IdsAgreeAcrossProcesses) {
  ASSERT_EQ(KOV_init(), 0);
  MPI_Comm user[2];
  for (MPI_Comm &c : user) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  Outcome out[2];
  constexpr int kRounds = 20;
  std::thread t0(work, 0, user[0], kRounds, std::ref(out[0])), t1(work, 1, user[1], kRounds, std::ref(out[1]));
  t0.join();
  t1.join();
  std::vector<int> all;
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(out[t].failures, 0);
    EXPECT_EQ(out[t].disagreements, 0);
    EXPECT_EQ(out[t].wrong, 0);
    all.insert(all.end(), out[t].ids.begin(), out[t].ids.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "an id handed out twice";
  for (MPI_Comm &c : user) MPI_Comm_free(&c);
  EXPECT_EQ(KOV_exit(), 0);
}

}  // namespace
