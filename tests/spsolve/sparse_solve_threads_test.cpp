// Two threads of every process, each on its own duplicate of the world,
// solve different sparse systems at the same time and then release their
// setups at the same time: the cross-process sections keep the package's
// runs apart, each run sends on its own thread's communicator, and both
// solutions are right.
#include <gtest/gtest.h>

#include "setup_threads.h"
#include "spsolve_support.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

using namespace spt;

void work(int t, MPI_Comm user, int rounds, kovtest::SetupOutcome &out) {
  if (KOV_thread_comm_setup(user) != 0) {
    ++out.failures;
    return;
  }
  const System s = random_system(150 + 40 * t, 4, 90 + t);
  for (int round = 0; round < rounds; ++round) {
    KOV_array_t A = matrix(s, t == 0 ? KOV_SPARSE_COO : KOV_SPARSE_CSR);
    const std::vector<double> b0 = sample_rhs(s.n, 0, 10 * t + round);
    KOV_array_t b = rhs(b0, s.n, 0);
    int id = 0, options[4] = {1, 0, 0, 0};
    if (KOV_sparse_solve(A, b, options, nullptr, &id) != 0) ++out.failures;
    if (!kovtest::same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    if (residual(s, whole_of(b, user), b0) > 1e-12) ++out.failures;
    KOV_free(&b);
    b = rhs(b0, s.n, 0);
    options[0] = 2;
    if (KOV_sparse_solve(A, b, options, nullptr, &id) != 0) ++out.failures;
    if (residual(s, whole_of(b, user), b0) > 1e-12) ++out.failures;
    if (KOV_sparse_solve_free(id) != 0) ++out.failures;
    KOV_free(&b);
    KOV_free_sparse(&A);
  }
}

TEST(SparseSolveThreads, TwoThreadsSolveAndFreeAtOnce) { kovtest::run_two(work, 3); }

}  // namespace
