// Cosine setup ids with two threads of every process, each on its own
// thread communicator, making, transforming with and freeing setups at
// the same time: every id agrees across processes and none is handed out
// twice; each transform of a constant gives c sqrt(N0 N1) at the origin
// and zeros.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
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
  int P = 1;
  MPI_Comm_size(user, &P);
  int n[2] = {4 * P, 2 * P};
  KOV_array_t a = nullptr;
  out.failures += KOV_declare(&a, 2, n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0;
  std::vector<int> live;
  for (int r = 0; r < rounds; ++r) {
    int id = 0;
    out.failures += KOV_dct_iv_setup(a, &id) != 0;
    if (!kovtest::same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    const double c = 1 + t + r, peak = c * std::sqrt(static_cast<double>(n[0]) * n[1]);
    for (int j = 0; j < n[1]; ++j)
      for (int i = 0; i < n[0]; ++i) {
        int at[2] = {i, j};
        out.failures += KOV_set_array_element(a, at, const_cast<double *>(&c)) != 0;
      }
    out.failures += KOV_dct_iv(a, id, -1) != 0;
    for (int j = 0; j < n[1]; ++j)
      for (int i = 0; i < n[0]; ++i) {
        int at[2] = {i, j};
        double v = -1;
        out.failures += KOV_get_array_element(a, at, &v) != 0;
        const double want = i == 0 && j == 0 ? peak : 0.0;
        out.failures += !(std::abs(v - want) < 1e-12 * peak);
      }
    if (r % 2 == 0)
      out.failures += KOV_dct_iv_free_setup(&id) != 0;
    else
      live.push_back(id);
  }
  for (int &id : live) out.failures += KOV_dct_iv_free_setup(&id) != 0;
  out.failures += KOV_free(&a) != 0;
}

TEST(CosineIds, ThreadsOfTwoCommunicatorsAgree) { kovtest::run_two(work, 8); }

}  // namespace
