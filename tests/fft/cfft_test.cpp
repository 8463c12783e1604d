// The public complex FFT at every process count: the codes of refused calls
// in the order the entries check them, alike on every process and leaving
// the array unchanged; setup ids and what a one-process setup holds; and
// the transforms against FFTW on the gathered array.
//
// The ids test comes first: ids are process-wide and never reused, so it
// sees the first ids of the program.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "cfft_entry_support.h"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_desc.h"

namespace {

using cffttest::cd;
using cffttest::desc;
using movers::make_grid;
using movers::world_size;

class Cfft : public movers::Session {};

// An array of the extents, every axis local to one process: the given one
// (-1: the last process, capped at 2 for the "process 2 of 4" cases).
KOV_array_t on_process(std::vector<int> extents, int type, int owner) {
  const int p = world_size();
  if (owner < 0) owner = std::min(2, p - 1);
  std::vector<int> ones(extents.size(), 1);
  return movers::make_array(make_grid(ones, {owner}), extents, type, {});
}

KOV_array_t distributed(std::vector<int> extents, int type) {
  KOV_array_t a = nullptr;
  EXPECT_EQ(KOV_declare(&a, static_cast<int>(extents.size()), extents.data(), static_cast<KOV_data_type>(type),
                        nullptr, KOV_USE_MALLOC),
            0);
  return a;
}

// The same value on every process.
bool agreed(int v) {
  int span[2] = {v, -v};
  MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return span[0] == -span[1];
}

int setup(KOV_array_t a) {
  int id = -1;
  EXPECT_EQ(KOV_fft_setup(a, &id), 0);
  return id;
}

TEST_F(Cfft, IdsCountFromOneAndAreNeverReused) {
  KOV_array_t a = on_process({8, 4, 2, 3}, KOV_TYPE_CMPX8, -1);
  int id[4] = {};
  for (int k = 0; k < 3; ++k) id[k] = setup(a);
  EXPECT_EQ(id[0], 1);
  EXPECT_EQ(id[1], 2);
  EXPECT_EQ(id[2], 3);
  EXPECT_EQ(KOV_fft_free_setup(2), 0);
  id[3] = setup(a);
  EXPECT_EQ(id[3], 4);
  for (int bad : {2, 0, -1, 99})
    EXPECT_EQ(KOV_fft_free_setup(bad), KOV_ERR_ARG_SETUP) << bad;

  // A one-process setup of a rank-4 array: four tables of the extents, on
  // the home process alone.
  kov::fft::Lease s = kov::fft::locate_setup(id[0]);
  ASSERT_TRUE(s);
  ASSERT_EQ(s->ntables(), 4);
  const bool home = kovtest::world_rank() == std::min(2, world_size() - 1);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(s->tables[k].length, desc(a)->extents[k]);
    EXPECT_EQ(s->tables[k].table != nullptr, home) << k;
  }
  s.reset();
  for (int k : {0, 2, 3}) EXPECT_EQ(KOV_fft_free_setup(id[k]), 0);
  EXPECT_EQ(kov::fft::setup_count(), 0u);
  const int only = setup(a);
  EXPECT_EQ(only, 5);
  EXPECT_EQ(KOV_fft_free_setup(only), 0);
  EXPECT_EQ(kov::fft::setup_count(), 0u);
  EXPECT_EQ(KOV_fft_free_setup(only), KOV_ERR_ARG_SETUP);
}

// One refused (or accepted) call: what it does and the code it must give.
struct Refusal {
  const char *what;
  std::function<int(KOV_array_t, int)> call;
  int code;
};

// Runs every call on a (with setup id) and checks its code, alike on every
// process, and that a refused call left a's elements as they were.
void expect_codes(KOV_array_t a, int id, const std::vector<Refusal> &calls) {
  cffttest::fill(a);
  for (const Refusal &r : calls) {
    SCOPED_TRACE(r.what);
    const auto before = cffttest::local_bytes(a);
    const int rc = r.call(a, id);
    EXPECT_EQ(rc, r.code);
    EXPECT_TRUE(agreed(rc));
    if (r.code != 0) {
      EXPECT_TRUE(cffttest::local_bytes(a) == before) << "a refused call changed the array";
    }
  }
}

int fft(KOV_array_t a, int id) { return KOV_fft(a, id); }
int ifft(KOV_array_t a, int id) { return KOV_ifft(a, id); }
std::function<int(KOV_array_t, int)> detailed(int iflag, int axis) {
  return [=](KOV_array_t a, int id) { return KOV_fft_detailed(a, id, iflag, axis); };
}
int make_setup(KOV_array_t a, int) {
  int id = 0;
  const int rc = KOV_fft_setup(a, &id);
  if (rc == 0) KOV_fft_free_setup(id);
  return rc == 0 || id == -1 ? rc : -1;
}

TEST_F(Cfft, CodesInTheOrderOfTheChecks) {
  // Rank 4, complex: the whole transform refuses the rank; the setup and
  // every single axis are accepted (one process or spread).
  for (KOV_array_t a : {distributed({3, 4, 2, 5}, KOV_TYPE_CMPX16), on_process({3, 4, 2, 5}, KOV_TYPE_CMPX8, 0)}) {
    const int id = setup(a);
    expect_codes(a, id,
                 {{"KOV_fft rank 4", fft, KOV_ERR_FFT_RANKGT3},
                  {"KOV_ifft rank 4", ifft, KOV_ERR_FFT_RANKGT3},
                  {"setup rank 4", make_setup, 0},
                  {"axis 0", detailed(1, 0), 0},
                  {"axis 3", detailed(-1, 3), 0},
                  {"axis = rank", detailed(1, 4), KOV_ERR_ARG_AXISNUM},
                  {"axis -1", detailed(1, -1), KOV_ERR_ARG_AXISNUM},
                  {"iflag 0, unknown id", [](KOV_array_t x, int) { return KOV_fft_detailed(x, 9999, 0, 0); },
                   KOV_ERR_ARG_SETUP},
                  {"iflag 0, known id", detailed(0, 0), KOV_ERR_FFT_INVIFLAG},
                  {"iflag 2", detailed(2, 1), KOV_ERR_FFT_INVIFLAG}});
    EXPECT_EQ(KOV_fft_free_setup(id), 0);
    expect_codes(a, id, {{"freed id", fft, KOV_ERR_FFT_RANKGT3}, {"freed id", detailed(1, 0), KOV_ERR_ARG_SETUP}});
    EXPECT_EQ(KOV_free(&a), 0);
  }
  // Real arrays: rank 4 refuses the rank first in the whole transforms,
  // every rank the type elsewhere.
  KOV_array_t r4 = distributed({2, 2, 2, 2}, KOV_TYPE_REAL4);
  expect_codes(r4, 1,
               {{"float rank 4 fft", fft, KOV_ERR_FFT_RANKGT3},
                {"float rank 4 ifft", ifft, KOV_ERR_FFT_RANKGT3},
                {"float rank 4 detailed", detailed(1, 0), KOV_ERR_ARG_NCOMPLEX},
                {"float rank 4 setup", make_setup, KOV_ERR_ARG_NCOMPLEX}});
  for (int type : {KOV_TYPE_REAL4, KOV_TYPE_REAL8})
    for (std::vector<int> e : {std::vector<int>{16}, {4, 6}, {4, 2, 3}}) {
      KOV_array_t x = distributed(e, type);
      expect_codes(x, 1,
                   {{"real fft", fft, KOV_ERR_ARG_NCOMPLEX},
                    {"real ifft", ifft, KOV_ERR_ARG_NCOMPLEX},
                    {"real detailed", detailed(1, 0), KOV_ERR_ARG_NCOMPLEX},
                    {"real setup", make_setup, KOV_ERR_ARG_NCOMPLEX}});
      EXPECT_EQ(KOV_free(&x), 0);
    }
  EXPECT_EQ(KOV_free(&r4), 0);
}

// A rank-1 vector spread over the first two processes: its extent must be
// a multiple of 4, the square of that grid's process count, whatever the
// world's.
TEST_F(Cfft, ExtentRuleUsesTheGridsProcessCount) {
  if (world_size() < 2) GTEST_SKIP() << "needs two processes";
  KOV_pgrid_t two = make_grid({2}, {0, 1});
  for (int n : {12, 20, 10, 18}) {
    SCOPED_TRACE(n);
    KOV_array_t a = movers::make_array(two, {n}, KOV_TYPE_CMPX16, {n / 2 + n % 2});
    const int want = n % 4 == 0 ? 0 : KOV_ERR_FFT_EXTSQPROCS;
    int id = -1;
    EXPECT_EQ(KOV_fft_setup(a, &id), want);
    EXPECT_EQ(id == -1, want != 0);
    expect_codes(a, id,
                 {{"fft", fft, want}, {"ifft", ifft, want}, {"detailed", detailed(-1, 0), want},
                  {"detailed axis 1", detailed(1, 1), want ? want : KOV_ERR_ARG_AXISNUM}});
    if (id > 0) {
      EXPECT_EQ(KOV_fft_free_setup(id), 0);
    }
    EXPECT_EQ(KOV_free(&a), 0);
  }
}

// A setup serves only the array it was made for: another type, shape,
// rank or layout is refused and left alone.
TEST_F(Cfft, SetupMadeForAnotherArrayIsRefused) {
  KOV_array_t a = distributed({64, 48}, KOV_TYPE_CMPX16);
  const int id = setup(a);
  const int p = world_size();
  KOV_array_t others[] = {distributed({64, 48}, KOV_TYPE_CMPX8), distributed({48, 64}, KOV_TYPE_CMPX16),
                          distributed({64, 48, 2}, KOV_TYPE_CMPX16),
                          movers::make_array(make_grid({1, p}), {64, 48}, KOV_TYPE_CMPX16, {5, 7})};
  for (KOV_array_t &o : others) {
    expect_codes(o, id,
                 {{"fft", fft, KOV_ERR_ARG_SETUP}, {"ifft", ifft, KOV_ERR_ARG_SETUP},
                  {"detailed", detailed(1, 1), KOV_ERR_ARG_SETUP}});
    EXPECT_EQ(KOV_free(&o), 0);
  }
  EXPECT_EQ(KOV_fft_free_setup(id), 0);
  EXPECT_EQ(KOV_free(&a), 0);
}

// The transforms against FFTW: an array on one process (the last, at most
// process 2), the default layout, a block-cyclic vector (block 3) and a
// vector on a grid of the first two processes.
enum Layout { kOneProcess, kDefault, kCyclic3, kFirstTwo };

struct Case {
  std::vector<int> extents;
  int type;
  Layout layout;
};

const Case kCases[] = {
    {{64, 48, 30}, KOV_TYPE_CMPX8, kOneProcess}, {{64, 48, 30}, KOV_TYPE_CMPX16, kOneProcess},
    {{1009}, KOV_TYPE_CMPX8, kOneProcess},       {{1009}, KOV_TYPE_CMPX16, kOneProcess},
    {{12, 10}, KOV_TYPE_CMPX16, kDefault},       {{6, 5, 4}, KOV_TYPE_CMPX8, kDefault},
    {{2304}, KOV_TYPE_CMPX8, kDefault},          {{2304}, KOV_TYPE_CMPX16, kDefault},
    {{2304}, KOV_TYPE_CMPX16, kCyclic3},         {{20}, KOV_TYPE_CMPX8, kFirstTwo},
    {{1024}, KOV_TYPE_CMPX16, kFirstTwo},
};

KOV_array_t declare(const Case &c) {
  const int p = world_size();
  switch (c.layout) {
    case kOneProcess:
      return on_process(c.extents, c.type, -1);
    case kCyclic3:
      return movers::make_array(make_grid({p}), c.extents, c.type, {3});
    case kFirstTwo:
      if (p >= 2) return movers::make_array(make_grid({2}, {0, 1}), c.extents, c.type, {c.extents[0] / 2});
      [[fallthrough]];
    default:
      return distributed(c.extents, c.type);
  }
}

TEST_F(Cfft, WholeTransformsAgreeWithFftw) {
  for (const Case &c : kCases) {
    SCOPED_TRACE("extent " + std::to_string(c.extents[0]) + " rank " + std::to_string(c.extents.size()) +
                 " layout " + std::to_string(c.layout) + " type " + std::to_string(c.type));
    KOV_array_t a = declare(c);
    const int id = setup(a);
    cffttest::fill(a);
    const auto x = cffttest::gather(a);
    // Twice: the setup's tables, twiddles and scratch lines stay sound.
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(KOV_fft(a, id), 0);
      EXPECT_LT(cffttest::relative_error(cffttest::gather(a), cffttest::fftw_all(x, c.extents, FFTW_FORWARD)),
                cffttest::tolerance(c.type));
      ASSERT_EQ(KOV_ifft(a, id), 0);
      auto scaled = x;
      for (cd &v : scaled) v *= static_cast<double>(cffttest::count_of(desc(a)));
      EXPECT_LT(cffttest::relative_error(cffttest::gather(a), scaled), cffttest::tolerance(c.type));
      // The one-axis entry on a vector is the whole transform.
      cffttest::fill(a);
      ASSERT_EQ(KOV_fft_detailed(a, id, -1, 0), 0);
      if (c.extents.size() == 1) {
        EXPECT_LT(cffttest::relative_error(cffttest::gather(a), cffttest::fftw_all(x, c.extents, FFTW_BACKWARD)),
                  cffttest::tolerance(c.type));
      }
      cffttest::fill(a);
    }
    EXPECT_EQ(KOV_fft_free_setup(id), 0);
    EXPECT_EQ(KOV_free(&a), 0);
  }
}

// Along each axis: on one process (stored by columns and by rows) and
// spread by the default layout.
TEST_F(Cfft, EachAxisAgreesWithAnFftwManyPlan) {
  const std::vector<int> e = {5, 6, 7, 8};
  enum { kColumns, kRows, kSpread };
  for (int type : {KOV_TYPE_CMPX8, KOV_TYPE_CMPX16})
    for (int layout : {kColumns, kRows, kSpread}) {
      // Storage by rows: the caller's, attached on the last process (at
      // most process 2).
      std::vector<KOV_cmpx16> storage(5 * 6 * 7 * 8);
      KOV_array_t a = nullptr;
      if (layout == kRows)
        EXPECT_EQ(VRENK_attach_desc_to_local(&a, 4, const_cast<int *>(e.data()), type, std::min(2, world_size() - 1),
                                             storage.data()),
                  0);
      else
        a = layout == kSpread ? distributed(e, type) : on_process(e, type, -1);
      ASSERT_EQ(desc(a)->major, layout == kRows ? VRENK_MAJOR_ROW : VRENK_MAJOR_COLUMN);
      const int id = setup(a);
      for (int k = 0; k < 4; ++k)
        for (int iflag : {1, -1}) {
          SCOPED_TRACE("type " + std::to_string(type) + " axis " + std::to_string(k) + " iflag " +
                       std::to_string(iflag) + " layout " + std::to_string(layout));
          cffttest::fill(a, k + 3);
          const auto x = cffttest::gather(a);
          const int rc = KOV_fft_detailed(a, id, iflag, k);
          EXPECT_EQ(rc, 0);
          EXPECT_TRUE(agreed(rc));
          EXPECT_LT(cffttest::relative_error(cffttest::gather(a), cffttest::fftw_axis(x, e, k, -iflag)),
                    cffttest::tolerance(type));
        }
      EXPECT_EQ(KOV_fft_free_setup(id), 0);
      if (layout == kRows)
        EXPECT_EQ(VRENK_detach_desc_from_local(&a), 0);
      else
        EXPECT_EQ(KOV_free(&a), 0);
    }
}

}  // namespace
