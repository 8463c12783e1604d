// Refused sine calls: the setup's size checks (36, 13, 14, 37, printed
// once by each process under "KOV_dst" at a non-zero safety level, never
// at level 0), 111 for a distributed line over an odd number of
// processes, and 33 for an id that is not a sine setup of the array
// (unknown, negative, freed, made for other extents, another type or
// another layout) and for a free of such an id. Every refusal is the same
// code on every process, prints nothing but the size check's report,
// leaves the id at -1 and the array as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "../rcfft/rc_fft_support.h"
#include "setup_threads.h"
#include "test_support.h"

namespace {

using movers::world_rank;
using movers::world_size;

class SineRefusals : public movers::Session {};

std::string report(const char *code) {
  return std::string("KOV error: KOV_dst (process ") + std::to_string(world_rank()) + "), error = " + code + "\n";
}

bool same_everywhere(int v) { return kovtest::same_everywhere(v, MPI_COMM_WORLD); }

// An array of extents n and type: the last axis in blocks of extent / P
// (rounded up) on a 1 x .. x P grid of the first P processes (all by
// default), or on process 0 alone with on_one.
struct Array {
  KOV_array_t a = nullptr;
  KOV_pgrid_t grid = nullptr;
  Array(std::vector<int> n, int type, bool on_one = false, int P = world_size()) {
    const int r = static_cast<int>(n.size());
    std::vector<int> shape(r, 1), blocks(n), procs;
    if (on_one) {
      procs = {0};
    } else {
      shape[r - 1] = P;
      blocks[r - 1] = (n[r - 1] + P - 1) / P;
      for (int p = 0; p < P; ++p) procs.push_back(p);
    }
    grid = movers::make_grid(shape, procs);
    a = movers::make_array(grid, n, type, blocks);
  }
  ~Array() {
    KOV_free(&a);
    KOV_free_process_grid(&grid);
  }
};

// Runs setup on x at safety levels 0 and 2: the code everywhere alike,
// the id -1, and the report (token: the code's name; null for none).
void refused_setup(KOV_array_t x, int want, const char *token) {
  for (int level : {0, 2}) {
    KOV_set_safety(level);
    int id = 7;
    kovtest::Capture err;
    const int rc = KOV_dst_setup(x, &id);
    const std::string text = err.text();
    KOV_set_safety(0);
    EXPECT_EQ(rc, want) << "level " << level;
    EXPECT_TRUE(same_everywhere(rc));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(text, level == 0 || !token ? "" : report(token)) << "level " << level;
  }
}

TEST_F(SineRefusals, SizeChecks) {
  const int P = world_size();
  {
    SCOPED_TRACE("integer");
    Array x({8}, KOV_TYPE_INT4, true);
    refused_setup(x.a, KOV_ERR_ARG_NREAL, "KOV_ERR_ARG_NREAL");
  }
  {
    SCOPED_TRACE("rank 4");
    Array x({2, 2, 2, 4}, KOV_TYPE_REAL8, true);
    refused_setup(x.a, KOV_ERR_ARG_RANK, "KOV_ERR_ARG_RANK");
  }
  {
    SCOPED_TRACE("odd extent on one process");
    Array x({6, 5}, KOV_TYPE_REAL8, true);
    refused_setup(x.a, KOV_ERR_ARG_NEVEN, "KOV_ERR_ARG_NEVEN");
  }
  if (P > 1) {
    SCOPED_TRACE("extents the processes cannot split");
    Array x({8, 2 * P + 2}, KOV_TYPE_REAL4);
    refused_setup(x.a, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS");
  }
}

// A line over an odd number of processes other than 1, the whole world
// or 3 of its 4 processes: 111, printed by nobody. On one process the
// line lies there and the setup succeeds.
TEST_F(SineRefusals, LinesOverOddProcessCounts) {
  const int P = world_size();
  if (P == 1) {
    Array x({36}, KOV_TYPE_REAL8);
    int id = 0;
    EXPECT_EQ(KOV_dst_setup(x.a, &id), 0);
    EXPECT_EQ(KOV_dst_free_setup(&id), 0);
    return;
  }
  if (P % 2 != 0) {
    SCOPED_TRACE("odd world");
    Array x({4 * P * P}, KOV_TYPE_REAL8);
    refused_setup(x.a, KOV_ERR_NP_NEVEN, nullptr);
  }
  if (P == 4) {
    SCOPED_TRACE("three of four processes");
    Array x({36}, KOV_TYPE_REAL8, false, 3);
    refused_setup(x.a, KOV_ERR_NP_NEVEN, nullptr);
  }
}

// The transform refuses every id that is not a sine setup of this very
// array, alike everywhere, silently, the array unchanged.
TEST_F(SineRefusals, IdsThatDoNotFitTheArray) {
  const int P = world_size();
  const std::vector<int> cube{16, 4 * P, 4 * P}, solo{16, 8, 12}, solo_short{16, 8, 10};
  Array x(cube, KOV_TYPE_REAL8), floats(cube, KOV_TYPE_REAL4), one(solo, KOV_TYPE_REAL8, true),
      one_short(solo_short, KOV_TYPE_REAL8, true), spread(solo, KOV_TYPE_REAL8);
  int mine = 0, freed = 0, of_floats = 0, of_one = 0;
  ASSERT_EQ(KOV_dst_setup(x.a, &mine), 0);
  ASSERT_EQ(KOV_dst_setup(x.a, &freed), 0);
  const int was = freed;
  ASSERT_EQ(KOV_dst_free_setup(&freed), 0);
  ASSERT_EQ(KOV_dst_setup(floats.a, &of_floats), 0);
  ASSERT_EQ(KOV_dst_setup(one.a, &of_one), 0);
  struct Try {
    const char *what;
    KOV_array_t a;
    std::vector<int> n;
    int id;
  };
  std::vector<Try> tries = {
      {"unknown id", x.a, cube, of_one + 100},     {"negative id", x.a, cube, -1},
      {"freed id", x.a, cube, was},                {"float setup", x.a, cube, of_floats},
      {"double setup on floats", floats.a, cube, mine}, {"16 x 8 x 12 setup on 16 x 8 x 10", one_short.a, solo_short, of_one},
  };
  // Over more than one process, the array spread over the grid is not
  // the one on process 0.
  if (P > 1) tries.push_back({"one-process setup on a distributed array", spread.a, solo, of_one});
  for (const Try &t : tries) {
    SCOPED_TRACE(t.what);
    std::vector<double> v = rctest::input(rctest::count_of(t.n), 3);
    for (double &e : v) e = static_cast<float>(e);  // exact in both precisions
    rctest::fill(t.a, v);
    KOV_set_safety(2);
    kovtest::Capture err;
    const int rc = KOV_dst(t.a, t.id);
    const std::string text = err.text();
    KOV_set_safety(0);
    EXPECT_EQ(rc, KOV_ERR_ARG_SETUP);
    EXPECT_TRUE(same_everywhere(rc));
    EXPECT_EQ(text, "");
    EXPECT_EQ(rctest::differences(t.a, v, 0.0), 0);
  }
  for (int *id : {&mine, &of_floats, &of_one}) EXPECT_EQ(KOV_dst_free_setup(id), 0);
}

// Freeing twice gives 0 then 33, freeing -1 gives 33; the id holds -1
// after each, and a free prints nothing.
TEST_F(SineRefusals, Frees) {
  Array x({8, 4}, KOV_TYPE_REAL8, true);
  int id = 0;
  ASSERT_EQ(KOV_dst_setup(x.a, &id), 0);
  KOV_set_safety(2);
  kovtest::Capture err;
  int again = id;
  EXPECT_EQ(KOV_dst_free_setup(&id), 0);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(KOV_dst_free_setup(&again), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(again, -1);
  int minus = -1;
  EXPECT_EQ(KOV_dst_free_setup(&minus), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(minus, -1);
  const std::string text = err.text();
  KOV_set_safety(0);
  EXPECT_EQ(text, "");
}

}  // namespace
