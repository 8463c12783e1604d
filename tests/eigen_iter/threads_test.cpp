// Two threads of every process, each on its own communicator, run the
// iterative eigen entry at the same time: the cross-process section
// serialises them (ARPACK keeps its iteration state in static storage, so
// two interleaved runs would corrupt each other), and both threads' values
// are right. Each thread makes its operands for every round first; both
// threads then call the entry at once, round after round.
#include <gtest/gtest.h>
#include <mpi.h>

#include <barrier>
#include <cmath>

#include "eigen_support.h"
#include "setup_threads.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

constexpr int kN = 60, kNev = 3;
std::barrier<> both(2);

// Thread t's operator in round r is the Laplacian of order 60 times
// (t + 1 + r); its largest three eigenvalues are known in closed form.
void work(int t, MPI_Comm user, int rounds, kovtest::SetupOutcome &out) {
  const bool ready = KOV_thread_comm_setup(user) == 0;
  out.failures += !ready;
  std::vector<KOV_array_t> A(rounds), V(rounds), D(rounds);
  for (int r = 0; ready && r < rounds; ++r) {
    eig::Matrix<double> L = eig::laplacian(kN);
    for (double &x : L.a) x *= t + 1 + r;
    A[r] = eig::sparse_of(L);
    int ve[2] = {kN, kNev}, de[1] = {kNev};
    out.failures += KOV_declare(&V[r], 2, ve, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0;
    out.failures += KOV_declare(&D[r], 1, de, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC) != 0;
  }
  both.arrive_and_wait();
  for (int r = 0; ready && r < rounds; ++r) {
    double tol = 0;
    const int code = KOV_eigen_iter(A[r], kNev, 12, KOV_EIGEN_SYM, "LA", V[r], D[r], 2000, &tol, 0, 1, 0, 1, 0);
    out.failures += code != 0;
    if (!kovtest::same_everywhere(code, user)) ++out.disagreements;
    out.ids.push_back(t * 1000 + r);
  }
  both.arrive_and_wait();
  for (int r = 0; ready && r < rounds; ++r) {
    std::vector<double> got(kNev);
    for (int i = 0; i < kNev; ++i) out.failures += KOV_get_array_element(D[r], &i, &got[i]) != 0;
    std::sort(got.begin(), got.end());
    for (int i = 0; i < kNev; ++i) {
      const int k = kN - kNev + 1 + i;
      const double want = (t + 1 + r) * (2 - 2 * std::cos(k * M_PI / (kN + 1)));
      out.failures += std::fabs(got[i] - want) > 1e-10 * want;
    }
    out.failures += KOV_free_sparse(&A[r]) != 0;
    out.failures += KOV_free(&V[r]) != 0;
    out.failures += KOV_free(&D[r]) != 0;
  }
}

TEST(EigenIterThreads, BothThreadsRight) { kovtest::run_two(work, 3); }

}  // namespace
