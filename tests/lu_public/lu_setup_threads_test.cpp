// Two threads of every process, each on its own communicator, factor and
// deallocate LU setups at the same time: every setup id a thread receives
// is the same on every process and no process hands an id out twice.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <thread>
#include <vector>

#include <kov.h>

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

struct Outcome {
  int failures = 0;
  int disagreements = 0;
  std::vector<int> ids;
};

bool same_everywhere(int v, MPI_Comm comm) {
  int span[2] = {v, -v};
  MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, comm);
  return span[0] == -span[1];
}

// A diagonally dominant n x n matrix on the thread's default grid.
KOV_array_t matrix(int n, int t, int *failures) {
  int ext[2] = {n, n};
  KOV_array_t a = nullptr;
  *failures += KOV_declare(&a, 2, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0;
  // Every element through the public element access, so the test depends
  // on no layout.
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double v = i == j ? 10.0 + t : 1.0 / (1.0 + i + j);
      int idx[2] = {i, j};
      *failures += KOV_set_array_element(a, idx, &v) != 0;
    }
  return a;
}

void work(int t, MPI_Comm user, int rounds, Outcome &out) {
  if (KOV_thread_comm_setup(user) != 0) {
    ++out.failures;
    return;
  }
  std::vector<int> live;
  for (int r = 0; r < rounds; ++r) {
    KOV_array_t a = matrix(4 + t, t, &out.failures);
    int id = 0;
    out.failures += KOV_lu_factor(a, 0, 1, &id) != 0;
    if (!same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    // Half the setups go at once, the rest at the end.
    if (r % 2 == 0)
      out.failures += KOV_lu_deallocate(&id) != 0;
    else
      live.push_back(id);
    out.failures += KOV_free(&a) != 0;
  }
  for (int &id : live) out.failures += KOV_lu_deallocate(&id) != 0;
}

TEST(LuSetupThreads, IdsAgreeAcrossProcesses) {
  ASSERT_EQ(KOV_init(), 0);
  MPI_Comm user[2];
  for (MPI_Comm &c : user) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  Outcome out[2];
  constexpr int kRounds = 60;
  std::thread t0(work, 0, user[0], kRounds, std::ref(out[0])), t1(work, 1, user[1], kRounds, std::ref(out[1]));
  t0.join();
  t1.join();
  std::vector<int> all;
  for (int t = 0; t < 2; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(out[t].failures, 0);
    EXPECT_EQ(out[t].disagreements, 0);
    EXPECT_EQ(out[t].ids.size(), static_cast<size_t>(kRounds));
    all.insert(all.end(), out[t].ids.begin(), out[t].ids.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
  for (MPI_Comm &c : user) MPI_Comm_free(&c);
  EXPECT_EQ(KOV_exit(), 0);
}

}  // namespace
