// The operand proxy: what goes back into the operand when the scope ends,
// by mode (read: nothing; write and read_write: the stand-in's elements),
// through an axis map, not at all after discard() and only once after an
// early write_back(); and the column-major twin of an array stored by rows,
// filled from it and sent back into it. Index-valued data, checked element
// by element on every process.
#include <string>
#include <vector>

#include "movers_support.h"
#include "vrenk_desc.h"
#include "vrenk_movers.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_storage_order.h"

namespace {

using namespace movers;

// Local elements of a that do not hold the sentinel bytes.
long not_sentinel(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  long bad = 0;
  for_each_local(d, [&](const long *, unsigned char *p) {
    for (int b = 0; b < d->size; ++b)
      if (p[b] != 0xA5) {
        ++bad;
        break;
      }
  });
  return bad;
}

struct Case {
  kov::Access mode;
  bool back;  // whether the stand-in's elements reach the operand
};

std::string mode_name(kov::Access m) {
  return m == kov::Access::read ? "read" : m == kov::Access::write ? "write" : "read_write";
}

class OperandProxy : public Session {};

// A 9 x 7 operand in blocks of 2 and a stand-in in blocks of 3 on another
// grid shape, the stand-in written with index values inside the scope.
TEST_F(OperandProxy, ModeDecidesWhatGoesBack) {
  const int P = world_size();
  for (int type : {KOV_TYPE_INT4, KOV_TYPE_REAL8, KOV_TYPE_CMPX16})
    for (Case c : {Case{kov::Access::read, false}, Case{kov::Access::write, true},
                   Case{kov::Access::read_write, true}}) {
      SCOPED_TRACE(std::string(type_name(type)) + " " + mode_name(c.mode));
      KOV_pgrid_t g1 = make_grid({P, 1}), g2 = make_grid({1, P});
      KOV_array_t a = make_array(g1, {9, 7}, type, {2, 2}, {0, 0});
      fill_sentinel(a);
      {
        kov::Proxy p(desc(a), c.mode);
        EXPECT_EQ(p.fill(), c.mode == kov::Access::write ? 0 : 1);
        KOV_array_t b = make_array(g2, {9, 7}, type, {3, 3}, {0, 0});
        p.hold(desc(b));
        EXPECT_TRUE(p.copied());
        fill_index(b);
      }
      const int extents[2] = {9, 7};
      if (c.back)
        EXPECT_EQ(all_mismatches(mismatches(a, extents)), 0);
      else
        EXPECT_EQ(all_mismatches(not_sentinel(a)), 0);
      KOV_free(&a);
      KOV_free_process_grid(&g1);
      KOV_free_process_grid(&g2);
    }
}

// Stand-in axis k is the operand's axis map[k]: a 7 x 9 stand-in of a 9 x 7
// operand goes back transposed.
TEST_F(OperandProxy, AxisMapOnTheWayBack) {
  const int P = world_size();
  KOV_pgrid_t g = make_grid({P, 1});
  KOV_array_t a = make_array(g, {9, 7}, KOV_TYPE_REAL8, {2, 3}, {0, 0});
  fill_sentinel(a);
  {
    kov::Proxy p(desc(a), kov::Access::write);
    KOV_array_t b = make_array(g, {7, 9}, KOV_TYPE_REAL8, {4, 1}, {0, 0});
    int *map = p.map();
    map[0] = 1;
    map[1] = 0;
    p.hold(desc(b));
    fill_index(b);
  }
  const int b_extents[2] = {7, 9}, perm[2] = {1, 0};
  EXPECT_EQ(all_mismatches(mismatches(a, b_extents, perm)), 0);
  KOV_free(&a);
  KOV_free_process_grid(&g);
}

// discard() keeps what was written from the operand; an early write_back()
// copies once, and what is written after it stays in the copy.
TEST_F(OperandProxy, DiscardAndEarlyWriteBack) {
  const int P = world_size();
  const int extents[2] = {9, 7};
  KOV_pgrid_t g1 = make_grid({P, 1}), g2 = make_grid({1, P});
  for (bool discard : {true, false}) {
    SCOPED_TRACE(discard ? "discard" : "write_back");
    KOV_array_t a = make_array(g1, {9, 7}, KOV_TYPE_REAL4, {2, 2}, {0, 0});
    fill_sentinel(a);
    {
      kov::Proxy p(desc(a), kov::Access::read_write);
      KOV_array_t b = make_array(g2, {9, 7}, KOV_TYPE_REAL4, {3, 3}, {0, 0});
      p.hold(desc(b));
      fill_index(b);
      if (discard) {
        p.discard();
      } else {
        EXPECT_EQ(p.write_back(), 0);
        fill_sentinel(b);
      }
    }
    if (discard)
      EXPECT_EQ(all_mismatches(not_sentinel(a)), 0);
    else
      EXPECT_EQ(all_mismatches(mismatches(a, extents)), 0);
    KOV_free(&a);
  }
  KOV_free_process_grid(&g1);
  KOV_free_process_grid(&g2);
}

// An array stored by rows gets a column-major twin holding its elements;
// the twin's elements go back when the mode writes. One stored by columns
// is its own stand-in.
TEST_F(OperandProxy, ColumnMajorTwin) {
  int extents[2] = {5, 4};
  std::vector<double> storage(20);
  for (kov::Access mode : {kov::Access::read, kov::Access::read_write}) {
    SCOPED_TRACE(mode_name(mode));
    KOV_array_t a = nullptr;
    ASSERT_EQ(VRENK_i_attach_desc_to_local(&a, 2, extents, KOV_TYPE_REAL8, 0, storage.data(), 1), 0);
    ASSERT_FALSE(VRENK_i_column_storage(desc(a)));
    fill_index(a);
    {
      kov::Proxy p(kov::by_columns, desc(a), mode);
      ASSERT_TRUE(p.copied());
      EXPECT_TRUE(VRENK_i_column_storage(p.get()));
      EXPECT_EQ(all_mismatches(mismatches(p.get(), extents)), 0);
      fill_sentinel(p.get());
    }
    if (mode == kov::Access::read)
      EXPECT_EQ(all_mismatches(mismatches(a, extents)), 0);
    else
      EXPECT_EQ(all_mismatches(not_sentinel(a)), 0);
    VRENK_detach_desc_from_local(&a);
  }
  KOV_array_t c = nullptr;
  ASSERT_EQ(VRENK_declare_local(&c, 2, extents, KOV_TYPE_REAL8, 0), 0);
  {
    const kov::Proxy p(kov::by_columns, desc(c), kov::Access::read_write);
    EXPECT_FALSE(p.copied());
    EXPECT_EQ(p.get(), desc(c));
  }
  KOV_free(&c);
}

}  // namespace
