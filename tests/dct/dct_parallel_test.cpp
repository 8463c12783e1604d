// The distributed one-axis cosine kernels on index-valued vectors, exactly:
// the permutation and its inverse, the rotations of the upper half and of
// elements 1 .. N - 1; then whole distributed transforms, one of them on
// a rank-3 array already in blocks along its last axis over a 1 x 1 x P
// grid, which moves less data than the same array in a block-cyclic
// layout (no copy into the working layout and back). Registered with Open
// MPI's eager limits as small as its transports take, so that an exchange
// that leans on buffered sends hangs here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "mpi_counters.h"
#include "r2r_test_support.h"
#include "vrenk_dct.h"

namespace {

using r2rtest::Array;
using r2rtest::Layout;
using r2rtest::world_size;

class CosineKernels : public movers::Session {};

template <class R>
struct Typed;
template <>
struct Typed<double> {
  static constexpr int type = KOV_TYPE_REAL8;
  static int shuffle(VRENK_descriptor_p d) { return ddct_reshuffle(d); }
  static int unshuffle(VRENK_descriptor_p d) { return ddct_ireshuffle(d); }
  static int down(double *x, int m, MPI_Comm c) { return ddct_shift_half_down(x, m, c); }
  static int up(double *x, int m, MPI_Comm c) { return ddct_shift_half_up(x, m, c); }
};
template <>
struct Typed<float> {
  static constexpr int type = KOV_TYPE_REAL4;
  static int shuffle(VRENK_descriptor_p d) { return sdct_reshuffle(d); }
  static int unshuffle(VRENK_descriptor_p d) { return sdct_ireshuffle(d); }
  static int down(float *x, int m, MPI_Comm c) { return sdct_shift_half_down(x, m, c); }
  static int up(float *x, int m, MPI_Comm c) { return sdct_shift_half_up(x, m, c); }
};

std::vector<double> ramp(int n) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = i;
  return v;
}

// The global vector after a permutation of the ramp: position i holds
// from(i).
template <class F>
std::vector<double> moved(int n, F &&from) {
  std::vector<double> v(n);
  for (int i = 0; i < n; ++i) v[i] = from(i);
  return v;
}

template <class R>
void permutations_and_rotations() {
  const int P = world_size();
  for (int N : {16 * P * P / (P == 2 ? 4 : 1), 8 * P * P}) {
    SCOPED_TRACE("N = " + std::to_string(N));
    Array x({N}, Typed<R>::type);
    VRENK_descriptor_p d = movers::desc(x.a);
    MPI_Comm comm = VRENK_desc_pgrid_all_comm(d);
    R *local = static_cast<R *>(d->local_data_address);
    const int m = d->subgrid_sizes[0], h = N / 2;
    const std::vector<double> v = ramp(N);
    const auto shuffled = moved(N, [&](int i) { return i < h ? 2.0 * i : 2.0 * (N - 1 - i) + 1; });
    rctest::fill(x.a, v);
    EXPECT_EQ(Typed<R>::shuffle(d), 0);
    EXPECT_EQ(rctest::differences(x.a, shuffled, 0.0), 0) << "permutation";
    EXPECT_EQ(Typed<R>::unshuffle(d), 0);
    EXPECT_EQ(rctest::differences(x.a, v, 0.0), 0) << "inverse permutation";
    const auto down = moved(N, [&](int i) { return i < h ? i : i == h ? N - 1.0 : i - 1.0; });
    EXPECT_EQ(Typed<R>::down(local, m, comm), 0);
    EXPECT_EQ(rctest::differences(x.a, down, 0.0), 0) << "rotation of the upper half down";
    EXPECT_EQ(Typed<R>::up(local, m, comm), 0);
    EXPECT_EQ(rctest::differences(x.a, v, 0.0), 0) << "rotation of the upper half up";
  }
}

TEST_F(CosineKernels, PermutationsAndRotationsExactly) {
  if (world_size() % 2 == 1) GTEST_SKIP() << "the one-axis kernels pair processes";
  permutations_and_rotations<double>();
  permutations_and_rotations<float>();
}

// With N = 16 on two processes the permutation leaves the even elements
// on process 0 and the odd ones, from the top, on process 1.
TEST_F(CosineKernels, PermutationOfSixteenOnTwo) {
  if (world_size() != 2) GTEST_SKIP() << "stated for two processes";
  Array x({16}, KOV_TYPE_REAL8);
  rctest::fill(x.a, ramp(16));
  VRENK_descriptor_p d = movers::desc(x.a);
  ASSERT_EQ(ddct_reshuffle(d), 0);
  const double *got = static_cast<const double *>(d->local_data_address);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], movers::world_rank() == 0 ? 2 * i : 15 - 2 * i) << i;
}

// The rotations of elements 1 .. N - 1 (nothing in the transform calls
// them), at any process count.
TEST_F(CosineKernels, TailRotations) {
  const int P = world_size(), N = 4 * P;
  Array x({N}, KOV_TYPE_REAL8);
  VRENK_descriptor_p d = movers::desc(x.a);
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(d);
  double *local = static_cast<double *>(d->local_data_address);
  const std::vector<double> v = ramp(N);
  rctest::fill(x.a, v);
  EXPECT_EQ(ddct_ishift(local, 4, comm), 0);
  EXPECT_EQ(rctest::differences(x.a, moved(N, [&](int i) { return i == 0 ? 0.0 : i == 1 ? N - 1.0 : i - 1.0; }), 0.0),
            0);
  EXPECT_EQ(ddct_shift(local, 4, comm), 0);
  EXPECT_EQ(rctest::differences(x.a, v, 0.0), 0);
}

// Every data-moving call the library makes, through the profiling layer.
long exchanges() {
  const kovtest::MpiCounts &c = kovtest::mpi_counts;
  return c.sends + c.alltoallv + c.alltoall + c.gathers;
}

// Whole distributed transforms under the small eager limits; the rank-3
// array in the block layout moves less than its block-cyclic twin, which
// is copied into that layout and back.
TEST_F(CosineKernels, DistributedTransformsUnderSmallEagerLimits) {
  const int P = world_size();
  if (P % 2 == 1 && P != 1) GTEST_SKIP() << "the lines pair processes";
  const std::vector<std::vector<int>> shapes{{16 * P * P}, {4 * P, 6 * P}, {6, 4 * P, 8 * P}};
  for (const auto &n : shapes) {
    SCOPED_TRACE("rank " + std::to_string(n.size()));
    const std::vector<double> v = rctest::input(rctest::count_of(n), 2);
    const std::vector<double> want = r2rtest::along_every_axis(v, n, r2rtest::dct2_fftw);
    long moves[2] = {};
    int k = 0;
    for (Layout how : {Layout::last, Layout::cyclic}) {
      Array x(n, KOV_TYPE_REAL8, how);
      int id = 0;
      ASSERT_EQ(KOV_dct_iv_setup(x.a, &id), 0);
      rctest::fill(x.a, v);
      const long before = exchanges();
      EXPECT_EQ(KOV_dct_iv(x.a, id, -1), 0);
      moves[k++] = exchanges() - before;
      EXPECT_EQ(rctest::differences(x.a, want, 1e-13), 0);
      EXPECT_EQ(KOV_dct_iv(x.a, id, 1), 0);
      EXPECT_EQ(rctest::differences(x.a, v, 1e-13), 0);
      EXPECT_EQ(KOV_dct_iv_free_setup(&id), 0);
    }
    if (P > 1 && n.size() == 3) {
      EXPECT_LT(moves[0], moves[1]) << "the block layout is transformed without a copy";
    }
  }
}

}  // namespace
