// The public sine transform against FFTW's RODFT00 on the whole array, in
// both precisions, every case run twice per setup: the first transform
// against the reference (element 0 of every line zero), the second
// against the input times the product of N / 2 over the axes on the
// interior. Arrays lie on one process (the last one's grid) or are
// distributed in the working layout (transformed in their own storage),
// block-cyclically or in the default layout (copied into blocks and back).
// Lines run on even process counts and on one process: on any other
// count their setup is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "../rcfft/rc_fft_support.h"
#include "mpi_counters.h"
#include "sine_reference.h"

namespace {

using movers::world_size;

enum Layout {
  kWorking,  // 1 x .. x P grid, the last axis in blocks of extent / P from position 0
  kCyclic,   // the same grid with blocks of 2 along the last axis
  kDefault,  // the default declaration
  kOnLast,   // a one-process grid of the last process
};

struct Case {
  const char *name;
  std::vector<int> n;
  Layout layout;
  std::vector<int> nps;  // the world sizes the case runs at
};

const Case kCases[] = {
    {"line of 2", {2}, kOnLast, {1, 2, 4, 6, 8}},
    {"line of 4", {4}, kOnLast, {1, 2, 4, 6, 8}},
    {"line of 16", {16}, kOnLast, {1, 2, 4, 6, 8}},
    {"line of 1024", {1024}, kOnLast, {1, 2, 4, 6, 8}},
    {"16 x 8 x 12 on one process", {16, 8, 12}, kOnLast, {1, 2, 3, 4, 6, 8}},
    {"48 x 72 on one process", {48, 72}, kOnLast, {1, 3}},
    {"line of 16 in blocks", {16}, kWorking, {2}},
    {"line of 2304 in blocks", {2304}, kWorking, {1, 2, 4, 6, 8}},
    {"line of 2304 block-cyclic", {2304}, kCyclic, {2, 4, 6, 8}},
    {"line of 2304 by default", {2304}, kDefault, {2, 4, 6}},
    {"48 x 72 in blocks", {48, 72}, kWorking, {1, 2, 3, 4, 6}},
    {"48 x 72 by default", {48, 72}, kDefault, {2, 3, 4, 6}},
    {"10 x 24 x 48 in blocks", {10, 24, 48}, kWorking, {1, 2, 3, 4, 6}},
    {"10 x 24 x 48 block-cyclic", {10, 24, 48}, kCyclic, {2, 3, 4, 6}},
    {"10 x 24 x 48 by default", {10, 24, 48}, kDefault, {2, 3, 4, 6}},
};

class Sine : public movers::Session {};

struct Operand {
  KOV_array_t a = nullptr;
  KOV_pgrid_t grid = nullptr;
  Operand(const Case &c, int type) {
    const int P = world_size(), r = static_cast<int>(c.n.size());
    std::vector<int> shape(r, 1), blocks(c.n);
    std::vector<int> n = c.n;
    switch (c.layout) {
      case kWorking:
      case kCyclic:
        shape[r - 1] = P;
        blocks[r - 1] = c.layout == kWorking ? c.n[r - 1] / P : 2;
        grid = movers::make_grid(shape);
        a = movers::make_array(grid, n, type, blocks);
        break;
      case kDefault:
        EXPECT_EQ(KOV_declare(&a, r, n.data(), static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC), 0);
        break;
      case kOnLast:
        grid = movers::make_grid(shape, {P - 1});
        a = movers::make_array(grid, n, type, {});
        break;
    }
  }
  ~Operand() {
    if (a) KOV_free(&a);
    if (grid) KOV_free_process_grid(&grid);
  }
};

bool runs_at(const Case &c, int P) {
  for (int p : c.nps)
    if (p == P) return true;
  return false;
}

// The input on the interior times prod (N_a / 2), 0 where an index is 0.
std::vector<double> twice(const std::vector<double> &x, const std::vector<int> &n) {
  double f = 1;
  for (int e : n) f *= e / 2.0;
  std::vector<double> y(x.size(), 0.0);
  const int r = static_cast<int>(n.size());
  for (size_t g = 0; g < x.size(); ++g) {
    long rest = static_cast<long>(g);
    bool edge = false;
    for (int a = 0; a < r; ++a) {
      edge = edge || rest % n[a] == 0;
      rest /= n[a];
    }
    if (!edge) y[g] = f * x[g];
  }
  return y;
}

TEST_F(Sine, AgainstFftwAndTwice) {
  const int P = world_size();
  for (const Case &c : kCases) {
    if (!runs_at(c, P)) continue;
    for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8}) {
      SCOPED_TRACE(std::string(c.name) + ", " + movers::type_name(type));
      Operand op(c, type);
      const long count = rctest::count_of(c.n);
      std::vector<double> x = rctest::input(count, static_cast<int>(count) + type);
      if (type == KOV_TYPE_REAL4)
        for (double &v : x) v = static_cast<float>(v);
      const std::vector<double> y = dsttest::sine_reference(x, c.n), back = twice(x, c.n);
      const double tol = type == KOV_TYPE_REAL4 ? 1e-5 : 1e-13;
      int id = 0;
      ASSERT_EQ(KOV_dst_setup(op.a, &id), 0);
      ASSERT_GT(id, 0);
      for (int round = 0; round < 2; ++round) {
        rctest::fill(op.a, x);
        ASSERT_EQ(KOV_dst(op.a, id), 0);
        EXPECT_EQ(rctest::differences(op.a, y, tol), 0) << "once, round " << round;
        ASSERT_EQ(KOV_dst(op.a, id), 0);
        EXPECT_EQ(rctest::differences(op.a, back, 16 * tol), 0) << "twice, round " << round;
      }
      EXPECT_EQ(KOV_dst_free_setup(&id), 0);
      EXPECT_EQ(id, -1);
    }
  }
}

// The worked lines on one process: (9, 1, 0, 0) and (a, b). (A line
// setup on an odd number of processes other than 1 is refused.)
TEST_F(Sine, WorkedLines) {
  if (world_size() % 2 != 0 && world_size() != 1) GTEST_SKIP() << "a line needs an even process count";
  const Case four{"4", {4}, kOnLast, {}}, two{"2", {2}, kOnLast, {}};
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8}) {
    SCOPED_TRACE(movers::type_name(type));
    {
      Operand op(four, type);
      int id = 0;
      ASSERT_EQ(KOV_dst_setup(op.a, &id), 0);
      rctest::fill(op.a, {9, 1, 0, 0});
      ASSERT_EQ(KOV_dst(op.a, id), 0);
      EXPECT_EQ(rctest::differences(op.a, {0, 0.7071068, 1, 0.7071068}, 1e-7), 0);
      EXPECT_EQ(KOV_dst_free_setup(&id), 0);
    }
    {
      Operand op(two, type);
      int id = 0;
      ASSERT_EQ(KOV_dst_setup(op.a, &id), 0);
      rctest::fill(op.a, {3.5, -2.25});
      ASSERT_EQ(KOV_dst(op.a, id), 0);
      EXPECT_EQ(rctest::differences(op.a, {0, -2.25}, 1e-7), 0);
      EXPECT_EQ(KOV_dst_free_setup(&id), 0);
    }
  }
}

// A rank-3 array on a 1 x 1 x P grid in blocks from block start 0 is
// transformed in its own storage: at 2 and 4 processes, where the two
// transposes of the last axis go all-to-all, they are the only traffic (a
// copy of A into another layout and back sends point to point); at every
// count it sends less than the block-cyclic array, which is copied.
TEST_F(Sine, InItsOwnStorageOnOneByOneByP) {
  const int P = world_size();
  if (P == 1 || 24 % (2 * P) != 0) GTEST_SKIP() << "10 x 24 x 48 is distributed over 2, 3, 4 and 6 processes";
  const std::vector<int> n{10, 24, 48};
  long sends[2] = {}, all[2] = {};
  for (Layout layout : {kWorking, kCyclic}) {
    SCOPED_TRACE(layout == kWorking ? "in blocks" : "block-cyclic");
    const int k = layout == kWorking ? 0 : 1;
    const Case c{"", n, layout, {}};
    Operand op(c, KOV_TYPE_REAL8);
    const std::vector<double> x = rctest::input(rctest::count_of(n), 5);
    int id = 0;
    ASSERT_EQ(KOV_dst_setup(op.a, &id), 0);
    rctest::fill(op.a, x);
    void *storage = rctest::desc(op.a)->local_data_address;
    const kovtest::MpiCounts before = kovtest::mpi_counts;
    ASSERT_EQ(KOV_dst(op.a, id), 0);
    sends[k] = kovtest::mpi_counts.sends - before.sends;
    all[k] = kovtest::mpi_counts.alltoallv - before.alltoallv;
    MPI_Allreduce(MPI_IN_PLACE, &sends[k], 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_EQ(rctest::desc(op.a)->local_data_address, storage);
    EXPECT_EQ(rctest::differences(op.a, dsttest::sine_reference(x, n), 1e-13), 0);
    EXPECT_EQ(KOV_dst_free_setup(&id), 0);
  }
  EXPECT_LT(sends[0], sends[1]);
  if (P == 2 || P == 4) {
    EXPECT_EQ(sends[0], 0);
    EXPECT_EQ(all[0], 2);
  }
}

// A distributed line runs the fold and the post-step of its precision
// once each: P mirror messages and P - 2 first-element messages of tag
// 1001, and P - 1 running totals of tag 1002 along the chain, besides what
// the real FFT of the line itself sends with those tags.
TEST_F(Sine, OneFoldAndOnePostStepPerLine) {
  const int P = world_size();
  if (P == 1 || P % 2 != 0) GTEST_SKIP() << "a distributed line needs an even process count";
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8}) {
    SCOPED_TRACE(movers::type_name(type));
    const Case c{"", {2304}, kWorking, {}};
    Operand op(c, type);
    int id = 0, rc_id = 0;
    ASSERT_EQ(KOV_dst_setup(op.a, &id), 0);
    ASSERT_EQ(KOV_rc_fft_setup(op.a, &rc_id), 0);
    rctest::fill(op.a, rctest::input(2304, 1));
    long counted[2][2] = {};  // [sine, real FFT][tag 1001, 1002]
    for (int k = 0; k < 2; ++k) {
      kovtest::watch_tag = 1001 + k;
      kovtest::watched = 0;
      ASSERT_EQ(KOV_dst(op.a, id), 0);
      counted[0][k] = kovtest::watched;
      kovtest::watched = 0;
      ASSERT_EQ(KOV_rc_fft(op.a, rc_id), 0);
      counted[1][k] = kovtest::watched;
      kovtest::watch_tag = -1;
    }
    MPI_Allreduce(MPI_IN_PLACE, counted, 4, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
    EXPECT_EQ(counted[0][0] - counted[1][0], 2L * P - 2);
    EXPECT_EQ(counted[0][1] - counted[1][1], P - 1L);
    EXPECT_EQ(KOV_rc_fft_free_setup(rc_id), 0);
    EXPECT_EQ(KOV_dst_free_setup(&id), 0);
  }
}

}  // namespace
