// The LU setup registry: ids in creation order and never reused, lookups
// after removal of the head, a middle record and the tail, and release of
// what a record owns.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include <kov/kov-c.h>
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_lu_setup.h"

namespace {

// Checks the LU setup registry through its internal create, locate, extract and remove calls, with
// a fixture that starts the library and declares one local 6 by 5 REAL8 array for the setups to
// refer to. Tests hold setups by integer id and turn an id into a record pointer only to inspect
// or fill the record. Each test removes the setups it creates before TearDown frees the array and
// then shuts the library down.
class Registry : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KOV_init(), 0);
    int ext[2] = {6, 5};
    ASSERT_EQ(VRENK_declare_local(&a_, 2, ext, KOV_TYPE_REAL8, VRENK_myrank), 0);
  }
  void TearDown() override {
    VRENK_free(&a_);
    EXPECT_EQ(KOV_exit(), 0);
  }
  VRENK_descriptor_p a() { return static_cast<VRENK_descriptor_p>(a_); }
  KOV_array_t a_ = nullptr;
};

TEST_F(Registry, IdsCountUpAndAreNeverReused) {
  int first = 0, second = 0, third = 0;
  ASSERT_EQ(VRENK_i_lu_setup(a(), 1, 0, &first), 0);
  ASSERT_EQ(VRENK_i_lu_setup(a(), 0, 1, &second), 0);
  // Ids are compared with the first one received, not with a fixed number, so the test holds
  // wherever the counter starts.
  EXPECT_EQ(second, first + 1);
  lu_setup_p s = VRENK_i_locate_lu_setup(first);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->row_axis, 1);
  EXPECT_EQ(s->col_axis, 0);
  EXPECT_EQ(s->type, KOV_TYPE_REAL8);
  EXPECT_EQ(s->mem_kind, 1);
  EXPECT_EQ(s->factored_in_copy, 0);
  EXPECT_EQ(s->pivots, nullptr);
  EXPECT_EQ(s->data_address, a()->local_data_address);
  EXPECT_EQ(s->block_sizes[0], 0);
  EXPECT_EQ(s->block_sizes[1], 0);

  // The highest id goes first on purpose: numbering by largest live id plus one would hand this
  // value out again, while the test expects second + 1.
  EXPECT_EQ(VRENK_i_remove_lu_setup(second), 1);
  ASSERT_EQ(VRENK_i_lu_setup(a(), 0, 1, &third), 0);
  EXPECT_EQ(third, second + 1);
  EXPECT_EQ(VRENK_i_remove_lu_setup(second), 0);
  EXPECT_EQ(VRENK_i_remove_lu_setup(first), 1);
  EXPECT_EQ(VRENK_i_remove_lu_setup(third), 1);
  EXPECT_EQ(VRENK_i_locate_lu_setup(third), nullptr);
}

TEST_F(Registry, RemovalAtEveryPositionKeepsTheOthers) {
  // Remove the middle, then the tail, then the head of four records.
  std::vector<int> ids(4);
  for (int &id : ids) ASSERT_EQ(VRENK_i_lu_setup(a(), 0, 1, &id), 0);
  // Position i of want says whether ids[i] should still be registered; a missing id must give
  // KOV_ERR_ARG_SETUP.
  auto present = [&](std::vector<bool> want) {
    for (size_t i = 0; i < ids.size(); ++i) {
      int r = -1, c = -1, f = -1;
      const int rc = VRENK_i_extract_lu_setup(&ids[i], &r, &c, &f);
      EXPECT_EQ(rc, want[i] ? 0 : KOV_ERR_ARG_SETUP) << "id " << ids[i];
      if (want[i]) {
        EXPECT_EQ(VRENK_i_locate_lu_setup(ids[i])->setup_id, ids[i]);
      }
    }
  };
  EXPECT_EQ(VRENK_i_remove_lu_setup(ids[1]), 1);
  present({true, false, true, true});
  EXPECT_EQ(VRENK_i_remove_lu_setup(ids[3]), 1);
  present({true, false, true, false});
  // The tail moved back: a new record follows it.
  int next = 0;
  ASSERT_EQ(VRENK_i_lu_setup(a(), 0, 1, &next), 0);
  EXPECT_EQ(next, ids[3] + 1);
  EXPECT_EQ(VRENK_i_remove_lu_setup(ids[0]), 1);
  present({false, false, true, false});
  // Finding the new record shows it was linked behind ids[2], the last survivor, and not behind
  // the removed ids[3].
  EXPECT_NE(VRENK_i_locate_lu_setup(next), nullptr);
  EXPECT_EQ(VRENK_i_remove_lu_setup(ids[2]), 1);
  EXPECT_EQ(VRENK_i_remove_lu_setup(next), 1);
  // Empty: every lookup fails.
  for (int id : ids) EXPECT_EQ(VRENK_i_locate_lu_setup(id), nullptr);
  EXPECT_EQ(VRENK_i_remove_lu_setup(next), 0);
}

TEST_F(Registry, RemovalFreesWhatTheRecordOwns) {
  int id = 0;
  ASSERT_EQ(VRENK_i_lu_setup(a(), 0, 1, &id), 0);
  lu_setup_p s = VRENK_i_locate_lu_setup(id);
  int ext[2] = {7, 1};
  KOV_array_t piv = nullptr;
  ASSERT_EQ(VRENK_declare_local(&piv, 2, ext, KOV_TYPE_INT4, VRENK_myrank), 0);
  // The record takes over the descriptor here, so the test never frees piv itself.
  s->pivots = static_cast<VRENK_descriptor_p>(piv);
  s->work_spaces = static_cast<lu_work_space_p>(std::calloc(2, sizeof(lu_work_space_t)));
  s->work_spaces[0].data = std::malloc(64);
  s->work_spaces[1].data = std::malloc(128);
  s->work_spaces_allocated = 1;
  s->align_buffer = static_cast<lu_align_buffer_p>(std::calloc(1, sizeof(lu_align_buffer_t)));
  // The size, 256, is a multiple of the alignment, 64, and the block can be released with plain
  // free.
  s->align_buffer->data = std::aligned_alloc(64, 256);
  s->align_buffer_allocated = 1;
  // The sanitizer build reports anything left behind.
  EXPECT_EQ(VRENK_i_remove_lu_setup(id), 1);
}

}  // namespace
