// Refused real FFT calls: the size checks of the setup (13, 14, 36, 37)
// and the transforms' 33 for an id that is not a real FFT setup of the
// array (negative, freed, never made, made for another type, rank or
// layout). Each is the same code on every process, printed once by each
// process under the entry's name at a non-zero safety level and not at
// all at level 0, leaves the id at -1 and makes no record (the next id
// follows the last one made), and leaves the array as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "rc_fft_support.h"
#include "test_support.h"
#include "vrenk_desc.h"

namespace {

using movers::world_size;

class RealFftRefusals : public movers::Session {};

std::string report(const char *entry, const char *code) {
  return std::string("KOV error: ") + entry + " (process " + std::to_string(movers::world_rank()) +
         "), error = " + code + "\n";
}

bool same_everywhere(int v) {
  int span[2] = {v, -v};
  MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return span[0] == -span[1];
}

// An array of extents n and type, the last axis in blocks of extent / P
// on a 1 x ... x P grid (or one process's, with on_one); released with
// its grid.
struct Array {
  KOV_array_t a = nullptr;
  KOV_pgrid_t grid = nullptr;
  Array(std::vector<int> n, int type, bool on_one = false) {
    const int r = static_cast<int>(n.size()), P = world_size();
    std::vector<int> shape(r, 1), blocks(n);
    if (!on_one) {
      shape[r - 1] = P;
      blocks[r - 1] = (n[r - 1] + P - 1) / P;
    }
    grid = movers::make_grid(shape, on_one ? std::vector<int>{0} : std::vector<int>{});
    a = movers::make_array(grid, n, type, blocks);
  }
  ~Array() {
    KOV_free(&a);
    KOV_free_process_grid(&grid);
  }
};

struct SizeCase {
  const char *name;
  std::vector<int> n;
  int type;
  bool on_one;
  int want;           // at two processes
  const char *token;  // the report's code name
};

const SizeCase kSizes[] = {
    {"rank 1, 24", {24}, KOV_TYPE_REAL8, false, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
    {"rank 1, 32", {32}, KOV_TYPE_REAL4, false, 0, ""},
    {"rank 2, 4 x 8", {4, 8}, KOV_TYPE_REAL8, false, 0, ""},
    {"rank 2, 6 x 8", {6, 8}, KOV_TYPE_REAL8, false, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
    {"rank 3, 6 x 4 x 4", {6, 4, 4}, KOV_TYPE_REAL4, false, 0, ""},
    {"rank 3, 5 x 4 x 4", {5, 4, 4}, KOV_TYPE_REAL4, false, KOV_ERR_ARG_EXTENTS, "KOV_ERR_ARG_EXTENTS"},
    {"one process, 6 x 4", {6, 4}, KOV_TYPE_REAL8, true, 0, ""},
    {"one process, 5 x 4", {5, 4}, KOV_TYPE_REAL8, true, KOV_ERR_ARG_NEVEN, "KOV_ERR_ARG_NEVEN"},
    {"integer", {8}, KOV_TYPE_INT4, false, KOV_ERR_ARG_NREAL, "KOV_ERR_ARG_NREAL"},
    {"complex", {8}, KOV_TYPE_CMPX16, false, KOV_ERR_ARG_NREAL, "KOV_ERR_ARG_NREAL"},
    {"rank 4", {2, 2, 2, 4}, KOV_TYPE_REAL8, false, KOV_ERR_ARG_RANK, "KOV_ERR_ARG_RANK"},
};

TEST_F(RealFftRefusals, SizeChecksAtTwoProcesses) {
  if (world_size() != 2) GTEST_SKIP() << "the size rules are stated for two processes";
  int last = 0;
  for (const SizeCase &c : kSizes) {
    SCOPED_TRACE(c.name);
    Array x(c.n, c.type, c.on_one);
    for (int level : {0, 2}) {
      KOV_set_safety(level);
      int id = 0;
      kovtest::Capture err;
      const int rc = KOV_rc_fft_setup(x.a, &id);
      const std::string text = err.text();
      KOV_set_safety(0);
      EXPECT_EQ(rc, c.want);
      EXPECT_TRUE(same_everywhere(rc));
      if (c.want != 0) {
        EXPECT_EQ(id, -1);
        EXPECT_EQ(text, level == 0 ? "" : report("KOV_rc_fft_setup", c.token));
      } else {
        EXPECT_EQ(text, "");
        // Ids follow each other: a refused setup made no record.
        if (last > 0) {
          EXPECT_EQ(id, last + 1);
        }
        last = id;
        EXPECT_EQ(KOV_rc_fft_free_setup(id), 0);
      }
    }
  }
}

// The rules that hold at every process count: type, rank and odd extents
// on one process.
TEST_F(RealFftRefusals, TypeRankAndOddExtentsEverywhere) {
  for (const SizeCase &c : kSizes) {
    if (c.want != KOV_ERR_ARG_NREAL && c.want != KOV_ERR_ARG_RANK && c.want != KOV_ERR_ARG_NEVEN) continue;
    SCOPED_TRACE(c.name);
    Array x(c.n, c.type, c.on_one);
    int id = 0;
    EXPECT_EQ(KOV_rc_fft_setup(x.a, &id), c.want);
    EXPECT_EQ(id, -1);
  }
}

// The transforms refuse every id that is not a setup of this array: on
// a distributed array and on one that lies on one process (whose other
// processes check the id too), alike everywhere, the array unchanged.
TEST_F(RealFftRefusals, IdsThatDoNotFitTheArray) {
  const int P = world_size();
  for (bool on_one : {false, true}) {
    SCOPED_TRACE(on_one ? "on one process" : "distributed");
    const std::vector<int> n = on_one ? std::vector<int>{6, 4} : std::vector<int>{8 * P, 4 * P};
    Array x(n, KOV_TYPE_REAL8, on_one), other_type(n, KOV_TYPE_REAL4, on_one), line({16 * P * P}, KOV_TYPE_REAL8),
        cube({2, 4 * P, 4 * P}, KOV_TYPE_REAL8), one({6, 4}, KOV_TYPE_REAL8, true);
    int mine = 0, freed = 0, floats = 0, cubes = 0, lines = 0, elsewhere = 0;
    ASSERT_EQ(KOV_rc_fft_setup(x.a, &mine), 0);
    ASSERT_EQ(KOV_rc_fft_setup(x.a, &freed), 0);
    ASSERT_EQ(KOV_rc_fft_free_setup(freed), 0);
    ASSERT_EQ(KOV_rc_fft_setup(other_type.a, &floats), 0);
    ASSERT_EQ(KOV_rc_fft_setup(cube.a, &cubes), 0);
    ASSERT_EQ(KOV_rc_fft_setup(line.a, &lines), 0);
    // The same extents in another layout.
    ASSERT_EQ(KOV_rc_fft_setup(on_one ? one.a : x.a, &elsewhere), 0);
    if (!on_one) {
      ASSERT_EQ(KOV_rc_fft_free_setup(elsewhere), 0);
      // On one process the two layouts are one.
      elsewhere = -1;
      if (P > 1) {
        Array spread({8 * P, 4 * P}, KOV_TYPE_REAL8, true);
        ASSERT_EQ(KOV_rc_fft_setup(spread.a, &elsewhere), 0);
      }
    } else {
      // A one-process array of the same extents on another process.
      ASSERT_EQ(KOV_rc_fft_free_setup(elsewhere), 0);
      elsewhere = -1;
      if (P > 1) {
        KOV_pgrid_t g = movers::make_grid({1, 1}, {P - 1});
        KOV_array_t there = movers::make_array(g, n, KOV_TYPE_REAL8, {});
        ASSERT_EQ(KOV_rc_fft_setup(there, &elsewhere), 0);
        KOV_free(&there);
        KOV_free_process_grid(&g);
      }
    }
    const std::vector<double> v = rctest::input(rctest::count_of(n), 5);
    for (int id : {-1, freed, 1 << 28, floats, cubes, lines, elsewhere}) {
      SCOPED_TRACE("id " + std::to_string(id));
      rctest::fill(x.a, v);
      using Fn = int (*)(KOV_array_t, int);
      for (auto [fn, entry] : {std::pair<Fn, const char *>{KOV_rc_fft, "KOV_rc_fft"},
                               std::pair<Fn, const char *>{KOV_cr_fft, "KOV_cr_fft"}}) {
        KOV_set_safety(2);
        kovtest::Capture err;
        const int rc = fn(x.a, id);
        const std::string text = err.text();
        KOV_set_safety(0);
        EXPECT_EQ(rc, KOV_ERR_ARG_SETUP) << entry;
        EXPECT_TRUE(same_everywhere(rc));
        EXPECT_EQ(text, report(entry, "KOV_ERR_ARG_SETUP"));
        EXPECT_EQ(rctest::differences(x.a, v, 0.0), 0);
      }
      EXPECT_EQ(KOV_rc_fft(x.a, id), KOV_ERR_ARG_SETUP);
    }
    // The array's own setup still serves it.
    EXPECT_EQ(KOV_rc_fft(x.a, mine), 0);
    for (int id : {mine, floats, cubes, lines})
      EXPECT_EQ(KOV_rc_fft_free_setup(id), 0);
    if (elsewhere > 0) {
      EXPECT_EQ(KOV_rc_fft_free_setup(elsewhere), 0);
    }
    EXPECT_EQ(KOV_rc_fft_free_setup(freed), KOV_ERR_ARG_SETUP);
  }
}

}  // namespace
