// Two threads of every process, each on its own communicator, transform
// three-axis slab arrays at the same time: each thread's fast path runs
// every exchange and barrier on its own communicator, so the two never
// meet in one collective, and every transform followed by its inverse
// gives the element count times the input.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <vector>

#include <kov.h>

#include "setup_threads.h"
#include "vrenk_cfft_setups.hpp"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

void work(int t, MPI_Comm user, int rounds, kovtest::SetupOutcome &out) {
  if (KOV_thread_comm_setup(user) != 0) {
    ++out.failures;
    return;
  }
  int size = 1;
  MPI_Comm_size(user, &size);
  // 4 x 2 x 2P slabs, one pair of planes per process; thread 1 in double.
  int extents[3] = {4, 2, 2 * size};
  KOV_boolean_t local[3] = {1, 1, 0};
  const KOV_data_type type = t == 0 ? KOV_TYPE_CMPX8 : KOV_TYPE_CMPX16;
  KOV_array_t a = nullptr;
  out.failures += KOV_declare(&a, 3, extents, type, local, KOV_USE_MALLOC) != 0;
  const bool power_of_two = (size & (size - 1)) == 0;
  const int fast = VRENK_i_can_do_fast_3D_FFT(static_cast<VRENK_descriptor_p>(a));
  out.failures += fast != (power_of_two ? 1 : 0);
  const long n = 4L * 2 * extents[2];
  for (int r = 0; r < rounds; ++r) {
    int id = -1;
    out.failures += KOV_fft_setup(a, &id) != 0;
    if (!kovtest::same_everywhere(id, user)) ++out.disagreements;
    out.ids.push_back(id);
    const double c = 1.0 + t + r;
    if (t == 0) {
      KOV_cmpx8 v{static_cast<float>(c), -0.5f};
      out.failures += KOV_array_scalar_op2(a, &v, KOV_OP_ASSIGN) != 0;
    } else {
      KOV_cmpx16 v{c, -0.5};
      out.failures += KOV_array_scalar_op2(a, &v, KOV_OP_ASSIGN) != 0;
    }
    out.failures += KOV_fft(a, id) != 0;
    out.failures += KOV_ifft(a, id) != 0;
    for (int e = 0; e < n; e += 3) {
      int index[3] = {e % 4, (e / 4) % 2, e / 8};
      double re = 0, im = 0;
      if (t == 0) {
        KOV_cmpx8 v{0, 0};
        out.failures += KOV_get_array_element(a, index, &v) != 0;
        re = v.real;
        im = v.imag;
      } else {
        KOV_cmpx16 v{0, 0};
        out.failures += KOV_get_array_element(a, index, &v) != 0;
        re = v.real;
        im = v.imag;
      }
      out.failures += std::abs(re - n * c) + std::abs(im + 0.5 * n) > 1e-4 * n * c;
    }
    out.failures += KOV_fft_free_setup(id) != 0;
  }
  out.failures += KOV_free(&a) != 0;
}

TEST(CfftSlabThreads, TransformsOnTheirOwnCommunicators) { kovtest::run_two(work, 6); }

}  // namespace
