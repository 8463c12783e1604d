// The public real transforms against FFTW's r2c on the whole array,
// remapped to the packed layout: every slot of the forward result at its
// global position, and the inverse of the forward as the specified
// multiple of the input, in both precisions, run twice per setup. The
// cases cover the working layout (transformed in place), layouts copied
// into it and back (the default grid, a block-cyclic last axis, a 2 x P/2
// grid, a grid of fewer processes than the world, a process holding
// nothing), and arrays that lie on one process (a one-process grid, an
// array stored by rows).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "mpi_counters.h"
#include "rc_fft_support.h"
#include "vrenk_desc.h"
#include "vrenk_sysinfo.h"

namespace {

using movers::world_size;

enum Layout {
  kWorking,       // 1 x ... x P grid, the last axis in blocks of extent / P
  kDefault,       // the default declaration
  kCyclic,        // the working grid with blocks of 2 along the last axis
  kGrid2d,        // rank 2 on a 2 x P/2 grid, default blocks
  kSubgrid,       // rank 1 on processes 1 and 3, blocks of extent / 2
  kEmptyProcess,  // 8 x 8 on 1 x 4 with blocks of 3 along axis 1: process 3 holds nothing
  kLastProcess,   // on a one-process grid of the last process
  kRowMajor,      // attached by rows to the last process's storage
};

struct Case {
  const char *name;
  std::vector<int> n;
  Layout layout;
  std::vector<int> nps;  // the world sizes the case runs at
};

const Case kCases[] = {
    {"rank 1, 16", {16}, kWorking, {1, 2}},
    {"rank 1, 2304", {2304}, kWorking, {1, 2, 3, 4, 6, 8}},
    {"rank 1, 2304, cyclic", {2304}, kCyclic, {2, 3, 4, 6}},
    {"rank 1, 64 on processes 1 and 3", {64}, kSubgrid, {4}},
    {"rank 2, 48 x 72", {48, 72}, kWorking, {1, 2, 3, 4, 6}},
    {"rank 2, 48 x 72, default", {48, 72}, kDefault, {2, 3, 4, 6}},
    {"rank 2, 48 x 72 on 2 x P/2", {48, 72}, kGrid2d, {4}},
    {"rank 2, 8 x 8, an empty process", {8, 8}, kEmptyProcess, {4}},
    {"rank 3, 10 x 24 x 48", {10, 24, 48}, kWorking, {1, 2, 3, 4, 6}},
    {"rank 3, 10 x 24 x 48, cyclic", {10, 24, 48}, kCyclic, {2, 3, 4, 6}},
    {"rank 3, 4 x 4 x 8", {4, 4, 8}, kWorking, {1, 2}},
    {"rank 3, 2 x 6 x 6", {2, 6, 6}, kWorking, {1, 3}},
    {"rank 1, 10 on the last process", {10}, kLastProcess, {1, 2, 3, 4, 6}},
    {"rank 2, 6 x 4 on the last process", {6, 4}, kLastProcess, {1, 2, 3, 4, 6}},
    {"rank 3, 4 x 6 x 2 on the last process", {4, 6, 2}, kLastProcess, {1, 2, 3, 4, 6}},
    {"rank 2, 6 x 4 by rows", {6, 4}, kRowMajor, {1, 2, 3, 4, 6}},
    {"rank 3, 4 x 2 x 6 by rows", {4, 2, 6}, kRowMajor, {1, 2, 3, 4, 6}},
};

class RealFft : public movers::Session {};

// An array of the case's layout; grid and row storage go with release().
struct Operand {
  KOV_array_t a = nullptr;
  KOV_pgrid_t grid = nullptr;
  std::vector<double> rows;  // the attached storage
  bool attached = false;

  Operand(const Case &c, int type) {
    const int P = world_size(), r = static_cast<int>(c.n.size());
    std::vector<int> ones(r, 1), shape(r, 1), blocks(c.n);
    shape[r - 1] = P;
    blocks[r - 1] = c.n[r - 1] / P;
    std::vector<int> n = c.n;
    switch (c.layout) {
      case kWorking:
        grid = movers::make_grid(shape);
        a = movers::make_array(grid, n, type, blocks);
        break;
      case kCyclic:
        grid = movers::make_grid(shape);
        blocks[r - 1] = 2;
        a = movers::make_array(grid, n, type, blocks);
        break;
      case kDefault:
        EXPECT_EQ(KOV_declare(&a, r, n.data(), static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC), 0);
        break;
      case kGrid2d:
        grid = movers::make_grid({2, P / 2});
        a = movers::make_array(grid, n, type, {});
        break;
      case kSubgrid:
        grid = movers::make_grid({2}, {1, 3});
        a = movers::make_array(grid, n, type, {n[0] / 2});
        break;
      case kEmptyProcess:
        grid = movers::make_grid({1, 4});
        a = movers::make_array(grid, n, type, {8, 3});
        break;
      case kLastProcess:
        grid = movers::make_grid(ones, {P - 1});
        a = movers::make_array(grid, n, type, {});
        break;
      case kRowMajor:
        rows.assign(rctest::count_of(n), 0.0);
        EXPECT_EQ(VRENK_attach_desc_to_local(&a, r, n.data(), type, P - 1, rows.data()), 0);
        attached = true;
        break;
    }
  }
  ~Operand() {
    if (attached)
      VRENK_detach_desc_from_local(&a);
    else if (a)
      KOV_free(&a);
    if (grid) KOV_free_process_grid(&grid);
  }
  bool on_one_process(const Case &c) const {
    return world_size() == 1 || c.layout == kLastProcess || c.layout == kRowMajor;
  }
};

bool runs_at(const Case &c, int P) {
  for (int p : c.nps)
    if (p == P) return true;
  return false;
}

TEST_F(RealFft, PackedSpectrumAndInverseAgainstFftw) {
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
      const std::vector<double> X = rctest::packed(x, c.n);
      if (c.layout == kRowMajor) {
        EXPECT_EQ(rctest::desc(op.a)->major, VRENK_MAJOR_ROW);
      }
      const double factor = !op.on_one_process(c) && c.n.size() == 1 ? count / 2.0 : count;
      int id = 0;
      ASSERT_EQ(KOV_rc_fft_setup(op.a, &id), 0);
      ASSERT_GT(id, 0);
      for (int round = 0; round < 2; ++round) {
        rctest::fill(op.a, x);
        ASSERT_EQ(KOV_rc_fft(op.a, id), 0);
        EXPECT_EQ(rctest::differences(op.a, X, rctest::tolerance(type)), 0) << "forward, round " << round;
        ASSERT_EQ(KOV_cr_fft(op.a, id), 0);
        EXPECT_EQ(rctest::differences(op.a, x, rctest::tolerance(type), factor), 0) << "inverse, round " << round;
      }
      EXPECT_EQ(KOV_rc_fft_free_setup(id), 0);
    }
  }
}

// A constant of 1 over 16 reals on two processes: X(0) = 16 in the first
// real, every other real 0; the inverse gives 8 on each element.
TEST_F(RealFft, ConstantLineOnTwoProcesses) {
  if (world_size() != 2) GTEST_SKIP() << "two processes";
  const Case c{"constant", {16}, kWorking, {2}};
  Operand op(c, KOV_TYPE_REAL8);
  std::vector<double> ones(16, 1.0), X(16, 0.0);
  X[0] = 16;
  int id = 0;
  ASSERT_EQ(KOV_rc_fft_setup(op.a, &id), 0);
  rctest::fill(op.a, ones);
  ASSERT_EQ(KOV_rc_fft(op.a, id), 0);
  EXPECT_EQ(rctest::differences(op.a, X, 1e-15), 0);
  ASSERT_EQ(KOV_cr_fft(op.a, id), 0);
  EXPECT_EQ(rctest::differences(op.a, ones, 1e-15, 8.0), 0);
  EXPECT_EQ(KOV_rc_fft_free_setup(id), 0);
}

// The array and its setup's work array in node segments: the one-axis
// mirror exchange copies the blocks through the segments (only the single
// slots travel as messages: fewer sends over all processes) and the results equal those of the same data
// in heap storage bit for bit, both ways.
TEST_F(RealFft, NodeSharedMirrorMatchesTheMessagePath) {
  const int P = world_size();
  if (P < 2) GTEST_SKIP() << "one process transforms locally";
  if (KOV_sys_on_single_smp() != 1) GTEST_SKIP() << "processes on more than one node";
  const int N = 2304;
  KOV_pgrid_t g = movers::make_grid({P});
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8}) {
    SCOPED_TRACE(movers::type_name(type));
    const std::vector<double> x = rctest::input(N, 11);
    KOV_array_t a[2];
    int id[2];
    long sends[2][2];
    for (int k = 0; k < 2; ++k) {
      const int kind = k == 0 ? KOV_USE_SHMGET : KOV_USE_MALLOC;
      int n = N, block = N / P;
      a[k] = nullptr;
      ASSERT_EQ(KOV_declare_detailed(&a[k], nullptr, 1, &n, static_cast<KOV_data_type>(type), &block, nullptr, nullptr,
                                     g, static_cast<KOV_alloc_type>(kind)),
                0);
      ASSERT_EQ(KOV_rc_fft_setup(a[k], &id[k]), 0);
      rctest::fill(a[k], x);
      for (int dir = 0; dir < 2; ++dir) {
        const long before = kovtest::mpi_counts.sends;
        ASSERT_EQ(dir == 0 ? KOV_rc_fft(a[k], id[k]) : KOV_cr_fft(a[k], id[k]), 0);
        sends[k][dir] = movers::all_mismatches(kovtest::mpi_counts.sends - before);
        if (dir == 0) {
          EXPECT_EQ(rctest::differences(a[k], rctest::packed(x, {N}), 1e-4), 0);
        }
      }
    }
    EXPECT_NE(movers::desc(a[0])->shm_descriptor, nullptr);
    EXPECT_EQ(movers::all_mismatches(movers::local_bytes(a[0]) != movers::local_bytes(a[1])), 0);
    for (int dir = 0; dir < 2; ++dir) EXPECT_LT(sends[0][dir], sends[1][dir]) << dir;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(KOV_rc_fft_free_setup(id[k]), 0);
      KOV_free(&a[k]);
    }
  }
  KOV_free_process_grid(&g);
}

}  // namespace
