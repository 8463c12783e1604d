// Safety levels, the procedure-name stack and the descriptor checks.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "mpi_counters.h"
#include "registered.h"
#include "test_support.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_safety.h"

using kovtest::Capture;
using kovtest::count;

namespace {

// Drives start-up, the safety levels, the procedure-name stack, error reporting and the descriptor
// checks, and compares return codes, captured stderr, barrier counts and floating-point flags with
// expected values. Tests that need the library running start it themselves, directly or through
// start_with_safety, and shut it down again, so the next start reads the environment afresh.
// Descriptors come from Array, which is valid when built and is then spoiled or adjusted by the
// test. Expected values are worked out from the rank and the world size, so they hold on every
// process.
const char *kSafetyWarning = "KOV warning: invalid KOV_SAFETY; continuing with KOV_SAFETY = 0.\n";

// Starts the library with KOV_SAFETY set to value on rank 0 only (nullptr:
// unset), and answers what this process printed during start-up.
std::string start_with_safety(const char *value) {
  // The other ranks drop the variable, so a level they report later can only have come from rank
  // 0.
  if (kovtest::world_rank() == 0 && value)
    setenv("KOV_SAFETY", value, 1);
  else
    unsetenv("KOV_SAFETY");
  Capture err;
  // EXPECT and not ASSERT, because a fatal assertion returns void and cannot be used in a function
  // that returns a string.
  EXPECT_EQ(KOV_init(), 0);
  // Removed again so that the level does not leak into a later KOV_init of the same process.
  unsetenv("KOV_SAFETY");
  return err.text();
}

std::string procname() {
  // One more than VRENK_PROCNAME_LEN, for the terminating null of a name of full length.
  char buf[VRENK_PROCNAME_LEN + 1];
  VRENK_i_get_current_procname(buf);
  return buf;
}

}  // namespace

TEST(Safety, LevelFromEnvironmentIsRankZerosDecision) {
  struct Case {
    const char *value;
    int level;
    bool warns;
  } cases[] = {{nullptr, 0, false}, {"5", 5, false}, {"9", 9, false}, {"2xyz", 2, false},
               {"3", 0, true},      {"abc", 0, true}, {"", 0, true},   {"99999999999", 0, true}};
  // The table covers leading digits followed by text ("2xyz" gives 2), a number that is no valid
  // level ("3" gives 0 and a warning) and one too large for a 32-bit int.
  for (const Case &c : cases) {
    std::string err = start_with_safety(c.value);
    EXPECT_EQ(KOV_get_safety(), c.level) << (c.value ? c.value : "(unset)");
    // Only rank 0 read the variable, so only it may warn; the other processes must stay silent.
    int expected = (c.warns && kovtest::world_rank() == 0) ? 1 : 0;
    EXPECT_EQ(count(err, kSafetyWarning), expected) << (c.value ? c.value : "(unset)");
    // Together with the count this rules out any other output: one warning of exactly this length,
    // or nothing at all.
    EXPECT_EQ(err.size(), expected * std::strlen(kSafetyWarning)) << err;
    ASSERT_EQ(KOV_exit(), 0);
  }
}

TEST(Safety, SetSafetyAgreesAndRejectsSilently) {
  start_with_safety(nullptr);
  // Every process holds rank 0's decision, whatever it passed itself.
  EXPECT_EQ(KOV_set_safety(kovtest::world_rank() == 0 ? 2 : 9), 0);
  EXPECT_EQ(KOV_get_safety(), 2);
  Capture err;
  // A refused level does not leave the old one standing: 2 was in force, and 0 is read back
  // afterwards.
  EXPECT_EQ(KOV_set_safety(7), KOV_ERR_SAFELEV_INVAL);
  EXPECT_EQ(KOV_get_safety(), 0);
  EXPECT_EQ(err.text(), "");
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Safety, HighLevelsBarrierTwicePerCall) {
  start_with_safety("5");
  double seconds;
  // The counter is a running total, so only differences mean anything.
  long before = kovtest::mpi_counts.barrier;
  VRENK_timerRead(10, &seconds);
  EXPECT_EQ(kovtest::mpi_counts.barrier - before, 2);
  KOV_set_safety(2);
  // Taken again after KOV_set_safety, so that barriers made by changing the level are not charged
  // to the timer call.
  before = kovtest::mpi_counts.barrier;
  VRENK_timerRead(10, &seconds);
  EXPECT_EQ(kovtest::mpi_counts.barrier - before, 0);
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Safety, LowLevelsClearInexactAndUnderflow) {
  start_with_safety(nullptr);
  for (int level : {0, 2}) {
    KOV_set_safety(level);
    // volatile keeps the compiler from working out the division itself, which would leave the
    // flags down at run time.
    volatile double tiny = std::numeric_limits<double>::min();
    // The smallest normal double divided by 3 lands in the subnormal range and has no exact binary
    // form, hence both flags.
    volatile double r = tiny / 3.0;  // inexact and underflow
    (void)r;
    // Without this check the one after the timer call would also pass if the flags had never been
    // raised.
    ASSERT_NE(std::fetestexcept(FE_INEXACT | FE_UNDERFLOW), 0);
    double seconds;
    VRENK_timerRead(10, &seconds);
    EXPECT_EQ(std::fetestexcept(FE_INEXACT | FE_UNDERFLOW), 0) << "level " << level;
  }
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Safety, NameStackSurvivesDeepBalancedNesting) {
  start_with_safety(nullptr);
  EXPECT_EQ(procname(), "main");
  // 19 nested scopes fill the 20 slots with "main"; 30 overflow them.
  for (int depth : {19, 30}) {
    // Names run from scope0 to scope(depth - 1), so the innermost one tells how deep the nesting
    // went.
    for (int i = 0; i < depth; ++i) VRENK_i_safety_beginproc(("scope" + std::to_string(i)).c_str());
    EXPECT_EQ(procname(), "scope" + std::to_string(depth - 1));
    // Opens beyond the 20 slots still need their closes: after 30 opens and 30 closes "main" must
    // be back on top, not an outer scope or nothing.
    for (int i = 0; i < depth; ++i) VRENK_i_safety_endproc();
    EXPECT_EQ(procname(), "main");
  }
  // Names are cut to 70 characters.
  std::string longname(100, 'x');
  VRENK_i_safety_beginproc(longname.c_str());
  EXPECT_EQ(procname(), std::string(70, 'x'));
  VRENK_i_safety_endproc();
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Safety, EntryReportsCodeUnderTheRoutinesName) {
  start_with_safety(nullptr);
  KOV_set_safety(2);
  std::string err;
  {
    Capture c;
    EXPECT_EQ(kov::entry("KOV_example", [] { return KOV_ERR_ARG_RANK; }), KOV_ERR_ARG_RANK);
    // Returns 0 and must print nothing; the comparison of the whole text below would show an extra
    // line.
    EXPECT_EQ(kov::entry("KOV_example", [] { return 0; }), 0);
    // The body only throws, so its return type has to be spelled out. The exception must not leave
    // entry but turn into KOV_ERR_INTERNAL.
    EXPECT_EQ(kov::entry("KOV_example", []() -> int { throw 1; }), KOV_ERR_INTERNAL);
    err = c.text();
  }
  std::string rank = std::to_string(kovtest::world_rank());
  EXPECT_EQ(err, "KOV error: KOV_example (process " + rank + "), error = KOV_ERR_ARG_RANK\n" +
                     "KOV error: KOV_example (process " + rank + "), error = KOV_ERR_INTERNAL\n");
  // Back at "main" means that the scope was closed on all three ways out, the exception included.
  EXPECT_EQ(procname(), "main");
  ASSERT_EQ(KOV_exit(), 0);
}

// Each road's scope, seen from outside: the barriers at level 5, the name
// and argument list its report prints.
TEST(Safety, EntryRoadsOpenTheirScopesWhereTheySay) {
  using kov::Call;
  using kov::Open;
  using kov::Road;
  start_with_safety(nullptr);
  // At level 5 a scope costs one barrier on opening and one on closing, which makes scopes
  // countable from outside.
  KOV_set_safety(5);
  const std::string rank = std::to_string(kovtest::world_rank());
  // Builds the expected report; tail holds the argument list, or is empty when the body named no
  // position.
  auto line = [&](const char *name, const char *tail) {
    return std::string("KOV error: ") + name + " (process " + rank + "), error = KOV_ERR_ARG_RANK" + tail + "\n";
  };
  struct Case {
    const char *what;
    std::function<int()> call;
    // Two for a scope opened and closed, 0 where the road opens none.
    long barriers;
    std::string report;
  } cases[] = {
      {"scope first, one position",
       [] { return kov::entry("KOV_example", [](Call &c) { return c.arg(KOV_ERR_ARG_RANK, 2); }); }, 2,
       line("KOV_example", " for arguments 2")},
      {"two positions",
       [] {
         // The first arg call is made only for its record. Both positions appear in the report in
         // call order, while the code comes from the value returned last.
         return kov::entry("KOV_example", [](Call &c) {
           c.arg(KOV_ERR_ARG_RANK, 2);
           return c.arg(KOV_ERR_ARG_RANK, 5);
         });
       },
       2, line("KOV_example", " for arguments 2, 5")},
      {"after a lock the body never took",
       [] { return kov::entry<Road{.open = Open::after_lock}>("KOV_example", [] { return KOV_ERR_ARG_RANK; }); },
       2, line("KOV_example", "")},
      {"after the body",
       [] {
         // The body has already failed when the scope opens, yet the report still carries the
         // routine's name, so reporting comes after the opening.
         return kov::entry<Road{.open = Open::after_body_unless_0}>("KOV_example", [] { return KOV_ERR_ARG_RANK; });
       },
       2, line("KOV_example", "")},
      {"no scope", [] { return kov::entry<Road{.open = Open::never}>("KOV_example", [] { return KOV_ERR_ARG_RANK; }); },
       0, line("main", "")},
      {"reported by a callee",
       [] { return kov::entry("KOV_example", [](Call &c) { return c.reported(KOV_ERR_ARG_RANK); }); }, 2, ""},
      {"no report",
       [] { return kov::entry<Road{.report = kov::Report::none}>("KOV_example", [] { return KOV_ERR_ARG_RANK; }); },
       2, ""},
  };
  for (const Case &c : cases) {
    Capture err;
    const long before = kovtest::mpi_counts.barrier;
    EXPECT_EQ(c.call(), KOV_ERR_ARG_RANK) << c.what;
    EXPECT_EQ(kovtest::mpi_counts.barrier - before, c.barriers) << c.what;
    // Compares the whole text, so an empty report also proves that nothing was printed.
    EXPECT_EQ(err.text(), c.report) << c.what;
    EXPECT_EQ(procname(), "main") << c.what;
  }
  // At level 0 the scope after the body is not opened: closing one would
  // have cleared the inexact and underflow flags.
  KOV_set_safety(0);
  // Raises both flags by hand, as they serve here as the trace that a closing scope wipes out.
  volatile double tiny = std::numeric_limits<double>::min();
  volatile double r = tiny / 3.0;
  (void)r;
  kov::entry<Road{.open = Open::after_body_unless_0}>("KOV_example", [] { return 0; });
  EXPECT_NE(std::fetestexcept(FE_INEXACT | FE_UNDERFLOW), 0);
  // The counterpart: an ordinary entry closes its scope at level 0 too and clears the flags, so
  // their survival above was due to the road.
  kov::entry("KOV_example", [] { return 0; });
  EXPECT_EQ(std::fetestexcept(FE_INEXACT | FE_UNDERFLOW), 0);
  ASSERT_EQ(KOV_exit(), 0);
  // A road that requires the library up refuses silently when it is down;
  // one that starts it brings it up.
  {
    Capture err;
    // The library is down since the KOV_exit above. The body would return 0, so the code shows
    // that entry refused by itself.
    EXPECT_EQ(kov::entry<Road{.start = kov::Start::require}>("KOV_example", [] { return 0; }), KOV_ERR_NOT_INIT);
    EXPECT_EQ(err.text(), "");
  }
  EXPECT_EQ(kov::entry<Road{.start = kov::Start::when_down}>("KOV_example", [] { return 0; }), 0);
  int up = 0;
  VRENK_initialized(&up);
  EXPECT_EQ(up, 1);
  // The entry brought the library up, so the test has to take it down.
  ASSERT_EQ(KOV_exit(), 0);
}

// A one-process descriptor over its own grid, for the checks.
struct Array {
  // These vectors own the storage that grid and d point into. Changing an element in place shows
  // through the descriptor, but replacing a whole vector may move its storage, and then the
  // pointer must be set again. For the same reason a copied Array would still point into the
  // original.
  std::vector<int> extents, blocks, starts, subgrid, local, gext, gcoor;
  // The braces zero the fields that the constructor does not set, such as the home of d.
  VRENK_procgrid_desc_t grid{};
  VRENK_descriptor_t d{};
  // Members are built in this order and destroyed in reverse, so these two, which take the
  // addresses of grid and d, never outlive them.
  kovtest::Registered live_grid{&grid}, live{&d};
  std::vector<unsigned char> data;

  Array(KOV_data_type type, int size, std::vector<int> ext) : extents(ext) {
    int n = static_cast<int>(ext.size());
    // One block covers the whole axis and the subgrid equals the extents, so a single process
    // holds everything: {3, 2} gives blocks {3, 2} on a 1x1 grid at coordinate (0, 0).
    blocks = ext;
    starts.assign(n, 0);
    subgrid = ext;
    local.assign(n, 1);
    gext.assign(n, 1);
    gcoor.assign(n, 0);
    grid.magic_number = VRENK_MAGIC_PGRID;
    grid.rank = n;
    grid.major = VRENK_MAJOR_COLUMN;
    grid.grid_extents = gext.data();
    grid.grid_coor = gcoor.data();
    d.magic_number = VRENK_MAGIC_DENSE;
    d.type = type;
    d.size = size;
    d.rank = n;
    d.extents = extents.data();
    d.block_sizes = blocks.data();
    d.block_start = starts.data();
    d.subgrid_sizes = subgrid.data();
    d.axis_is_local = local.data();
    d.distrib = 1;
    d.major = VRENK_MAJOR_COLUMN;
    d.procgrid_descriptor = &grid;
    // Starts at 1 for the product of the extents: {3, 5} with 8-byte elements gives 15 elements
    // and 120 bytes, all zero.
    size_t count = 1;
    for (int e : ext) count *= e;
    data.assign(count * size, 0);
    d.local_data_address = data.data();
  }
};

TEST(Safety, NanScanWarnsAndZeroesByLevel) {
  start_with_safety(nullptr);
  const std::string rank = std::to_string(kovtest::world_rank());
  for (int level : {2, 5, 9}) {
    KOV_set_safety(level);
    // Built anew for each level, since level 9 overwrites the NaNs.
    Array a(KOV_TYPE_REAL8, 8, {3, 2});
    auto *x = reinterpret_cast<double *>(a.data.data());
    for (int i = 0; i < 6; ++i) x[i] = i + 1;
    x[4] = std::nan("");
    Array z(KOV_TYPE_CMPX8, 8, {4});
    auto *c = reinterpret_cast<float *>(z.data.data());
    // Four complex elements are eight floats, and float 5 is the imaginary part of element 2. The
    // sign bit is set as well, so the scan must look at both parts and ignore the sign.
    c[5] = -std::numeric_limits<float>::quiet_NaN();
    Array i4(KOV_TYPE_INT4, 4, {4});
    // The same bytes read as floats would be NaNs, so the scan has to go by the type.
    std::memset(i4.data.data(), 0xff, i4.data.size());  // no NaNs in integers
    std::string err;
    {
      Capture cap;
      // The warnings take their routine name from this scope and the argument number from the
      // second parameter of the check.
      VRENK_i_safety_beginproc("KOV_scan");
      VRENK_i_safety_check(&a.d, 3);
      VRENK_i_safety_check(&z.d, 4);
      VRENK_i_safety_check(&i4.d, 5);
      VRENK_i_safety_endproc();
      err = cap.text();
    }
    if (level == 2) {
      EXPECT_EQ(err, "");
      EXPECT_TRUE(std::isnan(x[4]));
    } else if (level == 5) {
      EXPECT_EQ(err, "KOV warning: KOV_scan (process " + rank + "), NaNs detected in argument 3\n" +
                         "KOV warning: KOV_scan (process " + rank +
                         "), NaNs detected in argument 4\n");
      EXPECT_TRUE(std::isnan(x[4]));
    } else {
      EXPECT_EQ(err, "KOV warning: KOV_scan (process " + rank +
                         "), setting NaNs in argument 3 to zero\n" + "KOV warning: KOV_scan (process " +
                         rank + "), setting NaNs in argument 4 to zero\n");
      EXPECT_EQ(x[4], 0.0);
      EXPECT_EQ(c[5], 0.0f);
      // A neighbour of the NaN keeps its value: only the NaNs are zeroed, not the whole array.
      EXPECT_EQ(x[3], 4.0);
    }
  }
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Safety, FillWithNansByType) {
  struct Case {
    KOV_data_type type;
    int size;
  } cases[] = {{KOV_TYPE_INT4, 4},  {KOV_TYPE_INT8, 8},   {KOV_TYPE_REAL4, 4},
               {KOV_TYPE_REAL8, 8}, {KOV_TYPE_CMPX8, 8}, {KOV_TYPE_CMPX16, 16}};
  for (const Case &c : cases) {
    Array a(c.type, c.size, {3, 5});
    // A pattern that is neither zero nor a NaN, so a word the fill skipped shows up as 0x11111111.
    std::memset(a.data.data(), 0x11, a.data.size());
    VRENK_i_fill_with_nans(&a.d);
    bool floating = c.type != KOV_TYPE_INT4 && c.type != KOV_TYPE_INT8;
    EXPECT_EQ(VRENK_i_nans_are_present(&a.d), floating ? 1 : 0);
    for (size_t i = 0; i < a.data.size(); i += 4) {
      uint32_t w;
      std::memcpy(&w, &a.data[i], 4);
      // Integer types have no NaN and are expected to be filled with zeros.
      uint32_t expect = 0;
      if (c.type == KOV_TYPE_REAL4 || c.type == KOV_TYPE_CMPX8) expect = 0x7fffffff;
      // Each double reads 0x7fffffffffffffff, a NaN, with the low half first: even words are
      // 0xffffffff, odd ones 0x7fffffff.
      if (c.type == KOV_TYPE_REAL8 || c.type == KOV_TYPE_CMPX16)
        expect = (i / 4) % 2 ? 0x7fffffff : 0xffffffff;  // little-endian halves
      EXPECT_EQ(w, expect) << c.type << " word " << i / 4;
    }
  }
}

TEST(Safety, DescriptorConsistencyCodes) {
  ASSERT_EQ(KOV_init(), 0);
  const int nprocs = kovtest::world_size();
  EXPECT_EQ(validate_vrenk_array(nullptr), KOV_ERR_ARG_NULL);
  struct Case {
    const char *what;
    // A plain function pointer, so the lambdas cannot capture and get the number of processes as a
    // parameter.
    void (*spoil)(Array &, int nprocs);
    int code;
  } cases[] = {
      {"valid", [](Array &, int) {}, 0},
      {"type", [](Array &a, int) { a.d.type = static_cast<KOV_data_type>(3); }, 12},
      {"size", [](Array &a, int) { a.d.size = 4; }, 19},
      {"rank", [](Array &a, int) { a.d.rank = 32; }, 13},
      {"extent", [](Array &a, int) { a.extents[1] = -1; }, 14},
      {"block", [](Array &a, int) { a.blocks[0] = -2; }, 17},
      {"start", [](Array &a, int) { a.starts[1] = 1; }, 18},
      {"subgrid", [](Array &a, int) { a.subgrid[0] = 9; }, 20},
      {"distrib", [](Array &a, int) { a.d.distrib = 2; }, 21},
      {"home", [](Array &a, int n) { a.d.home = n; }, 22},
      {"major", [](Array &a, int) { a.d.major = static_cast<VRENK_majorness_e>(3); }, 15},
      {"grid extent", [](Array &a, int n) { a.gext[0] = n + 1; }, 73},
      {"grid rank", [](Array &a, int) { a.grid.rank = 1; }, 72},
      {"grid major", [](Array &a, int) { a.grid.major = static_cast<VRENK_majorness_e>(0); }, 74},
      {"grid coordinate", [](Array &a, int) { a.gcoor[1] = 1; }, 75},
      {"outside the grid", [](Array &a, int) { a.gcoor.assign(2, -1); a.grid.grid_coor = a.gcoor.data(); }, 0},
  };
  // Each case spoils one property of a fresh array, so the code names that property. Limits are
  // probed just past their end: home n when ranks stop at n - 1, grid extent n + 1 for n
  // processes. Coordinates of -1 on both axes mark a process outside the grid and are accepted,
  // whereas 1 on an axis of extent 1 gives 75.
  for (const Case &c : cases) {
    Array a(KOV_TYPE_REAL8, 8, {5, 4});
    c.spoil(a, nprocs);
    EXPECT_EQ(validate_vrenk_array(&a.d), c.code) << c.what;
  }
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Safety, AxisAndTransposeChecks) {
  ASSERT_EQ(KOV_init(), 0);
  Array a(KOV_TYPE_REAL4, 4, {2, 3, 4});
  EXPECT_EQ(validate_axis(&a.d, 0), 0);
  EXPECT_EQ(validate_axis(&a.d, 2), 0);
  EXPECT_EQ(validate_axis(&a.d, 3), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(validate_axis(&a.d, -1), KOV_ERR_ARG_AXISNUM);
  // Two ways of being no permutation, with different codes: 3 is no axis of a rank-3 array, while
  // {0, 0, 1} stays in range but repeats axis 0.
  const int good[] = {2, 0, 1}, outside[] = {0, 3, 1}, twice[] = {0, 0, 1};
  EXPECT_EQ(validate_axis_perm(&a.d, good), 0);
  EXPECT_EQ(validate_axis_perm(&a.d, outside), KOV_ERR_ARG_AXISNUM);
  EXPECT_EQ(validate_axis_perm(&a.d, twice), KOV_ERR_TRANS_PERMAX);

  Array b(KOV_TYPE_REAL4, 4, {4, 2, 3});  // axis i of b holds axis good[i] of a
  VRENK_descriptor_p pb = &b.d, none = nullptr;
  EXPECT_EQ(validate_trans_arrays(&a.d, &pb, good), 0);
  // A null target is accepted, so only the source and the permutation are left to check.
  EXPECT_EQ(validate_trans_arrays(&a.d, &none, good), 0);
  EXPECT_EQ(validate_trans_arrays(&a.d, &pb, twice), KOV_ERR_TRANS_PERMAX);
  const int identity[] = {0, 1, 2};
  EXPECT_EQ(validate_trans_arrays(&a.d, &pb, identity), KOV_ERR_MATCH_EXTENTS);
  // b has extents {4, 2, 3}, which match neither a's {2, 3, 4} as they stand nor reversed, {4, 3,
  // 2}.
  EXPECT_EQ(validate_trans_arrays(&a.d, &pb, nullptr), KOV_ERR_MATCH_EXTENTS);
  Array c(KOV_TYPE_REAL4, 4, {2, 3});
  VRENK_descriptor_p pc = &c.d;
  EXPECT_EQ(validate_trans_arrays(&a.d, &pc, good), KOV_ERR_MATCH_RANK);
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Safety, LayoutPredicates) {
  ASSERT_EQ(KOV_init(), 0);
  // Both types take 8 bytes, so the mismatch must be found from the type and not from the size.
  Array a(KOV_TYPE_CMPX8, 8, {6, 5}), b(KOV_TYPE_REAL8, 8, {6, 5});
  EXPECT_EQ(VRENK_i_verify_matching_arrays(&a.d, &b.d), 0);  // no type bit in common
  b.d.type = KOV_TYPE_CMPX8;
  EXPECT_EQ(VRENK_i_verify_matching_arrays(&a.d, &b.d), 1);
  EXPECT_EQ(VRENK_i_are_distributions_identical(&a.d, &b.d), 1);
  EXPECT_EQ(VRENK_i_same_initial_block_homes(&a.d, &b.d), 1);
  b.blocks[1] = 2;
  EXPECT_EQ(VRENK_i_are_distributions_identical(&a.d, &b.d), 0);

  // Subgrid extents of a 2x3 grid with block starts (1, 2): ScaLAPACK counts.
  Array c(KOV_TYPE_REAL8, 8, {10, 7});
  c.blocks = {3, 2};
  c.d.block_sizes = c.blocks.data();
  c.starts = {1, 2};
  c.d.block_start = c.starts.data();
  c.gext = {2, 3};
  c.grid.grid_extents = c.gext.data();
  const int coords[] = {1, 2};
  int ext[2];
  // Block b lies at grid position (start + b) mod grid extent. Axis 0 has blocks of 3, 3, 3 and 1
  // elements; from start 1 on two rows, row 1 gets blocks 0 and 2, so 3 + 3 = 6. Axis 1 has blocks
  // of 2, 2, 2 and 1; from start 2 on three columns, column 2 gets blocks 0 and 3, so 2 + 1 = 3.
  VRENK_i_get_subgrid_extents(&c.d, coords, ext);
  EXPECT_EQ(ext[0], 6);  // blocks 0, 2 and the short block 9
  EXPECT_EQ(ext[1], 3);  // blocks 0 and 3 (a single element)

  // One rank for each of the 2 x 3 grid positions. The reversed order is valid too, but rank 5
  // exists only with at least six processes.
  int32_t table[6] = {5, 4, 3, 2, 1, 0};
  VRENK_procgrid_comminfo_t info{};
  info.all_comm = MPI_COMM_NULL;
  info.proc_table = table;
  c.grid.global_comminfo = &info;
  EXPECT_EQ(VRENK_i_comm_is_in_world_group(&c.d), 0);
  EXPECT_EQ(VRENK_i_proc_table_is_valid(&c.grid), kovtest::world_size() >= 6 ? 1 : 0);
  // With fewer than six processes the ranks are now all in range but repeat, for four as 0, 1, 2,
  // 3, 0, 1, so the table must still be refused.
  for (int i = 0; i < 6; ++i) table[i] = i % kovtest::world_size();
  EXPECT_EQ(VRENK_i_proc_table_is_valid(&c.grid), kovtest::world_size() >= 6 ? 1 : 0);
  info.all_comm = MPI_COMM_WORLD;
  EXPECT_EQ(VRENK_i_comm_is_in_world_group(&c.d), 1);
  ASSERT_EQ(KOV_exit(), 0);
}
