// Scatter from an array held by one process into a distributed one and
// gather back: the distributed array must hold index-valued data where its
// layout says, and the round trip must give back the original bits.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "owner_maps.h"
#include "movers_support.h"
#include "mpi_traffic.h"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_sysinfo.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

using namespace movers;

const int kTypes[] = {KOV_TYPE_INT4, KOV_TYPE_INT8,  KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

// The bits of every element of a single-process array, in its storage
// order, as the layout-independent reference.
std::vector<unsigned char> index_bits(const std::vector<int> &ext, int type, bool row) {
  const int r = static_cast<int>(ext.size());
  long n = 1;
  for (int e : ext) n *= e;
  const size_t size = value_of(type, 0).size();
  std::vector<unsigned char> out(n * size);
  std::vector<long> g(r);
  for (long k = 0; k < n; ++k) {
    long rest = k;
    for (int j = 0; j < r; ++j) {
      const int axis = row ? r - 1 - j : j;
      g[axis] = rest % ext[axis];
      rest /= ext[axis];
    }
    auto v = value_of(type, linear(g.data(), ext.data(), r));
    std::memcpy(out.data() + k * size, v.data(), size);
  }
  return out;
}

struct Layout {
  const char *name;
  std::vector<int> extents, shape, blocks, starts;
  bool reversed = false;
};

std::vector<int> procs_for(bool reversed) {
  if (!reversed) return {};
  std::vector<int> p(world_size());
  for (int i = 0; i < world_size(); ++i) p[i] = world_size() - 1 - i;
  return p;
}

// Grid extents: 0 stands for the world size (resolve_shape); block starts:
// -1 for the last coordinate.
std::vector<int> resolve_starts(std::vector<int> v, const std::vector<int> &shape) {
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i] == -1) v[i] = shape[i] - 1;
  return v;
}

class GatherScatter : public Session {};

// A gather of one type after a gather of another to the same home, where a
// process that holds nothing in the first sends at once in the second: the
// home's probe may meet the second gather's message (the two types count
// their tags apart) and must fall back to taking pieces in order. Both
// counters start together, so run first in this program.
TEST_F(GatherScatter, BackToBackGathersOfTwoTypes) {
  const int P = world_size();
  KOV_pgrid_t g = make_grid({P, 1});
  std::vector<int> small = {std::max(1, P - 1), 3}, full = {3 * P, 3};
  KOV_array_t d = make_array(g, small, KOV_TYPE_REAL8, {1, 3});
  KOV_array_t z = make_array(g, full, KOV_TYPE_CMPX8, {3, 3}, {P - 1, 0});
  KOV_array_t dl = nullptr, zl = nullptr;
  ASSERT_EQ(VRENK_declare_local(&dl, 2, small.data(), KOV_TYPE_REAL8, 0), 0);
  ASSERT_EQ(VRENK_declare_local(&zl, 2, full.data(), KOV_TYPE_CMPX8, 0), 0);
  fill_index(d);
  fill_index(z);
  for (int round = 0; round < 50; ++round) {
    fill_sentinel(dl);
    fill_sentinel(zl);
    ASSERT_EQ(KOV_copy_array(d, dl), 0);
    ASSERT_EQ(KOV_copy_array(z, zl), 0);
    ASSERT_EQ(all_mismatches(mismatches(dl, small.data()) + mismatches(zl, full.data())), 0)
        << "round " << round;
  }
  for (KOV_array_t *x : {&d, &z, &dl, &zl}) EXPECT_EQ(KOV_free(x), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Every layout, every type, both storage orders of the single-process
// array and two homes: scatter, check, gather into a fresh array, compare.
TEST_F(GatherScatter, RoundTripsAreBitIdentical) {
  const Layout layouts[] = {
      {"block_1", {13, 7}, {0, 1}, {1, 1}, {}},
      {"blocks_3x2_reversed", {11, 9}, {1, 0}, {3, 2}, {}, true},
      {"smaller_than_grid", {2, 3}, {0, 1}, {1, 3}, {}},
      {"block_starts", {17, 10}, {0, 1}, {2, 4}, {-1, 0}, true},
      {"rank3", {5, 6, 7}, {1, 0, 1}, {2, 1, 3}, {0, -1, 0}},
      {"rank1", {29}, {0}, {4}, {-1}},
  };
  for (const Layout &l : layouts)
    for (int type : kTypes)
      for (bool row : {false, true})
        for (int home : {0, world_size() - 1}) {
          SCOPED_TRACE(std::string(l.name) + " " + type_name(type) + (row ? " row" : " column") +
                       " home " + std::to_string(home));
          const std::vector<int> ext = l.extents;
          std::vector<unsigned char> ref = index_bits(ext, type, row);
          std::vector<unsigned char> back(ref.size(), 0x5A);
          KOV_array_t a = nullptr, c = nullptr;
          std::vector<int> e = ext;
          ASSERT_EQ(VRENK_i_attach_desc_to_local(&a, static_cast<int>(e.size()), e.data(), type, home,
                                                 ref.data(), row),
                    0);
          ASSERT_EQ(VRENK_i_attach_desc_to_local(&c, static_cast<int>(e.size()), e.data(), type, home,
                                                 back.data(), row),
                    0);
          const std::vector<int> shape = resolve_shape(l.shape);
          KOV_pgrid_t g = make_grid(shape, procs_for(l.reversed));
          KOV_array_t b = make_array(g, ext, type, l.blocks, resolve_starts(l.starts, shape));
          fill_sentinel(b);
          ASSERT_EQ(KOV_copy_array(a, b), 0);
          EXPECT_EQ(all_mismatches(mismatches(b, ext.data())), 0);
          ASSERT_EQ(KOV_copy_array(b, c), 0);
          long differ = world_rank() == home && back != ref;
          EXPECT_EQ(all_mismatches(differ), 0);
          EXPECT_EQ(VRENK_detach_desc_from_local(&a), 0);
          EXPECT_EQ(VRENK_detach_desc_from_local(&c), 0);
          EXPECT_EQ(KOV_free(&b), 0);
          EXPECT_EQ(KOV_free_process_grid(&g), 0);
        }
}

// A million elements: pieces of several messages each, of every element
// size and both storage orders of the single-process array, with many
// blocks per process on both axes.
TEST_F(GatherScatter, MillionElements) {
  const struct {
    int type;
    bool row;
  } cases[] = {{KOV_TYPE_REAL8, false}, {KOV_TYPE_CMPX16, true}, {KOV_TYPE_INT4, false}};
  std::vector<int> ext = {1000, 1000};
  KOV_pgrid_t g = make_grid({1, world_size()}, procs_for(true));
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(type_name(c.type)) + (c.row ? " row" : " column"));
    std::vector<unsigned char> ref = index_bits(ext, c.type, c.row);
    std::vector<unsigned char> back(ref.size(), 0x5A);
    KOV_array_t a = nullptr, l = nullptr;
    ASSERT_EQ(VRENK_i_attach_desc_to_local(&a, 2, ext.data(), c.type, 0, ref.data(), c.row), 0);
    ASSERT_EQ(VRENK_i_attach_desc_to_local(&l, 2, ext.data(), c.type, 0, back.data(), c.row), 0);
    KOV_array_t b = make_array(g, ext, c.type, {64, 48});
    ASSERT_EQ(KOV_copy_array(a, b), 0);
    EXPECT_EQ(all_mismatches(mismatches(b, ext.data())), 0);
    ASSERT_EQ(KOV_copy_array(b, l), 0);
    EXPECT_EQ(all_mismatches(world_rank() == 0 && back != ref), 0);
    EXPECT_EQ(VRENK_detach_desc_from_local(&a), 0);
    EXPECT_EQ(VRENK_detach_desc_from_local(&l), 0);
    EXPECT_EQ(KOV_free(&b), 0);
  }
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Owners of nothing: a scatter passes them by without a call, a gather
// asks of them only the tag broadcast.
TEST_F(GatherScatter, EmptySubgridsSendAndReceiveNothing) {
  if (world_size() < 3) GTEST_SKIP() << "needs processes without elements";
  std::vector<int> ext = {2, 5};
  KOV_array_t a = nullptr;
  ASSERT_EQ(VRENK_declare_local(&a, 2, ext.data(), KOV_TYPE_CMPX16, 0), 0);
  fill_index(a);
  KOV_pgrid_t g = make_grid({world_size(), 1});
  KOV_array_t b = make_array(g, ext, KOV_TYPE_CMPX16, {1, 5});
  const bool empty = world_rank() >= 2;
  traffic.start();
  ASSERT_EQ(KOV_copy_array(a, b), 0);
  traffic.stop();
  const long scatter_calls = traffic.calls;
  traffic.start();
  ASSERT_EQ(KOV_copy_array(b, a), 0);
  traffic.stop();
  const long gather_calls = traffic.calls;
  if (empty) {
    EXPECT_EQ(scatter_calls, 0);
    EXPECT_EQ(gather_calls, 1);
  }
  EXPECT_EQ(all_mismatches(mismatches(b, ext.data()) + mismatches(a, ext.data())), 0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&b), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// Tags run 1 .. 32000 and start again: gathers past the wrap stay right.
TEST_F(GatherScatter, TagCounterWraps) {
  KOV_pgrid_t g = make_grid({world_size()});
  std::vector<int> ext = {2 * world_size()};
  KOV_array_t a = make_array(g, ext, KOV_TYPE_INT4, {2});
  KOV_array_t l = nullptr;
  ASSERT_EQ(VRENK_declare_local(&l, 1, ext.data(), KOV_TYPE_INT4, world_size() - 1), 0);
  fill_index(a);
  long bad = 0;
  for (int k = 0; k < 32010; ++k) {
    if (k % 4000 == 0 || k >= 31995) fill_sentinel(l);
    ASSERT_EQ(KOV_copy_array(a, l), 0);
    if (k % 4000 == 0 || k >= 31995) bad += mismatches(l, ext.data());
  }
  EXPECT_EQ(all_mismatches(bad), 0);
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&l), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

// The second thread at the single-process end: only above 3,000,000
// bytes and two pieces, and only where the machine and mode allow it.
TEST_F(GatherScatter, SecondThreadThreshold) {
  const bool allowed = VRENK_i_mt_is_enabled() && KOV_sys_on_single_smp() &&
                       static_cast<double>(KOV_sys_cpus_per_proc()) > 1.1 && KOV_thread_sml_value() < 1;
  if (!allowed && world_rank() == 0)
    std::printf("note: this machine or mode runs gathers and scatters in one thread\n");
  struct Case {
    std::vector<int> extents;
    long pieces;
    bool pays;
  } cases[] = {
      {{375000}, 3, false},    // 3,000,000 bytes: not above the threshold
      {{375001}, 3, allowed},  // 3,000,008 bytes
      {{375001}, 2, false},    // two pieces
      {{1000, 1000}, 8, allowed},
  };
  for (const Case &c : cases) {
    KOV_array_t a = nullptr;
    std::vector<int> e = c.extents;
    ASSERT_EQ(VRENK_i_declare_local(&a, static_cast<int>(e.size()), e.data(), KOV_TYPE_REAL8, 0), 0);
    EXPECT_EQ(kov::movers::second_thread_pays(c.pieces, desc(a)), c.pays) << e[0];
    EXPECT_EQ(VRENK_detach_desc_from_local(&a), 0);
  }
  // And a gather and scatter large enough for it give the right data.
  std::vector<int> ext = {1024, 512};
  KOV_array_t l = nullptr;
  ASSERT_EQ(VRENK_declare_local(&l, 2, ext.data(), KOV_TYPE_REAL8, 0), 0);
  fill_index(l);
  KOV_pgrid_t g = make_grid({world_size(), 1});
  KOV_array_t b = make_array(g, ext, KOV_TYPE_REAL8, {16, 512});
  ASSERT_EQ(KOV_copy_array(l, b), 0);
  EXPECT_EQ(all_mismatches(mismatches(b, ext.data())), 0);
  fill_sentinel(l);
  ASSERT_EQ(KOV_copy_array(b, l), 0);
  EXPECT_EQ(all_mismatches(mismatches(l, ext.data())), 0);
  EXPECT_EQ(KOV_free(&l), 0);
  EXPECT_EQ(KOV_free(&b), 0);
  EXPECT_EQ(KOV_free_process_grid(&g), 0);
}

}  // namespace
