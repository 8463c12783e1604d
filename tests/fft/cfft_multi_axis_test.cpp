// The complex FFT of distributed two- and three-axis arrays and along one
// axis of distributed arrays of any rank, against FFTW on the gathered
// array: general layouts (no axis whole, one axis whole, processes holding
// an axis whole or nothing of it), the permuted three-axis temporary, and
// the slab layouts with their fast paths, which the all-to-all counts of
// the profiling interface tell apart.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include <kov/kov-c.h>

#include "cfft_entry_support.h"
#include "mpi_counters.h"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_desc.h"
#include "vrenk_handles.h"
#include "vrenk_sysinfo.h"

namespace {

using cffttest::cd;
using cffttest::desc;
using movers::make_grid;
using movers::world_size;

class MultiAxis : public movers::Session {};

// A layout: the grid's shape over the first processes and the blocks
// (empty: ceil(extent / grid extent)). A grid of more processes than the
// world is replaced by a grid of ones on process 0 (the one-process path).
struct Layout {
  std::vector<int> extents, grid, blocks;
};

int processes(const std::vector<int> &grid) {
  int n = 1;
  for (int g : grid) n *= g;
  return n;
}

KOV_array_t declare(const Layout &l, int type) {
  std::vector<int> grid = l.grid, blocks = l.blocks;
  if (processes(grid) > world_size()) {
    grid.assign(grid.size(), 1);
    blocks.clear();
  }
  std::vector<int> procs(processes(grid));
  for (size_t i = 0; i < procs.size(); ++i) procs[i] = static_cast<int>(i);
  return movers::make_array(make_grid(grid, procs), l.extents, type, blocks);
}

std::string name(const Layout &l, int type) {
  std::string s = "extents";
  for (int e : l.extents) s += " " + std::to_string(e);
  s += " grid";
  for (int g : l.grid) s += " " + std::to_string(g);
  s += " blocks";
  for (int b : l.blocks) s += " " + std::to_string(b);
  return s + " type " + std::to_string(type);
}

int make_setup(KOV_array_t a) {
  int id = -1;
  EXPECT_EQ(KOV_fft_setup(a, &id), 0);
  return id;
}

// KOV_fft against FFTW, then KOV_ifft giving the element count times x,
// the array keeping its layout throughout. Once the grids the copies use
// exist (the library keeps them), a transform leaves no record behind.
void round_trip(KOV_array_t a, int id, bool grids_made = true) {
  VRENK_descriptor_p d = desc(a);
  std::vector<int> e(d->extents, d->extents + d->rank);
  cffttest::fill(a);
  const auto x = cffttest::gather(a);
  const std::vector<int> blocks(d->block_sizes, d->block_sizes + d->rank);
  const size_t live = VRENK_i_handle_live_count();
  ASSERT_EQ(KOV_fft(a, id), 0);
  if (grids_made) {
    EXPECT_EQ(VRENK_i_handle_live_count(), live) << "KOV_fft left a record behind";
  }
  EXPECT_LT(cffttest::relative_error(cffttest::gather(a), cffttest::fftw_all(x, e, FFTW_FORWARD)),
            cffttest::tolerance(d->type));
  ASSERT_EQ(KOV_ifft(a, id), 0);
  if (grids_made) {
    EXPECT_EQ(VRENK_i_handle_live_count(), live) << "KOV_ifft left a record behind";
  }
  auto scaled = x;
  for (cd &v : scaled) v *= static_cast<double>(cffttest::count_of(d));
  EXPECT_LT(cffttest::relative_error(cffttest::gather(a), scaled), cffttest::tolerance(d->type));
  EXPECT_EQ(std::vector<int>(d->block_sizes, d->block_sizes + d->rank), blocks);
}

const Layout kLayouts[] = {
    {{30, 40}, {2, 2}, {3, 5}},      // no axis whole: the redistribution
    {{30, 40}, {2, 1}, {}},          // axis 1 whole, axis 0 through a copy
    {{30, 40}, {1, 3}, {}},          // three processes
    {{48, 36}, {2, 3}, {}},          {{48, 36}, {1, 6}, {}},
    {{12, 10, 8}, {1, 1, 3}, {}},    // three axes, the last spread
    {{12, 10, 8}, {2, 2, 1}, {}},    // the permuted temporary
    {{8, 12}, {1, 4}, {8, 3}},       // the two-axis slab
    {{8, 8}, {1, 4}, {8, 2}},        // the square slab
    {{8, 8, 8}, {1, 1, 4}, {}},      // the three-axis slab
    {{8, 2, 8}, {1, 1, 4}, {}},      // four lines per process
    {{16, 16, 16}, {1, 1, 8}, {}},   // eight slabs
    {{6, 10}, {2, 2}, {6, 5}},       // axis 0 whole on one row, empty on the other
    {{8, 6, 4}, {2, 1, 2}, {8, 6, 2}},
};

TEST_F(MultiAxis, EveryLayoutAgreesWithFftw) {
  for (const Layout &l : kLayouts)
    for (int type : {KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
      SCOPED_TRACE(name(l, type));
      KOV_array_t a = declare(l, type);
      const int id = make_setup(a);
      round_trip(a, id, false);
      round_trip(a, id);
      EXPECT_EQ(KOV_fft_free_setup(id), 0);
      EXPECT_EQ(KOV_free(&a), 0);
    }
}

// Along each axis of a rank-4 array spread over two of its axes.
TEST_F(MultiAxis, EachAxisOfARankFourArray) {
  const Layout l{{6, 5, 4, 3}, {2, 1, 3, 1}, {}};
  for (int type : {KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
    KOV_array_t a = declare(l, type);
    const int id = make_setup(a);
    for (int k = 0; k < 4; ++k)
      for (int iflag : {1, -1}) {
        SCOPED_TRACE(name(l, type) + " axis " + std::to_string(k) + " iflag " + std::to_string(iflag));
        cffttest::fill(a, k + 5);
        const auto x = cffttest::gather(a);
        const size_t live = VRENK_i_handle_live_count();
        ASSERT_EQ(KOV_fft_detailed(a, id, iflag, k), 0);
        if (iflag == -1) {
          EXPECT_EQ(VRENK_i_handle_live_count(), live);
        }
        EXPECT_LT(cffttest::relative_error(cffttest::gather(a), cffttest::fftw_axis(x, l.extents, k, -iflag)),
                  cffttest::tolerance(type));
      }
    EXPECT_EQ(KOV_fft_free_setup(id), 0);
    EXPECT_EQ(KOV_free(&a), 0);
  }
}

// An array stored by rows: axis 0 names the last axis, whose lines are
// contiguous in every local block.
TEST_F(MultiAxis, RowStorageTransformsTheMirroredAxis) {
  if (world_size() < 2) GTEST_SKIP() << "needs a distributed array";
  KOV_array_t a = movers::make_array(make_grid({2, 1, 1, 1}, {0, 1}), {6, 5, 4, 3}, KOV_TYPE_CMPX16, {});
  VRENK_descriptor_p d = desc(a);
  d->major = VRENK_MAJOR_ROW;
  const int id = make_setup(a);
  auto *x = static_cast<KOV_cmpx16 *>(d->local_data_address);
  long count = 1;
  for (int k = 0; k < 4; ++k) count *= d->subgrid_sizes[k];
  std::vector<cd> before(count);
  for (long i = 0; i < count; ++i) {
    x[i] = {ffttest::value(i, 3), ffttest::value(i, 4)};
    before[i] = cd(x[i].real, x[i].imag);
  }
  ASSERT_EQ(KOV_fft_detailed(a, id, 1, 0), 0);
  double err = 0;
  for (long o = 0; o + 3 <= count; o += 3) {
    std::vector<cd> line(before.begin() + o, before.begin() + o + 3);
    const auto want = cffttest::fftw_all(line, {3}, FFTW_FORWARD);
    for (int j = 0; j < 3; ++j) err = std::max(err, std::abs(cd(x[o + j].real, x[o + j].imag) - want[j]));
  }
  EXPECT_LT(err, 1e-12);
  EXPECT_EQ(KOV_fft_free_setup(id), 0);
  d->major = VRENK_MAJOR_COLUMN;
  EXPECT_EQ(KOV_free(&a), 0);
}

// The slab tests' answers and the path each takes: two all-to-all
// exchanges per transform on the message path.
struct SlabCase {
  Layout layout;
  int rank_of_test;  // 2 or 3
  int world;         // the world size the answer needs
  int answer;
  long exchanges;    // all-to-alls per transform when the answer is not 0
};

TEST_F(MultiAxis, SlabTestsAnswerAndTakeTheirPaths) {
  const SlabCase cases[] = {
      {{{8, 12}, {1, 4}, {8, 3}}, 2, 4, 1, 2},  {{{8, 8}, {1, 4}, {8, 2}}, 2, 4, 2, 2},
      {{{8, 12}, {1, 3}, {8, 4}}, 2, 3, 0, 0},  {{{8, 8}, {1, 4}, {8, 2}}, 2, 8, 0, 0},
      {{{8, 12}, {1, 4}, {8, 2}}, 2, 4, 0, 0},  {{{8, 8, 8}, {1, 1, 4}, {}}, 3, 4, 1, 2},
      {{{8, 8, 6}, {1, 1, 4}, {8, 8, 2}}, 3, 4, 0, 0},
  };
  for (const SlabCase &c : cases) {
    if (world_size() != c.world) continue;
    for (int type : {KOV_TYPE_CMPX8, KOV_TYPE_CMPX16}) {
      SCOPED_TRACE(name(c.layout, type));
      KOV_array_t a = declare(c.layout, type);
      const int answer = c.rank_of_test == 2 ? VRENK_i_can_do_fast_2D_FFT(desc(a)) : VRENK_i_can_do_fast_3D_FFT(desc(a));
      EXPECT_EQ(answer, c.answer);
      const int id = make_setup(a);
      kov::fft::Lease s = kov::fft::locate_setup(id);
      EXPECT_EQ(s->work != nullptr, c.answer != 0);
      s.reset();
      if (c.answer != 0) {
        const long before = kovtest::mpi_counts.alltoallv;
        cffttest::fill(a);
        ASSERT_EQ(KOV_fft(a, id), 0);
        EXPECT_EQ(kovtest::mpi_counts.alltoallv - before, c.exchanges);
      }
      round_trip(a, id, c.answer != 0);
      EXPECT_EQ(KOV_fft_free_setup(id), 0);
      EXPECT_EQ(KOV_free(&a), 0);
    }
  }
}

// A row-major descriptor of the slab shape is not the slab layout.
TEST_F(MultiAxis, RowMajorSlabIsNotFast) {
  if (world_size() != 4) GTEST_SKIP() << "needs four processes";
  KOV_array_t a = declare({{8, 12}, {1, 4}, {8, 3}}, KOV_TYPE_CMPX8);
  desc(a)->major = VRENK_MAJOR_ROW;
  EXPECT_EQ(VRENK_i_can_do_fast_2D_FFT(desc(a)), 0);
  desc(a)->major = VRENK_MAJOR_COLUMN;
  EXPECT_EQ(KOV_free(&a), 0);
}

// KOV_IP_FFT on a square slab: set at setup and transform time, the setup
// holds no work array and the transposes pair processes (no all-to-all);
// set at only one of the two times, the same values and no crash.
TEST_F(MultiAxis, InPlaceSquareSlab) {
  if (world_size() != 4 && world_size() != 2) GTEST_SKIP() << "needs a power of two above 1";
  const int p = world_size();
  for (int type : {KOV_TYPE_CMPX8, KOV_TYPE_CMPX16})
    for (int when : {0, 1, 2, 3}) {  // bit 0: at setup, bit 1: at transform time
      SCOPED_TRACE("type " + std::to_string(type) + " when " + std::to_string(when));
      KOV_array_t a = declare({{8, 8}, {1, p}, {8, 8 / p}}, type);
      ASSERT_EQ(VRENK_i_can_do_fast_2D_FFT(desc(a)), 2);
      if (when & 1) setenv("KOV_IP_FFT", "1", 1);
      const int id = make_setup(a);
      unsetenv("KOV_IP_FFT");
      kov::fft::Lease s = kov::fft::locate_setup(id);
      EXPECT_EQ(s->work == nullptr, (when & 1) != 0);
      s.reset();
      if (when & 2) setenv("KOV_IP_FFT", "1", 1);
      const long before = kovtest::mpi_counts.alltoallv;
      cffttest::fill(a);
      ASSERT_EQ(KOV_fft(a, id), 0);
      EXPECT_EQ(kovtest::mpi_counts.alltoallv - before, (when & 1) ? 0 : 2);
      round_trip(a, id);
      unsetenv("KOV_IP_FFT");
      EXPECT_EQ(KOV_fft_free_setup(id), 0);
      EXPECT_EQ(KOV_free(&a), 0);
    }
}

// A setup made for one layout refuses the same shape in another.
TEST_F(MultiAxis, SlabSetupRefusesAnotherLayout) {
  if (world_size() != 4) GTEST_SKIP() << "needs four processes";
  KOV_array_t slab = declare({{8, 8}, {1, 4}, {8, 2}}, KOV_TYPE_CMPX16);
  KOV_array_t square = declare({{8, 8}, {2, 2}, {}}, KOV_TYPE_CMPX16);
  const int id = make_setup(slab);
  cffttest::fill(square);
  const auto before = cffttest::local_bytes(square);
  EXPECT_EQ(KOV_fft(square, id), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_ifft(square, id), KOV_ERR_ARG_SETUP);
  EXPECT_EQ(KOV_fft_detailed(square, id, 1, 0), KOV_ERR_ARG_SETUP);
  EXPECT_TRUE(cffttest::local_bytes(square) == before);
  EXPECT_EQ(KOV_fft_free_setup(id), 0);
  EXPECT_EQ(KOV_free(&slab), 0);
  EXPECT_EQ(KOV_free(&square), 0);
}

}  // namespace

namespace {

KOV_array_t declare_kind(const Layout &l, int type, KOV_alloc_type kind) {
  std::vector<int> procs(processes(l.grid));
  for (size_t i = 0; i < procs.size(); ++i) procs[i] = static_cast<int>(i);
  KOV_array_t a = nullptr;
  std::vector<int> e = l.extents, b = l.blocks;
  EXPECT_EQ(KOV_declare_detailed(&a, nullptr, static_cast<int>(e.size()), e.data(), static_cast<KOV_data_type>(type),
                                 b.empty() ? nullptr : b.data(), nullptr, nullptr, make_grid(l.grid, procs), kind),
            0);
  return a;
}

// The transform of a's values in an array of the given kind, with the
// all-to-alls and sends it made.
struct Outcome {
  std::vector<unsigned char> bytes;
  long exchanges, sends;
};

Outcome transform(const Layout &l, int type, KOV_alloc_type kind, int iflag) {
  KOV_array_t a = declare_kind(l, type, kind);
  const int id = make_setup(a);
  cffttest::fill(a);
  const long x0 = kovtest::mpi_counts.alltoallv, s0 = kovtest::mpi_counts.sends;
  EXPECT_EQ(iflag == 1 ? KOV_fft(a, id) : KOV_ifft(a, id), 0);
  Outcome r{cffttest::local_bytes(a), kovtest::mpi_counts.alltoallv - x0, kovtest::mpi_counts.sends - s0};
  EXPECT_EQ(KOV_fft_free_setup(id), 0);
  EXPECT_EQ(KOV_free(&a), 0);
  return r;
}

// In node segments on one node both slab paths send nothing and give the
// message paths' values bit for bit.
TEST_F(MultiAxis, NodeSegmentsSendNothingAndAgreeBitForBit) {
  if (world_size() != 4 || !KOV_sys_on_single_smp()) GTEST_SKIP() << "needs four processes on one node";
  const Layout slabs[] = {{{8, 12}, {1, 4}, {8, 3}}, {{8, 8, 8}, {1, 1, 4}, {}}, {{8, 2, 8}, {1, 1, 4}, {}}};
  for (const Layout &l : slabs)
    for (int type : {KOV_TYPE_CMPX8, KOV_TYPE_CMPX16})
      for (int iflag : {1, -1}) {
        SCOPED_TRACE(name(l, type) + " iflag " + std::to_string(iflag));
        const Outcome message = transform(l, type, KOV_USE_MALLOC, iflag);
        const Outcome shared = transform(l, type, KOV_USE_SHMGET, iflag);
        EXPECT_EQ(message.exchanges, 2);
        EXPECT_EQ(shared.exchanges, 0);
        EXPECT_EQ(shared.sends, 0);
        EXPECT_TRUE(shared.bytes == message.bytes);
      }
}

}  // namespace
