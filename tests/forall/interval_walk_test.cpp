// The nested interval walk against a serial model of the block-cyclic
// layout, its run-wise form, and the owner-and-offset lookup against every
// element's owner and local address.
#include <cstdint>
#include <cstring>
#include <vector>

#include "forall_support.h"
#include "vrenk_intervals.h"

namespace {

using namespace foralltest;

// Compares the calls made by two interval walks with a list worked out index by index from
// block-cyclic arithmetic, and the owner-and-offset lookup with the layout of real arrays. The
// walk tests fill in a descriptor by hand, build one interval list per axis for every grid
// coordinate, and replay the lists into recorders, so one process plays all the grid's processes
// in turn. The run walk is expanded to single elements, which lets one expected list serve both
// walks. The lookup tests build tables with ig2po_start before asking and release them with
// ig2po_end.
struct Axis {
  int extent, block, P, start, lower, upper, stride;  // upper exclusive
};

// One expected or recorded visit: the byte offset from the storage base and the index as reported,
// base index included. Lists are compared element by element, so the order counts too.
struct Call {
  long offset;
  std::vector<int> index;
  bool operator==(const Call &o) const { return offset == o.offset && index == o.index; }
};

struct Recorder {
  unsigned char *base;
  int rank;
  std::vector<Call> calls;
};

void record(void *p, int *index, void *arg) {
  auto *r = static_cast<Recorder *>(arg);
  r->calls.push_back({static_cast<unsigned char *>(p) - r->base, std::vector<int>(index, index + r->rank)});
}

struct RunRecorder {
  Recorder *out;
  int esize;
};

// Turns a run back into single visits. Addresses advance by `step` bytes and only the axis-0 index
// moves: a run of 3 with stride 2 from index 1 becomes 1, 3, 5. The index is advanced in a copy
// because the walk's own is const here.
void record_run(void *first, const int *index, int count, int stride, long step, void *arg) {
  auto *r = static_cast<RunRecorder *>(arg);
  std::vector<int> idx(index, index + r->out->rank);
  for (int t = 0; t < count; ++t) {
    r->out->calls.push_back({static_cast<unsigned char *>(first) + t * step - r->out->base, idx});
    idx[0] += stride;
  }
}

// Counts by testing every index. With extent 10, block 2, P 2 and start 0, coordinate 0 holds 0,
// 1, 4, 5, 8 and 9, so 6 elements, and coordinate 1 holds 4.
int local_count(const Axis &a, int c) {
  int n = 0;
  for (int g = 0; g < a.extent; ++g) n += (g / a.block + a.start) % a.P == c;
  return n;
}

// The calls the walk must make for grid coordinates c, from the definition.
std::vector<Call> model(const std::vector<Axis> &ax, const std::vector<int> &c, const std::vector<int> &ls,
                        int esize, int base_index) {
  std::vector<int> counts;
  // The upper bound is exclusive, hence the rounding up: 3 to 9 by 3 gives (9 - 3 + 2) / 3 = 2
  // indices, 3 and 6. An empty range gives 0, and every_index then visits nothing.
  for (const Axis &a : ax) counts.push_back(a.upper > a.lower ? (a.upper - a.lower + a.stride - 1) / a.stride : 0);
  std::vector<Call> out;
  every_index(counts, [&](const std::vector<int> &k) {
    long off = 0;
    std::vector<int> g(ax.size());
    for (size_t i = 0; i < ax.size(); ++i) {
      const Axis &a = ax[i];
      g[i] = a.lower + k[i] * a.stride;
      // Leaves the lambda for this position only: an element is held here when its coordinate
      // matches on every axis.
      if ((g[i] / a.block + a.start) % a.P != c[i]) return;
      // Whole cycles before the index contribute one block each, plus the place within the block.
      // For index 5 with block 2 and P 2 that is (5 / 4) * 2 + 5 % 2 = 3, the fourth element held
      // on that axis.
      off += static_cast<long>((g[i] / (a.block * a.P)) * a.block + g[i] % a.block) * ls[i];
      // Added last, because ownership and offset are worked out from 0-based indices; the base
      // shifts only what is reported.
      g[i] += base_index;
    }
    out.push_back({off * esize, g});
  });
  return out;
}

TEST(NestedWalk, AgainstSerialModel) {
  // Some cases leave coordinates with empty lists. An axis whose block equals its extent lies
  // wholly on its start coordinate, and the range 3 to 4 holds just index 3, which belongs to
  // coordinate 1 of 3.
  struct Case {
    const char *name;
    std::vector<Axis> axes;
  } cases[] = {
      {"whole axis and stride 3", {{10, 2, 2, 0, 0, 10, 1}, {10, 2, 2, 0, 3, 9, 3}}},
      {"stride 5 over 20", {{20, 2, 2, 0, 0, 20, 5}, {3, 1, 1, 0, 0, 3, 1}}},
      {"block start 1", {{7, 1, 2, 1, 0, 7, 1}, {9, 2, 3, 1, 1, 9, 2}, {4, 3, 2, 1, 0, 4, 1}}},
      {"undistributed axis", {{5, 5, 3, 1, 0, 5, 1}, {6, 2, 2, 0, 1, 6, 2}}},
      {"undistributed axis, stride 2", {{5, 5, 3, 2, 0, 5, 2}, {4, 1, 2, 1, 0, 4, 1}}},
      {"between blocks", {{10, 2, 3, 0, 3, 4, 1}, {5, 2, 2, 0, 0, 5, 1}}},
  };
  for (const Case &cs : cases) {
    SCOPED_TRACE(cs.name);
    const int r = static_cast<int>(cs.axes.size());
    std::vector<int> ext, blocks, starts, gext;
    for (const Axis &a : cs.axes) {
      ext.push_back(a.extent);
      blocks.push_back(a.block);
      starts.push_back(a.start);
      gext.push_back(a.P);
    }
    VRENK_procgrid_desc_t grid{};
    grid.rank = r;
    grid.grid_extents = gext.data();
    // The remaining fields stay zero. The pointers set here refer to vectors of this loop body,
    // which outlive every use of the descriptor.
    VRENK_descriptor_t d{};
    d.rank = r;
    d.extents = ext.data();
    d.block_sizes = blocks.data();
    d.block_start = starts.data();
    d.procgrid_descriptor = &grid;
    // Takes each grid coordinate in turn without any message passing.
    every_index(gext, [&](const std::vector<int> &c) {
      std::vector<int> sizes;
      for (int i = 0; i < r; ++i) sizes.push_back(local_count(cs.axes[i], c[i]));
      for (bool column : {true, false}) {
        // Local strides in elements, built up from the fastest axis. With sizes {6, 4} they are
        // {1, 6} column-major and {4, 1} row-major.
        std::vector<int> ls(r);
        long s = 1;
        for (int k = 0; k < r; ++k) {
          const int i = column ? k : r - 1 - k;
          ls[i] = static_cast<int>(s);
          s *= sizes[i];
        }
        std::vector<intervals_p> lists(r);
        for (int i = 0; i < r; ++i) {
          const Axis &a = cs.axes[i];
          ASSERT_EQ(get_intervals_on_proc(&d, i, a.lower, a.upper, a.stride, &lists[i], c[i]), 0);
        }
        for (int esize : {4, 8, 16}) {
          // The walks take the element size as a power of two: 4, 8 and 16 bytes are shifts of 2,
          // 3 and 4.
          const int shift = esize == 4 ? 2 : esize == 8 ? 3 : 4;
          for (int base_index : {0, 1}) {
            std::vector<unsigned char> storage(16);
            Recorder rec{storage.data(), r, {}};
            // A value that no index can have, so an axis the walk forgets to set shows up as a
            // mismatch.
            std::vector<int> index(r, -5);
            // Starts from the last axis, the slowest one in the model's order, so axis 0 varies
            // fastest in the recorded calls.
            ASSERT_EQ(do_intervals(r - 1, r, lists.data(), record, &rec, nullptr, ls.data(), shift,
                                   index.data(), storage.data(), base_index),
                      0);
            const std::vector<Call> want = model(cs.axes, c, ls, esize, base_index);
            EXPECT_EQ(rec.calls, want) << "coordinates " << c[0] << "," << c[1] << " element size " << esize
                                       << (column ? " column" : " row") << " base " << base_index;
            // A recorder of its own, so that the run walk's calls are not appended to those of the
            // element walk.
            Recorder runs{storage.data(), r, {}};
            RunRecorder rr{&runs, esize};
            ASSERT_EQ(do_interval_runs(r - 1, lists.data(), record_run, &rr, ls.data(), shift, index.data(),
                                       storage.data(), base_index),
                      0);
            EXPECT_EQ(runs.calls, want) << "run walk";
          }
        }
        // The lists depend on neither element size nor base index, so they are reused by all the
        // walks above and freed once here.
        for (intervals_p l : lists) EXPECT_EQ(free_interval(l), 0);
      }
    });
  }
}

// With zeroed lists the walk must return 0 without calling the function, even though the storage
// base is null and `index` holds no values yet.
TEST(NestedWalk, EmptyListCallsNothing) {
  intervals_t empty{};
  intervals_p lists[2] = {&empty, &empty};
  int index[2];
  Recorder rec{nullptr, 2, {}};
  int ls[2] = {1, 1};
  EXPECT_EQ(do_intervals(1, 2, lists, record, &rec, nullptr, ls, 3, index, nullptr, 0), 0);
  EXPECT_TRUE(rec.calls.empty());
}

class OwnerLookup : public movers::Session {};

TEST_F(OwnerLookup, EveryElementOfAThreeAxisArray) {
  const int np = kovtest::world_size(), me = kovtest::world_rank();
  std::vector<int> shape = {np, 1, 1};
  if (np % 2 == 0 && np >= 4) shape = {np / 2, 2, 1};
  std::vector<int> reversed(np);
  for (int i = 0; i < np; ++i) reversed[i] = np - 1 - i;
  for (int major : {VRENK_MAJOR_COLUMN, VRENK_MAJOR_ROW}) {
    for (bool rev : {false, true}) {
      KOV_pgrid_t g = movers::make_grid(shape, rev ? reversed : std::vector<int>{}, major);
      // Starts at coordinate 1 wherever the grid axis has one, so that the first block is not on
      // the first coordinate.
      std::vector<int> starts = {shape[0] > 1 ? 1 : 0, shape[1] > 1 ? 1 : 0, 0};
      const std::vector<int> ext = {7, 5, 3};
      KOV_array_t a = movers::make_array(g, ext, KOV_TYPE_REAL8, {2, 2, 2}, starts);
      VRENK_descriptor_p d = desc(a);
      // The lookups below answer from the tables built here.
      ASSERT_EQ(ig2po_start(d), 0);
      // Every local element: this process, at its own offset.
      long bad = 0, mine = 0;
      movers::for_each_local(d, [&](const long *gl, unsigned char *p) {
        int gi[3] = {static_cast<int>(gl[0]), static_cast<int>(gl[1]), static_cast<int>(gl[2])};
        int proc = -1, off = -1;
        ig2po(d, gi, &proc, &off);
        // The lookup counts offsets in elements, so the byte distance is divided by the element
        // size.
        if (proc != me || off != (p - static_cast<unsigned char *>(d->local_data_address)) / d->size) ++bad;
      });
      // Every element: owned here exactly when the lookup says so.
      every_index(ext, [&](const std::vector<int> &c) {
        int proc = -1, off = -1;
        ig2po(d, c.data(), &proc, &off);
        if (proc == me) ++mine;
        if (proc < 0 || proc >= np) ++bad;
      });
      long held = d->subgrid_sizes[0] * d->subgrid_sizes[1] * d->subgrid_sizes[2];
      EXPECT_EQ(mine, held);
      EXPECT_EQ(movers::all_mismatches(bad), 0);
      int ps[3];
      GET_PSTRIDES(d, ps);
      // For a 3x2x1 grid the process strides are {1, 3, 6} column-major and {2, 1, 1} row-major.
      if (major == VRENK_MAJOR_COLUMN)
        EXPECT_EQ(std::vector<int>(ps, ps + 3), (std::vector<int>{1, shape[0], shape[0] * shape[1]}));
      else
        EXPECT_EQ(std::vector<int>(ps, ps + 3), (std::vector<int>{shape[1] * shape[2], shape[2], 1}));
      EXPECT_EQ(ig2po_end(d), 0);
      // The first call released the tables, so a second has nothing to end and answers -1.
      EXPECT_EQ(ig2po_end(d), -1);
      EXPECT_EQ(KOV_free(&a), 0);
      EXPECT_EQ(KOV_free_process_grid(&g), 0);
    }
  }
}

// The lookup without tables for the array it is asked about: before any
// are built, for another array than the one they were built for, after
// they are freed, and for an index outside the array: -1, the outputs as
// they were.
TEST_F(OwnerLookup, WithoutItsTablesAnswersMinusOne) {
  KOV_array_t a = movers::make_array(nullptr, {7, 5}, KOV_TYPE_REAL8, {2, 2});
  KOV_array_t b = movers::make_array(nullptr, {4, 6}, KOV_TYPE_REAL8, {3, 3});
  // The outputs start at values no lookup returns, so a refusal that wrote to them would be seen.
  int gi[2] = {6, 4}, proc = -7, off = -9;
  struct Ask {
    const char *when;
    KOV_array_t array;
    std::vector<int> index;
  };
  auto expect_refused = [&](const Ask &ask) {
    SCOPED_TRACE(ask.when);
    EXPECT_EQ(ig2po(desc(ask.array), ask.index.data(), &proc, &off), -1);
    EXPECT_EQ(proc, -7);
    EXPECT_EQ(off, -9);
  };
  expect_refused({"before any tables", a, {6, 4}});
  ASSERT_EQ(ig2po_start(desc(a)), 0);
  // Index (1, 1) lies inside both arrays, so the refusal comes from the array and not from the
  // range.
  expect_refused({"tables of another array", b, {1, 1}});
  expect_refused({"index at the extent", a, {7, 0}});
  expect_refused({"negative index", a, {0, -1}});
  // The refusals in between have left the tables for `a` usable.
  EXPECT_EQ(ig2po(desc(a), gi, &proc, &off), 0);
  EXPECT_GE(proc, 0);
  // The successful lookup has overwritten the outputs, so the marker values are put back for the
  // last check.
  proc = -7, off = -9;
  EXPECT_EQ(ig2po_end(desc(a)), 0);
  expect_refused({"after the tables are freed", a, {6, 4}});
  EXPECT_EQ(KOV_free(&a), 0);
  EXPECT_EQ(KOV_free(&b), 0);
}

}  // namespace
