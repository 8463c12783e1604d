// Two threads of every process, each on its own communicator, make Walsh
// setups, transform and free them at the same time: every id a thread
// receives is the same on every process, no process hands an id out
// twice, and each transform is right (a wrong element counts as a
// failure).
#include <gtest/gtest.h>
#include <mpi.h>

#include <vector>

#include <kov.h>

#include "setup_threads.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

void work(int t, MPI_Comm user, int rounds, kovtest::SetupOutcome &out) {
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
    if (!kovtest::same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    // A constant vector c transforms to (16 c, 0, ..., 0).
    const int c = 1 + t + r;
    for (int i = 0; i < n; ++i) out.failures += KOV_set_array_element(a, &i, const_cast<int *>(&c)) != 0;
    out.failures += KOV_walsh(a, b, id, &back) != 0;
    for (int i = 0; i < n; ++i) {
      int v = -1;
      out.failures += KOV_get_array_element(a, &i, &v) != 0;
      out.failures += v != (i == 0 ? 16 * c : 0);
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

TEST(WalshSetupThreads, IdsAgreeAcrossProcesses) { kovtest::run_two(work, 20); }

}  // namespace
