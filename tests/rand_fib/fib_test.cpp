// The lagged Fibonacci generators against a reference written here from
// their definitions: the Park-Miller step PM(x) = 16807 x mod (2^31 - 1) in
// plain 64-bit arithmetic, the seeding from seed and rank, and the fills
// x_k = x_{k-17} + x_{k-5} mod 2^32 restarting at table words 0 and 12.
#include <gtest/gtest.h>
#include <mpi.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include <kov/kov-c.h>
#include "test_support.h"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_rand_fib.h"

extern "C" int kovtest_thread_level(void) {
  return MPI_THREAD_MULTIPLE;
}

namespace {

bool everywhere(bool ok) {
  int all = ok;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all;
}

uint32_t pm(uint64_t x) {
  return static_cast<uint32_t>(x * 16807u % 2147483647u);
}

// A generator's table from seed and rank r, advancing the Park-Miller
// state *state; a start of 0 (the step's fixed point) is 2^30 - 1.
std::vector<uint32_t> seeded(int seed, int r, int32_t *state) {
  int32_t v =
      static_cast<int32_t>(static_cast<uint32_t>(seed) * 128u + static_cast<uint32_t>(r) + 1u);
  if (v != INT_MIN) v = std::abs(v);
  uint64_t x;
  if (v <= 0) {
    x = static_cast<uint64_t>(*state);
  } else {
    if (v < 268435455) v += 268435455;
    x = static_cast<uint64_t>(v) & 1073741823u;
  }
  if (x == 0) x = 1073741823u;
  uint32_t y = pm(x);
  for (int k = 0; k < 5; ++k) y = pm(y);
  std::vector<uint32_t> t(17);
  for (auto &w : t) {
    y = pm(y);
    *state = static_cast<int32_t>(y);
    w = y;
  }
  for (auto &w : t) w &= ~1u;
  t[0] = 0;
  t[7] |= 1u;
  return t;
}

// count words of a fill, updating the table.
std::vector<uint32_t> words(std::vector<uint32_t> &t, long count) {
  std::vector<uint32_t> out;
  for (int i = 0, p = 12; count-- > 0; i = (i + 1) % 17, p = (p + 1) % 17) {
    t[i] = t[i] + t[p];
    out.push_back(t[i]);
  }
  return out;
}

// The bytes of count elements of type from a table.
std::vector<unsigned char> values(int type, std::vector<uint32_t> &t, long count) {
  std::vector<unsigned char> v;
  auto put = [&](auto x) {
    const size_t at = v.size();
    v.resize(at + sizeof x);
    std::memcpy(v.data() + at, &x, sizeof x);
  };
  const bool complex = type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16;
  const auto w = words(t, (complex || type == KOV_TYPE_INT8 ? 2 : 1) * count);
  for (size_t k = 0; k < w.size(); ++k) {
    const uint32_t low31 = w[k] & 0x7fffffffu;
    switch (type) {
      case KOV_TYPE_INT4:
        put(static_cast<int32_t>(low31));
        break;
      case KOV_TYPE_INT8:
        put(static_cast<int64_t>((uint64_t{w[k] >> 1} << 32) + w[k + 1]));
        ++k;
        break;
      case KOV_TYPE_REAL4:
      case KOV_TYPE_CMPX8:
        put(static_cast<float>(1.0 / 2147483646.0) * static_cast<float>(low31));
        break;
      default:
        put(static_cast<double>(low31) * (1.0 / 2147483646.0));
    }
  }
  return v;
}

const int kTypes[] = {KOV_TYPE_INT4,  KOV_TYPE_INT8,  KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

long local_count(KOV_array_t a) {
  auto *d = static_cast<VRENK_descriptor_p>(a);
  long n = 1;
  for (int j = 0; j < d->rank; ++j) n *= d->subgrid_sizes[j];
  return n;
}

class Fib : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KOV_init(), 0); }
  static void TearDownTestSuite() { EXPECT_EQ(KOV_exit(), 0); }
};

// The first test of the program: nothing has been set up yet.
TEST_F(Fib, FirstIdIsOneAndFreedIdsAreNotReused) {
  EXPECT_EQ(kov::fib::pm_state(), 7);
  int id1 = 0, id2 = 0, id3 = 0;
  ASSERT_EQ(KOV_setup_rand_fib(&id1, 3), 0);
  ASSERT_EQ(KOV_setup_rand_fib(&id2, 3), 0);
  EXPECT_EQ(id1, 1);
  EXPECT_EQ(id2, 2);
  EXPECT_EQ(KOV_free_rand_fib(id2), 0);
  EXPECT_EQ(KOV_free_rand_fib(id2), KOV_ERR_ARG_SETUP);
  ASSERT_EQ(KOV_setup_rand_fib(&id3, 3), 0);
  EXPECT_EQ(id3, 3);
  EXPECT_EQ(KOV_free_rand_fib(id1), 0);
  EXPECT_EQ(KOV_free_rand_fib(id3), 0);
}

TEST_F(Fib, SeedingFromSeedRankAndTheSharedState) {
  struct Case {
    int seed, rank;
  };
  // Seed -1 on rank 127 gives v = 0 (the shared state); seed 0 on rank 0
  // starts at 268435456; 8388607 on rank 127 gives a start of 0; INT_MIN
  // overflows the absolute value.
  const Case cases[] = {
      {-1, 127}, {0, 0}, {8388607, 127}, {-1, 127}, {12345, 3}, {INT_MIN / 128, 127}, {-7, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.seed) + " on " + std::to_string(c.rank));
    int32_t state = kov::fib::pm_state();
    const auto want = seeded(c.seed, c.rank, &state);
    const int id = VRENK_i_setup_rand_fib(c.seed, c.rank, 17, 5, 32);
    const auto t = kov::fib::table_of(id);
    EXPECT_EQ(t, want);
    EXPECT_EQ(kov::fib::pm_state(), state);
    ASSERT_EQ(t.size(), 17u);
    EXPECT_EQ(t[0], 0u);
    EXPECT_EQ(t[7] % 2, 1u);
    int even = 0, zero = 0;
    for (int k = 0; k < 17; ++k) {
      even += k != 7 && t[k] % 2 == 0;
      zero += t[k] == 0;
    }
    EXPECT_EQ(even, 16);
    EXPECT_EQ(zero, 1) << "a degenerate table";
    EXPECT_NE(kov::fib::pm_state(), 0);
    EXPECT_EQ(VRENK_i_free_rand_fib(id), 0);
  }
  // Seed 0 on rank 0 is the start 268435456: word 1 is its eighth step
  // (one, the five of the short lag, word 0, word 1).
  int32_t state = 0;
  const auto t = seeded(0, 0, &state);
  uint32_t y = pm(268435456);
  for (int k = 0; k < 7; ++k) y = pm(y);
  EXPECT_EQ(t[1], y & ~1u);
}

TEST_F(Fib, FillsEveryTypeFromEachProcessStream) {
  int extents[2] = {23, 9};
  for (int type : kTypes) {
    SCOPED_TRACE(type);
    KOV_array_t a = nullptr;
    ASSERT_EQ(
        KOV_declare(&a, 2, extents, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC), 0);
    int id = 0;
    ASSERT_EQ(KOV_setup_rand_fib(&id, 2024), 0);
    int32_t state = 0;
    auto t = seeded(2024, kovtest::world_rank(), &state);
    auto *d = static_cast<VRENK_descriptor_p>(a);
    const long n = local_count(a);
    for (int round = 0; round < 3; ++round) {
      ASSERT_EQ(KOV_rand_fib(a, id), 0);
      const auto want = values(type, t, n);
      EXPECT_TRUE(
          everywhere(n == 0 || std::memcmp(d->local_data_address, want.data(), want.size()) == 0));
    }
    EXPECT_TRUE(everywhere(kov::fib::table_of(id) == t));
    EXPECT_EQ(KOV_free_rand_fib(id), 0);
    KOV_free(&a);
  }
}

// Each fill restarts at words 0 and 12: two fills of 10 are not the first
// 20 values of one fill, and each matches the reference's restarts.
TEST_F(Fib, TwoFillsOfTenAreNotOneOfTwenty) {
  const int a = VRENK_i_setup_rand_fib(77, 1, 17, 5, 32),
            b = VRENK_i_setup_rand_fib(77, 1, 17, 5, 32);
  std::vector<uint32_t> t = kov::fib::table_of(a);
  ASSERT_EQ(t, kov::fib::table_of(b));
  std::vector<int32_t> two(20), one(20);
  ASSERT_EQ(VRENK_i_rand_fib(KOV_TYPE_INT4, 10, two.data(), a), 0);
  ASSERT_EQ(VRENK_i_rand_fib(KOV_TYPE_INT4, 10, two.data() + 10, a), 0);
  ASSERT_EQ(VRENK_i_rand_fib(KOV_TYPE_INT4, 20, one.data(), b), 0);
  auto t2 = t;
  auto first = values(KOV_TYPE_INT4, t, 10), second = values(KOV_TYPE_INT4, t, 10),
       whole = values(KOV_TYPE_INT4, t2, 20);
  first.insert(first.end(), second.begin(), second.end());
  EXPECT_EQ(std::memcmp(two.data(), first.data(), first.size()), 0);
  EXPECT_EQ(std::memcmp(one.data(), whole.data(), whole.size()), 0);
  EXPECT_NE(two, one);
  EXPECT_EQ(std::vector<int32_t>(two.begin(), two.begin() + 10),
            std::vector<int32_t>(one.begin(), one.begin() + 10));
  VRENK_i_free_rand_fib(a);
  VRENK_i_free_rand_fib(b);
}

// Doubles reach above 1, up to 2147483647/2147483646.
TEST_F(Fib, DoublesStayWithinTheirBound) {
  const int id = VRENK_i_setup_rand_fib(5, 0, 17, 5, 32);
  std::vector<double> v(1 << 20);
  ASSERT_EQ(VRENK_i_rand_fib(KOV_TYPE_REAL8, static_cast<long>(v.size()), v.data(), id), 0);
  double lo = 2, hi = -1;
  for (double x : v) {
    lo = std::min(lo, x);
    hi = std::max(hi, x);
  }
  EXPECT_GE(lo, 0.0);
  EXPECT_LE(hi, 2147483647.0 / 2147483646.0);
  EXPECT_GT(hi, 0.999);
  VRENK_i_free_rand_fib(id);
}

// An array held whole by process 0 advances process 0's generator alone;
// an unknown id is 33 on every process, whether it holds elements or not.
TEST_F(Fib, SingleProcessArraysAndUnknownIds) {
  int extents[1] = {40};
  KOV_array_t solo = nullptr;
  ASSERT_EQ(VRENK_declare_local(&solo, 1, extents, KOV_TYPE_REAL8, 0), 0);
  int id = 0;
  ASSERT_EQ(KOV_setup_rand_fib(&id, 9), 0);
  const auto before = kov::fib::table_of(id);
  ASSERT_EQ(KOV_rand_fib(solo, id), 0);
  const bool advanced = kov::fib::table_of(id) != before;
  EXPECT_TRUE(everywhere(advanced == (kovtest::world_rank() == 0)));
  EXPECT_EQ(KOV_free_rand_fib(id), 0);
  EXPECT_TRUE(everywhere(KOV_rand_fib(solo, id) == KOV_ERR_ARG_SETUP));
  EXPECT_TRUE(everywhere(KOV_rand_fib(solo, 100000) == KOV_ERR_ARG_SETUP));
  EXPECT_TRUE(everywhere(KOV_free_rand_fib(100000) == KOV_ERR_ARG_SETUP));
  KOV_free(&solo);
}

// A free while another thread fills with the id returns after that fill:
// the fill's last value is in place when the free returns.
TEST_F(Fib, FreeWaitsForARunningFill) {
  const int id = VRENK_i_setup_rand_fib(31, 0, 17, 5, 32);
  std::vector<double> v(1 << 25, -1.0);
  std::atomic<int> rc{-1};
  std::thread filler(
      [&] { rc = VRENK_i_rand_fib(KOV_TYPE_REAL8, static_cast<long>(v.size()), v.data(), id); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(VRENK_i_free_rand_fib(id), 0);
  const double last = v.back();  // ordered after the fill by the free's wait, when the fill ran
  filler.join();
  if (rc == 0) {
    EXPECT_GE(last, 0.0);
  } else {
    EXPECT_EQ(rc, KOV_ERR_ARG_SETUP);  // the free came first
  }
  EXPECT_TRUE(kov::fib::table_of(id).empty());
}

// Setups in several threads at once take turns on the shared state: the
// tables, in id order, are those of one chain of setups.
TEST_F(Fib, ConcurrentSetupsAreSerialised) {
  constexpr int kThreads = 4, kEach = 50;
  int32_t state = kov::fib::pm_state();
  std::vector<int> ids[kThreads];
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < kEach; ++k) ids[t].push_back(VRENK_i_setup_rand_fib(-1, 127, 17, 5, 32));
    });
  for (auto &t : threads) t.join();
  std::map<int, std::vector<uint32_t>> tables;
  for (auto &list : ids)
    for (int id : list) tables[id] = kov::fib::table_of(id);
  ASSERT_EQ(tables.size(), static_cast<size_t>(kThreads * kEach));
  for (auto &[id, table] : tables) {
    EXPECT_EQ(table, seeded(-1, 127, &state)) << id;
    VRENK_i_free_rand_fib(id);
  }
}

}  // namespace
