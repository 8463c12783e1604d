// Two threads of every process, each on its own communicator, factor and
// deallocate LU setups at the same time: every setup id a thread receives
// is the same on every process and no process hands an id out twice.
#include <gtest/gtest.h>
#include <mpi.h>

#include <vector>

#include <kov.h>

#include "setup_threads.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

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

void work(int t, MPI_Comm user, int rounds, kovtest::SetupOutcome &out) {
  if (KOV_thread_comm_setup(user) != 0) {
    ++out.failures;
    return;
  }
  std::vector<int> live;
  for (int r = 0; r < rounds; ++r) {
    KOV_array_t a = matrix(4 + t, t, &out.failures);
    int id = 0;
    out.failures += KOV_lu_factor(a, 0, 1, &id) != 0;
    if (!kovtest::same_everywhere(id, user)) ++out.disagreements;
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

TEST(LuSetupThreads, IdsAgreeAcrossProcesses) { kovtest::run_two(work, 60); }

}  // namespace
