// Cosine setups and refusals: the first id of the program is 1 and ids
// follow each other; the transform's codes (33 for an id that is not a
// cosine setup of the array, also a setup made for another shape, type or
// layout; 104 for a direction other than -1 and +1, after the id); the
// setup's checks (the real FFT's size check printed once per process under
// "KOV_dct_iv", 111 for a distributed rank-1 array on an odd process
// count); the free (0, then 33; -1 after each). Every code is the same on
// every process, nothing else is printed, and a refused array is unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "r2r_test_support.h"
#include "test_support.h"

namespace {

using r2rtest::Array;
using r2rtest::Layout;
using r2rtest::same_everywhere;
using r2rtest::world_size;

class CosineSetups : public movers::Session {};

// First in the program: the first cosine id is 1, then 2; a free does not
// lower the counter.
TEST_F(CosineSetups, IdsCountFromOne) {
  Array x({4, 6}, KOV_TYPE_REAL8, Layout::one);
  int first = 0, second = 0, third = 0;
  ASSERT_EQ(KOV_dct_iv_setup(x.a, &first), 0);
  ASSERT_EQ(KOV_dct_iv_setup(x.a, &second), 0);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);
  EXPECT_EQ(KOV_dct_iv_free_setup(&second), 0);
  ASSERT_EQ(KOV_dct_iv_setup(x.a, &third), 0);
  EXPECT_EQ(third, 3);
  EXPECT_EQ(KOV_dct_iv_free_setup(&first), 0);
  EXPECT_EQ(KOV_dct_iv_free_setup(&third), 0);
}

TEST_F(CosineSetups, FreeTwiceAndFreeMinusOne) {
  const int P = world_size();
  // A distributed line frees its real FFT setup too (P even or 1).
  const bool line = P % 2 == 0 || P == 1;
  Array x(line ? std::vector<int>{16 * P * P} : std::vector<int>{2 * P, 4 * P}, KOV_TYPE_REAL8);
  int id = 0;
  ASSERT_EQ(KOV_dct_iv_setup(x.a, &id), 0);
  const int made = id;
  EXPECT_EQ(KOV_dct_iv_free_setup(&id), 0);
  EXPECT_EQ(id, -1);
  id = made;
  EXPECT_EQ(KOV_dct_iv_free_setup(&id), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(KOV_dct_iv_free_setup(&id), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(KOV_dct_iv(x.a, made, -1), KOV_ERR_ARG_SETUP);
}

struct SizeCase {
  const char *name;
  std::vector<int> n;
  int type;
  Layout how;
  int want;           // at two processes
  const char *token;  // the report's code name
};

const SizeCase kSizes[] = {
    {"rank 1, 24", {24}, KOV_TYPE_REAL8, Layout::last, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
    {"rank 2, 6 x 8", {6, 8}, KOV_TYPE_REAL8, Layout::last, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
    {"one process, 5 x 4", {5, 4}, KOV_TYPE_REAL4, Layout::one, KOV_ERR_ARG_NEVEN, "KOV_ERR_ARG_NEVEN"},
    {"integer", {8}, KOV_TYPE_INT4, Layout::last, KOV_ERR_ARG_NREAL, "KOV_ERR_ARG_NREAL"},
    {"rank 4", {2, 2, 2, 4}, KOV_TYPE_REAL8, Layout::last, KOV_ERR_ARG_RANK, "KOV_ERR_ARG_RANK"},
};

// The size check's refusals, printed once per process under the family's
// name at level 2 and not at all at level 0; the id stays -1 and no id is
// used up.
TEST_F(CosineSetups, SizeChecksPrintOnceUnderTheEntry) {
  if (world_size() != 2) GTEST_SKIP() << "the size rules are stated for two processes";
  Array ok({4, 8}, KOV_TYPE_REAL8);
  int before = 0, after = 0;
  ASSERT_EQ(KOV_dct_iv_setup(ok.a, &before), 0);
  for (const SizeCase &c : kSizes) {
    SCOPED_TRACE(c.name);
    Array x(c.n, c.type, c.how);
    for (int level : {0, 2}) {
      KOV_set_safety(level);
      int id = 0;
      kovtest::Capture err;
      const int rc = KOV_dct_iv_setup(x.a, &id);
      const std::string text = err.text();
      KOV_set_safety(0);
      EXPECT_EQ(rc, c.want);
      EXPECT_TRUE(same_everywhere(rc));
      EXPECT_EQ(id, -1);
      EXPECT_EQ(text, level == 0 ? "" : r2rtest::report("KOV_dct_iv", c.token));
    }
  }
  ASSERT_EQ(KOV_dct_iv_setup(ok.a, &after), 0);
  EXPECT_EQ(after, before + 1);
  EXPECT_EQ(KOV_dct_iv_free_setup(&before), 0);
  EXPECT_EQ(KOV_dct_iv_free_setup(&after), 0);
}

// 111 for a distributed rank-1 array on an odd process count, read from
// global counts only: the whole world odd (not 1), or a grid of 3 inside
// an even world. One process: the array lies there and the setup serves.
TEST_F(CosineSetups, OddProcessCounts) {
  const int P = world_size();
  KOV_set_safety(2);
  if (P % 2 == 1) {
    Array x({36 * P * P}, KOV_TYPE_REAL8);
    int id = 0;
    kovtest::Capture err;
    const int rc = KOV_dct_iv_setup(x.a, &id);
    const std::string text = err.text();
    EXPECT_EQ(rc, P == 1 ? 0 : KOV_ERR_NP_NEVEN);
    EXPECT_EQ(text, "");
    EXPECT_TRUE(same_everywhere(rc));
    if (P == 1) {
      EXPECT_GT(id, 0);
      EXPECT_EQ(KOV_dct_iv_free_setup(&id), 0);
    } else {
      EXPECT_EQ(id, -1);
    }
  }
  if (P == 4) {
    Array x({144}, KOV_TYPE_REAL8, Layout::last, {0, 1, 2});
    int id = 0;
    kovtest::Capture err;
    const int rc = KOV_dct_iv_setup(x.a, &id);
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(rc, KOV_ERR_NP_NEVEN);
    EXPECT_TRUE(same_everywhere(rc));
    EXPECT_EQ(id, -1);
  }
  KOV_set_safety(0);
}

// A setup refuses every array it was not made for, the array unchanged:
// other extents, another type, another layout, another rank; a direction
// other than +-1 with a valid id is 104, with an unknown id 33.
TEST_F(CosineSetups, SetupFitsOnlyItsArray) {
  const int P = world_size();
  const std::vector<int> cube{16, 8 * P, 12 * P};
  Array x(cube, KOV_TYPE_REAL8), shorter({16, 8 * P, 10 * P}, KOV_TYPE_REAL8), floats(cube, KOV_TYPE_REAL4),
      whole(cube, KOV_TYPE_REAL8, Layout::one), plane({8 * P, 8 * P}, KOV_TYPE_REAL8);
  int mine = 0, other_type = 0, on_one = 0, flat = 0;
  ASSERT_EQ(KOV_dct_iv_setup(x.a, &mine), 0);
  ASSERT_EQ(KOV_dct_iv_setup(floats.a, &other_type), 0);
  ASSERT_EQ(KOV_dct_iv_setup(whole.a, &on_one), 0);
  ASSERT_EQ(KOV_dct_iv_setup(plane.a, &flat), 0);
  const std::vector<double> v = rctest::input(rctest::count_of(cube), 3);
  struct Refusal {
    const char *what;
    KOV_array_t a;
    int id, dir, want;
  };
  const Refusal kRefusals[] = {
      {"16 x 8 x 12 setup on 16 x 8 x 10", shorter.a, mine, -1, KOV_ERR_ARG_SETUP},
      {"float setup on double", x.a, other_type, -1, KOV_ERR_ARG_SETUP},
      {"one-process setup on a distributed array", x.a, P > 1 ? on_one : mine + 1000, 1, KOV_ERR_ARG_SETUP},
      {"rank-2 setup on rank 3", x.a, flat, -1, KOV_ERR_ARG_SETUP},
      {"direction 0", x.a, mine, 0, KOV_ERR_PARAM_INVALID},
      {"direction 2", x.a, mine, 2, KOV_ERR_PARAM_INVALID},
      {"direction 0, unknown id", x.a, 1 << 28, 0, KOV_ERR_ARG_SETUP},
      {"negative id", x.a, -1, -1, KOV_ERR_ARG_SETUP},
  };
  for (const Refusal &c : kRefusals) {
    SCOPED_TRACE(c.what);
    rctest::fill(c.a, v);
    KOV_set_safety(2);
    kovtest::Capture err;
    const int rc = KOV_dct_iv(c.a, c.id, c.dir);
    const std::string text = err.text();
    KOV_set_safety(0);
    EXPECT_EQ(rc, c.want);
    EXPECT_TRUE(same_everywhere(rc));
    EXPECT_EQ(text, "");
    if (c.a == x.a) {
      EXPECT_EQ(rctest::differences(c.a, v, 0.0), 0);
    }
  }
  // The array's own setup still serves it.
  rctest::fill(x.a, v);
  EXPECT_EQ(KOV_dct_iv(x.a, mine, -1), 0);
  for (int *id : {&mine, &other_type, &on_one, &flat}) EXPECT_EQ(KOV_dct_iv_free_setup(id), 0);
}

}  // namespace
