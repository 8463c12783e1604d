// The single-copy path of the redistribution: whether each reader reads
// its boxes from the senders' storage, in place or packed by the sender
// (into its own storage or through its piece buffer, in one piece or
// many), or the path is refused on every process or on some of them only,
// a plan leaves exactly the elements the layouts name, on every run and
// on other arrays of its layouts. The path is refused through the internal
// switch kov::movers::set_single_copy_allowed, and lowered floors
// (kov::movers::set_single_copy_tuning, the same on every process) let
// small arrays take it.
#include <string>
#include <vector>

#include "movers_support.h"
#include "vrenk_copy_plan.hpp"
#include "vrenk_movers.h"

namespace {

using namespace movers;
using kov::movers::CopyPlan;
using kov::movers::SingleCopyTuning;

struct Case {
  const char *name;
  std::vector<int> extents;  // of the source
  Side src, dst;
  std::vector<int> perm;  // source axis i goes to destination axis perm[i]
  std::vector<int> types;
};

// Odd extents, blocks that do not divide them, non-zero block starts,
// reversed process lists, both storage orders, an axis map, and a case
// whose innermost axis is held whole on both sides (long ranges on both).
const std::vector<Case> &cases() {
  static const std::vector<Case> table = {
      {"2d_blocks_16x9_to_7x13",
       {203, 151},
       {{0, 1}, {}, VRENK_MAJOR_COLUMN, {16, 9}, {-1, 0}},
       {{1, 0}, {-1}, VRENK_MAJOR_COLUMN, {7, 13}, {0, -1}},
       {},
       {KOV_TYPE_REAL8, KOV_TYPE_INT4, KOV_TYPE_CMPX16}},
      {"2d_row_major",
       {97, 61},
       {{0, 1}, {}, VRENK_MAJOR_ROW, {4, 3}, {-1, 0}},
       {{1, 0}, {-1}, VRENK_MAJOR_ROW, {2, 7}, {0, -1}},
       {},
       {KOV_TYPE_REAL4, KOV_TYPE_CMPX8}},
      {"3d_axis_map",
       {33, 21, 17},
       {{0, 1, 1}, {}, VRENK_MAJOR_COLUMN, {5, 4, 3}, {-1, 0, 0}},
       {{1, 0, 1}, {-1}, VRENK_MAJOR_COLUMN, {3, 2, 6}},
       {2, 0, 1},
       {KOV_TYPE_INT8, KOV_TYPE_REAL8}},
      {"3d_inner_axis_whole",
       {64, 41, 13},
       {{1, 0, 1}, {}, VRENK_MAJOR_COLUMN, {64, 3, 5}},
       {{1, 1, 0}, {-1}, VRENK_MAJOR_COLUMN, {64, 41, 2}, {0, 0, -1}},
       {},
       {KOV_TYPE_REAL8, KOV_TYPE_CMPX16}},
  };
  return table;
}

// How a run takes the path: the tuning, and which ranks allow it.
struct Mode {
  const char *name;
  SingleCopyTuning tuning;
  int allowed;  // 1 everywhere, 0 nowhere, 2 on even ranks only
};

constexpr long kNever = 1L << 50;

const std::vector<Mode> &modes() {
  static const std::vector<Mode> table = {
      {"straight reads", {1, 1, 1, 1}, 1},
      {"buffered reads, many pieces", {1, 1, kNever, 64}, 1},
      {"buffered reads, one piece", {1, 1, kNever, kNever}, 1},
      {"packed by the sender, straight reads", {1, kNever, 1, 1}, 1},
      {"packed by the sender, buffered reads", {1, kNever, kNever, 64}, 1},
      {"refused everywhere", {1, 1, 1, 64}, 0},
      {"refused on odd ranks", {1, 1, 1, 64}, 2},
      {"default floors", kov::movers::single_copy_tuning(), 1},
  };
  return table;
}

long sum(long v) {
  long total = 0;
  MPI_Allreduce(&v, &total, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return total;
}

class CopySingleCopy : public Session {
 protected:
  void TearDown() override {
    kov::movers::set_single_copy_allowed(true);
    kov::movers::set_single_copy_tuning(saved_);
    Session::TearDown();
  }
  SingleCopyTuning saved_ = kov::movers::single_copy_tuning();
};

TEST_F(CopySingleCopy, EveryPathLeavesTheSameArray) {
  const int me = world_rank(), P = world_size();
  for (const Case &c : cases()) {
    for (int type : c.types) {
      const std::vector<int> dext = dest_extents(c.extents, c.perm);
      const int *perm = c.perm.empty() ? nullptr : c.perm.data();
      KOV_pgrid_t ga, gb;
      KOV_array_t a = make_side(c.src, c.extents, type, &ga);
      KOV_array_t b = make_side(c.dst, dext, type, &gb);
      ASSERT_TRUE(a && b);
      std::vector<unsigned char> first;  // b after the first mode
      for (const Mode &m : modes()) {
        SCOPED_TRACE(std::string(c.name) + " " + type_name(type) + " " + m.name);
        kov::movers::set_single_copy_tuning(m.tuning);
        const bool allowed = m.allowed == 1 || (m.allowed == 2 && me % 2 == 0);
        kov::movers::set_single_copy_allowed(allowed);
        const CopyPlan plan(desc(a), desc(b), perm);
        // Twice on different data: the second run keeps what the first
        // agreed; then from other storage of the source's layout.
        for (long shift : {0L, 7919L}) {
          fill_index(a, shift);
          fill_sentinel(b);
          ASSERT_EQ(plan.run(desc(a), desc(b)), 0);
          EXPECT_EQ(all_mismatches(mismatches(b, c.extents.data(), perm, shift)), 0) << "shift " << shift;
          if (!allowed) {
            EXPECT_EQ(plan.single_copies(), 0);
          }
          // With the path allowed everywhere and every box admitted, the
          // boxes between processes move by it.
          if (m.allowed == 1 && m.tuning.box == 1) {
            EXPECT_GT(sum(plan.single_copies()), P > 1 ? 0 : -1);
          }
        }
        std::vector<unsigned char> copy = local_bytes(a);
        fill_sentinel(b);
        ASSERT_EQ(plan.run(desc(a), copy.data(), desc(b), desc(b)->local_data_address), 0);
        EXPECT_EQ(all_mismatches(mismatches(b, c.extents.data(), perm, 7919)), 0);
        if (first.empty()) first = local_bytes(b);
        EXPECT_EQ(all_mismatches(local_bytes(b) != first), 0);
      }
      free_side(&a, &ga);
      free_side(&b, &gb);
    }
  }
}

// A plan made on one pair of arrays and run on other pairs of the same
// layouts (its own grids, storage allocated afresh, some of it where an
// earlier pair's was) reads and writes the run's arrays only: the pair it
// was made on keeps what it holds, whichever way the boxes travel.
TEST_F(CopySingleCopy, APlanRunsOnOtherArraysOfItsLayouts) {
  const int P = world_size();
  const std::vector<Mode> ways = {modes()[0], modes()[1], modes()[3], modes()[4]};
  for (const Case &c : cases()) {
    const int type = c.types.front();
    const std::vector<int> dext = dest_extents(c.extents, c.perm);
    const int *perm = c.perm.empty() ? nullptr : c.perm.data();
    for (const Mode &m : ways) {
      SCOPED_TRACE(std::string(c.name) + " " + m.name);
      kov::movers::set_single_copy_tuning(m.tuning);
      KOV_pgrid_t ga, gb;
      KOV_array_t a = make_side(c.src, c.extents, type, &ga);
      KOV_array_t b = make_side(c.dst, dext, type, &gb);
      ASSERT_TRUE(a && b);
      const CopyPlan plan(desc(a), desc(b), perm);
      fill_index(a);
      fill_sentinel(b);
      ASSERT_EQ(plan.run(desc(a), desc(b)), 0);
      ASSERT_EQ(all_mismatches(mismatches(b, c.extents.data(), perm)), 0);
      fill_sentinel(b);
      const std::vector<unsigned char> a_before = local_bytes(a);
      for (long shift : {7919L, 104729L}) {
        KOV_pgrid_t gc, gd;
        KOV_array_t x = make_side(c.src, c.extents, type, &gc);
        KOV_array_t y = make_side(c.dst, dext, type, &gd);
        ASSERT_TRUE(x && y);
        fill_index(x, shift);
        fill_sentinel(y);
        ASSERT_EQ(plan.run(desc(x), desc(y)), 0);
        EXPECT_EQ(all_mismatches(mismatches(y, c.extents.data(), perm, shift)), 0) << "shift " << shift;
        EXPECT_GT(sum(plan.single_copies()), P > 1 ? 0 : -1);
        EXPECT_EQ(sentinel_changes(b), 0);
        EXPECT_EQ(all_mismatches(local_bytes(a) != a_before), 0);
        free_side(&x, &gc);
        free_side(&y, &gd);
      }
      free_side(&a, &ga);
      free_side(&b, &gb);
    }
  }
}

// Through the public copy, with default floors, a large array whose boxes
// take the path gives what the packed exchange gives.
TEST_F(CopySingleCopy, PublicCopyAgreesWithThePackedExchange) {
  const int P = world_size();
  if (P == 1) return;  // one process sends no box
  KOV_pgrid_t ga = make_grid({1, P, 1}), gb = make_grid({1, 1, P});
  const std::vector<int> ext = {256, 96, 48};
  KOV_array_t a = make_array(ga, ext, KOV_TYPE_REAL8, {256, 8, 48});
  KOV_array_t b = make_array(gb, ext, KOV_TYPE_REAL8, {256, 96, 4});
  fill_index(a);
  std::vector<unsigned char> got[2];
  for (int allowed : {1, 0}) {
    kov::movers::set_single_copy_allowed(allowed != 0);
    fill_sentinel(b);
    ASSERT_EQ(KOV_copy_array(a, b), 0);
    EXPECT_EQ(all_mismatches(mismatches(b, ext.data())), 0);
    got[allowed] = local_bytes(b);
  }
  EXPECT_EQ(all_mismatches(got[0] != got[1]), 0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&b), 0);
  EXPECT_EQ(KOV_free_process_grid(&ga), 0);
  EXPECT_EQ(KOV_free_process_grid(&gb), 0);
}

}  // namespace
