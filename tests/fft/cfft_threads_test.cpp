// Two threads of every process, each on its own communicator, make complex
// FFT setups, transform with them and free them at the same time: one
// thread a distributed vector's setup (whose builder declares its work
// vector collectively), the other a one-process matrix's. Every id a
// thread receives is the same on every process, no process hands an id out
// twice, and every transform followed by its inverse gives the element
// count times the input.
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
  int size = 1;
  MPI_Comm_size(user, &size);
  // Thread 0: a vector of 16 P^2 in the default (block) layout; thread 1:
  // an 8 x 6 matrix on process 0.
  KOV_array_t a = nullptr;
  int rank = 1, extents[2] = {16 * size * size, 1};
  if (t == 1) {
    rank = 2;
    extents[0] = 8;
    extents[1] = 6;
    KOV_boolean_t local[2] = {1, 1};
    out.failures += KOV_declare(&a, rank, extents, KOV_TYPE_CMPX16, local, KOV_USE_MALLOC) != 0;
  } else {
    out.failures += KOV_declare(&a, rank, extents, KOV_TYPE_CMPX16, nullptr, KOV_USE_MALLOC) != 0;
  }
  const long n = static_cast<long>(extents[0]) * (rank == 2 ? extents[1] : 1);
  std::vector<int> live;
  for (int r = 0; r < rounds; ++r) {
    int id = -1;
    out.failures += KOV_fft_setup(a, &id) != 0;
    if (!kovtest::same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    // A constant c transforms to (n c, 0, ...) and back to n c.
    const KOV_cmpx16 c{1.0 + t + r, -0.5};
    out.failures += KOV_array_scalar_op2(a, const_cast<KOV_cmpx16 *>(&c), KOV_OP_ASSIGN) != 0;
    out.failures += KOV_fft(a, id) != 0;
    out.failures += KOV_ifft(a, id) != 0;
    int index[2] = {0, 0};
    for (long e = 0; e < n; e += 5) {
      index[0] = static_cast<int>(e % extents[0]);
      index[1] = static_cast<int>(e / extents[0]);
      KOV_cmpx16 v{0, 0};
      out.failures += KOV_get_array_element(a, index, &v) != 0;
      out.failures += std::abs(v.real - n * c.real) + std::abs(v.imag - n * c.imag) > 1e-9 * n;
    }
    if (r % 2 == 0)
      out.failures += KOV_fft_free_setup(id) != 0;
    else
      live.push_back(id);
  }
  for (int id : live) out.failures += KOV_fft_free_setup(id) != 0;
  out.failures += KOV_free(&a) != 0;
}

TEST(CfftSetupThreads, IdsAgreeAcrossProcesses) { kovtest::run_two(work, 12); }

}  // namespace
