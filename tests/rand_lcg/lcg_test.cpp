// The congruential fill against the stream's closed form written here:
// state p of the stream from x0 is a^p x0 + c (1 + a + ... + a^(p-1)) mod
// 2^64, a^p by square-and-multiply and the geometric sum by plain stepping;
// element k takes state 1 + c2 k. Every process checks its own elements,
// whose global positions the test works out from the block-cyclic layout.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <kov/kov-c.h>
#include "movers_support.h"
#include "test_support.h"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_rand_lcg.h"
#include "vrenk_thread_comm.h"

extern "C" int kovtest_thread_level(void) {
  return MPI_THREAD_MULTIPLE;
}

namespace {

using movers::desc;

constexpr uint64_t kA13 = 302875106592253ull;  // 13^13
constexpr uint64_t kFresh = 25214903917ull;

struct Params {
  uint64_t a, c;
  int m;
};
const Params kDefaults{kA13, 0, 59};
// A multiplier that is negative as a signed integer, with an odd increment.
const Params kWide52{0xD1342543DE82EF95ull, 1442695040888963407ull, 52};
const Params kWide64{0xD1342543DE82EF95ull, 1442695040888963407ull, 64};

int set(const Params &p) {
  return KOV_rand_lcg_setup(static_cast<long long>(p.a), static_cast<long long>(p.c), p.m);
}

uint64_t power(uint64_t a, uint64_t p) {
  uint64_t r = 1;
  for (; p; p >>= 1, a *= a)
    if (p & 1) r *= a;
  return r;
}

// The stream from x0; the geometric sums are stepped out up to what a
// check asks for (none are needed when c = 0).
class Stream {
 public:
  Stream(const Params &p, uint64_t x0) : p_(p), x0_(x0), sums_(1, 0) {}
  uint64_t at(uint64_t pos) {
    if (p_.c == 0) return power(p_.a, pos) * x0_;
    while (sums_.size() <= pos) sums_.push_back(sums_.back() * p_.a + 1);
    return power(p_.a, pos) * x0_ + p_.c * sums_[pos];
  }
  int m() const { return p_.m; }

 private:
  Params p_;
  uint64_t x0_;
  std::vector<uint64_t> sums_;
};

// The bits an element of type holds when its first part comes from stream
// position pos.
std::vector<unsigned char> expected(int type, Stream &s, uint64_t pos) {
  const int m = s.m();
  const uint64_t mask = m == 64 ? ~0ull : (1ull << m) - 1;
  auto top = [&](uint64_t p, int bits) {
    return ((s.at(p) & mask) >> (m - bits)) & ((1ull << bits) - 1);
  };
  std::vector<unsigned char> v;
  auto put = [&](auto x) {
    const size_t at = v.size();
    v.resize(at + sizeof x);
    std::memcpy(v.data() + at, &x, sizeof x);
  };
  switch (type) {
    case KOV_TYPE_INT4:
      put(static_cast<int32_t>(top(pos, 31)));
      break;
    case KOV_TYPE_INT8:
      put(static_cast<int64_t>(s.at(pos) & mask));
      break;
    case KOV_TYPE_REAL4:
      put(std::ldexp(static_cast<float>(top(pos, 23)), -23));
      break;
    case KOV_TYPE_REAL8:
      put(std::ldexp(static_cast<double>(top(pos, 52)), -52));
      break;
    case KOV_TYPE_CMPX8:
      put(std::ldexp(static_cast<float>(top(pos, 23)), -23));
      put(std::ldexp(static_cast<float>(top(pos + 1, 23)), -23));
      break;
    default:
      put(std::ldexp(static_cast<double>(top(pos, 52)), -52));
      put(std::ldexp(static_cast<double>(top(pos + 1, 52)), -52));
  }
  return v;
}

int parts(int type) {
  return type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16 ? 2 : 1;
}

// The linear index of global coordinates g in the array's storage order.
int64_t linear_index(VRENK_descriptor_p d, const long *g) {
  int64_t k = 0;
  if (d->major == VRENK_MAJOR_ROW)
    for (int j = 0; j < d->rank; ++j) k = k * d->extents[j] + g[j];
  else
    for (int j = d->rank - 1; j >= 0; --j) k = k * d->extents[j] + g[j];
  return k;
}

// Local elements of a that differ from the stream s (element k at
// position offset + 1 + c2 k); summed over all processes.
long mismatches(KOV_array_t a, Stream &s, uint64_t offset = 0) {
  VRENK_descriptor_p d = desc(a);
  long bad = 0;
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    const uint64_t pos = offset + 1 + parts(d->type) * static_cast<uint64_t>(linear_index(d, g));
    const auto v = expected(d->type, s, pos);
    bad += std::memcmp(p, v.data(), v.size()) != 0;
  });
  long total = 0;
  MPI_Allreduce(&bad, &total, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return total;
}

long local_count(KOV_array_t a) {
  long n = 1;
  for (int j = 0; j < desc(a)->rank; ++j) n *= desc(a)->subgrid_sizes[j];
  return n;
}

const int kTypes[] = {KOV_TYPE_INT4,  KOV_TYPE_INT8,  KOV_TYPE_REAL4,
                      KOV_TYPE_REAL8, KOV_TYPE_CMPX8, KOV_TYPE_CMPX16};

class Lcg : public testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KOV_init(), 0); }
  static void TearDownTestSuite() { EXPECT_EQ(KOV_exit(), 0); }
  void TearDown() override { EXPECT_EQ(set(kDefaults), 0); }
};

// Every type, both shapes, the seeds and the parameter sets, in the
// default layout.
TEST_F(Lcg, ClosedFormForEveryTypeShapeSeedAndParameters) {
  const std::vector<std::vector<int>> shapes = {{1000, 37}, {13, 7, 11}};
  const int64_t seeds[] = {0, 6, 7, int64_t{1} << 62};
  for (const Params &p : {kDefaults, kWide52, kWide64}) {
    ASSERT_EQ(set(p), 0);
    for (int type : kTypes)
      for (auto shape : shapes)
        for (int64_t seed : seeds) {
          SCOPED_TRACE(std::string(movers::type_name(type)) + " rank " +
                       std::to_string(shape.size()) + " seed " + std::to_string(seed) + " m " +
                       std::to_string(p.m));
          KOV_array_t a = nullptr;
          ASSERT_EQ(KOV_declare(&a, static_cast<int>(shape.size()), shape.data(),
                                static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC),
                    0);
          ASSERT_EQ(KOV_rand_lcg(a, seed), 0);
          Stream s(p, static_cast<uint64_t>(seed) | 1);
          EXPECT_EQ(mismatches(a, s), 0);
          KOV_free(&a);
        }
  }
}

// A layout: block sizes (0: the default), block starts, grid shape.
struct Layout {
  const char *name;
  std::vector<int> blocks, starts, grid;
};

std::vector<Layout> layouts() {
  const int P = kovtest::world_size();
  std::vector<Layout> l = {{"default", {}, {}, {}},
                           {"cyclic", {1, 1}, {0, 0}, {1, P}},
                           {"blocks 3", {3, 3}, {0, P - 1}, {1, P}},
                           {"blocks 7 rows", {7, 7}, {P / 2, 0}, {P, 1}}};
  if (P == 4) l.push_back({"2x2 block-cyclic", {3, 2}, {1, 1}, {2, 2}});
  if (P == 6) l.push_back({"2x3 block-cyclic", {3, 2}, {1, 2}, {2, 3}});
  return l;
}

TEST_F(Lcg, ValuesDoNotDependOnTheLayout) {
  int extents[2] = {29, 17};
  for (const Layout &l : layouts())
    for (int type : kTypes) {
      SCOPED_TRACE(std::string(l.name) + " " + movers::type_name(type));
      KOV_array_t a = nullptr;
      KOV_pgrid_t g = nullptr;
      if (l.grid.empty()) {
        ASSERT_EQ(
            KOV_declare(&a, 2, extents, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC),
            0);
      } else {
        std::vector<int> shape = l.grid, blocks = l.blocks, starts = l.starts;
        ASSERT_EQ(KOV_set_process_grid(&g, 2, VRENK_MAJOR_COLUMN, shape.data(), 0, nullptr), 0);
        ASSERT_EQ(KOV_declare_detailed(&a, nullptr, 2, extents, static_cast<KOV_data_type>(type),
                                       blocks.data(), starts.data(), nullptr, g, KOV_USE_MALLOC),
                  0);
      }
      for (int64_t seed : {int64_t{41}, int64_t{6}}) {
        ASSERT_EQ(KOV_rand_lcg(a, seed), 0);
        Stream s(kDefaults, static_cast<uint64_t>(seed) | 1);
        EXPECT_EQ(mismatches(a, s), 0);
      }
      KOV_free(&a);
      if (g) KOV_free_process_grid(&g);
    }
}

// A row-major array numbers its elements row-major; an array held whole by
// one process is filled by that process alone.
TEST_F(Lcg, RowMajorAndSingleProcessArrays) {
  int extents[3] = {5, 4, 3};
  const int owner = kovtest::world_size() - 1;
  for (int type : kTypes) {
    SCOPED_TRACE(movers::type_name(type));
    std::vector<unsigned char> storage(60 * 16);
    KOV_array_t row = nullptr, solo = nullptr;
    ASSERT_EQ(VRENK_attach_desc_to_local(&row, 3, extents, type, owner, storage.data()), 0);
    ASSERT_EQ(desc(row)->major, VRENK_MAJOR_ROW);
    ASSERT_EQ(VRENK_declare_local(&solo, 3, extents, type, owner), 0);
    for (KOV_array_t a : {row, solo}) {
      ASSERT_EQ(KOV_rand_lcg(a, 12345), 0);
      Stream s(kDefaults, 12345);
      EXPECT_EQ(mismatches(a, s), 0);
    }
    desc(row)->local_data_address = nullptr;  // the test's storage
    KOV_free(&row);
    KOV_free(&solo);
  }
}

// Fills continue the stream with a negative seed, from the state the last
// fill of this thread started at advanced by its c2 N positions; a process
// without elements keeps its state.
TEST_F(Lcg, NegativeSeedsContinueTheStream) {
  int n = 301, two_n = 602;
  for (int type : kTypes) {
    SCOPED_TRACE(movers::type_name(type));
    const auto t = static_cast<KOV_data_type>(type);
    KOV_array_t a = nullptr, b = nullptr, whole = nullptr, solo = nullptr;
    ASSERT_EQ(KOV_declare(&a, 1, &n, t, nullptr, KOV_USE_MALLOC), 0);
    ASSERT_EQ(KOV_declare(&b, 1, &n, t, nullptr, KOV_USE_MALLOC), 0);
    ASSERT_EQ(KOV_declare(&whole, 1, &two_n, t, nullptr, KOV_USE_MALLOC), 0);
    ASSERT_EQ(VRENK_declare_local(&solo, 1, &n, type, 0), 0);
    ASSERT_GT(local_count(a), 0);
    ASSERT_EQ(KOV_rand_lcg(a, 99), 0);
    // Held by process 0 alone: only process 0 restarts its stream.
    ASSERT_EQ(KOV_rand_lcg(solo, 5), 0);
    ASSERT_EQ(KOV_rand_lcg(b, -1), 0);
    ASSERT_EQ(KOV_rand_lcg(whole, 99), 0);
    Stream s(kDefaults, 99), restarted(kDefaults, 5);
    const uint64_t skip = parts(type) * static_cast<uint64_t>(n);
    // Every process checks b against its own expectation.
    Stream &mine = kovtest::world_rank() != 0 ? s : restarted;
    EXPECT_EQ(mismatches(b, mine, skip), 0);
    EXPECT_EQ(mismatches(whole, s), 0);
    for (KOV_array_t *x : {&a, &b, &whole, &solo}) KOV_free(x);
  }
}

// A complex element k holds elements 2k and 2k + 1 of a real fill of the
// same precision with twice the elements.
TEST_F(Lcg, ComplexElementsAreConsecutiveRealOnes) {
  int n = 203, two_n = 406;
  const std::pair<int, int> kinds[] = {{KOV_TYPE_CMPX8, KOV_TYPE_REAL4},
                                       {KOV_TYPE_CMPX16, KOV_TYPE_REAL8}};
  for (auto [complex_type, real_type] : kinds) {
    KOV_array_t z = nullptr, r = nullptr;
    ASSERT_EQ(VRENK_declare_local(&z, 1, &n, complex_type, 0), 0);
    ASSERT_EQ(VRENK_declare_local(&r, 1, &two_n, real_type, 0), 0);
    ASSERT_EQ(KOV_rand_lcg(z, 321), 0);
    ASSERT_EQ(KOV_rand_lcg(r, 321), 0);
    if (kovtest::world_rank() == 0) {
      EXPECT_EQ(std::memcmp(desc(z)->local_data_address, desc(r)->local_data_address,
                            static_cast<size_t>(two_n) * desc(r)->size),
                0);
    }
    KOV_free(&z);
    KOV_free(&r);
  }
}

// The parameters' checks: the bad argument's position, a bad modulus named
// alone; a multiplier negative as a signed integer is a large one.
TEST_F(Lcg, SetupRefusesBadParametersNamingTheArgument) {
  struct Case {
    long long a, c;
    int m, code;
    const char *named;
  };
  const Case cases[] = {{1, 0, 59, KOV_ERR_PARAM_INVALID, "for arguments 1\n"},
                        {0, 0, 52, KOV_ERR_PARAM_INVALID, "for arguments 1\n"},
                        {5, 0, 51, KOV_ERR_PARAM_INVALID, "for arguments 3\n"},
                        {1, 0, 70, KOV_ERR_PARAM_INVALID, "for arguments 3\n"},
                        {-3, 0, 64, 0, ""},
                        {5, 0, 52, 0, ""}};
  ASSERT_EQ(KOV_set_safety(2), 0);
  for (const Case &c : cases) {
    kovtest::Capture err(2);
    EXPECT_EQ(KOV_rand_lcg_setup(c.a, c.c, c.m), c.code);
    const std::string text = err.text();
    if (c.code) {
      EXPECT_NE(text.find("KOV_ERR_PARAM_INVALID"), std::string::npos) << text;
      EXPECT_EQ(text.size() >= std::strlen(c.named)
                    ? text.substr(text.size() - std::strlen(c.named))
                    : text,
                c.named);
    } else {
      EXPECT_EQ(text, "");
    }
  }
  ASSERT_EQ(KOV_set_safety(0), 0);
  // The refused calls left the last accepted parameters.
  uint64_t a, c, mask, t1[64], t2[64], ta, tc;
  int m;
  VRENK_i_rand_lcg_load_parameters(&a, &c, &m, &mask, t1, t2, &ta, &tc, 0);
  EXPECT_EQ(a, 5u);
  EXPECT_EQ(m, 52);
  EXPECT_EQ(mask, (1ull << 52) - 1);
  EXPECT_EQ(t1[3], power(5, 8));
}

TEST_F(Lcg, BadInputCodes) {
  int n = 10;
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare(&a, 1, &n, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  auto *d = desc(a);
  d->type = static_cast<KOV_data_type>(3);
  EXPECT_EQ(KOV_rand_lcg(a, 1), KOV_ERR_ARG_DTYPE);
  d->type = KOV_TYPE_REAL8;
  d->rank = 0;
  EXPECT_EQ(KOV_rand_lcg(a, 1), KOV_ERR_ARG_RANK);
  d->rank = 1;
  KOV_free(&a);
}

// Each thread on its own communicator has its own parameters and stream:
// its first fill with a negative seed starts from the fresh state, and
// neither thread disturbs the other. Threads of one cookie share both.
TEST_F(Lcg, ThreadCommunicatorsFillIndependently) {
  constexpr int kThreads = 2;
  const Params own[kThreads] = {kWide52, {kA13 + 4, 7, 61}};
  MPI_Comm mine[kThreads];
  for (MPI_Comm &c : mine) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  long bad[kThreads] = {-1, -1};
  int n = 257;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      if (KOV_thread_comm_setup(mine[t]) != 0 || set(own[t]) != 0) return;
      KOV_array_t a = nullptr;
      KOV_declare(&a, 1, &n, KOV_TYPE_CMPX16, nullptr, KOV_USE_MALLOC);
      bad[t] = 0;
      Stream fresh(own[t], kFresh);
      uint64_t skip = 2 * static_cast<uint64_t>(n);
      for (int round = 0; round < 3; ++round, skip += 2 * static_cast<uint64_t>(n)) {
        KOV_rand_lcg(a, -1);
        movers::for_each_local(desc(a), [&](const long *g, unsigned char *p) {
          const auto v =
              expected(KOV_TYPE_CMPX16, fresh, skip + 1 + 2 * static_cast<uint64_t>(g[0]));
          bad[t] += std::memcmp(p, v.data(), v.size()) != 0;
        });
      }
      KOV_free(&a);
    });
  for (auto &t : threads) t.join();
  for (MPI_Comm &c : mine) MPI_Comm_free(&c);
  EXPECT_EQ(bad[0], 0);
  EXPECT_EQ(bad[1], 0);
  // Two threads on the library's own world share the parameters.
  std::thread other([] { set(kWide64); });
  other.join();
  uint64_t a, c, mask, t1[64], t2[64], ta, tc;
  int m;
  VRENK_i_rand_lcg_load_parameters(&a, &c, &m, &mask, t1, t2, &ta, &tc, 0);
  EXPECT_EQ(a, kWide64.a);
  EXPECT_EQ(m, 64);
}

// Positions are 64-bit: in a 2^16 x 2^16 complex array the first element
// of a process past the first columns lies beyond 2^31 positions. The plan
// alone is checked, over storage that is never touched.
TEST_F(Lcg, PositionsOfLargeArraysAre64Bit) {
  int extents[2] = {1 << 16, 1 << 16};
  static char untouched;
  KOV_array_t a = nullptr;
  ASSERT_EQ(KOV_declare_detailed(&a, &untouched, 2, extents, KOV_TYPE_CMPX8, nullptr, nullptr,
                                 nullptr, nullptr, KOV_DONOT_ALLOCATE),
            0);
  rand_lcg_init();
  const kov::lcg::Params p = kov::lcg::thread_params();
  const uint64_t x0 = 12345;
  const kov::lcg::Plan plan = kov::lcg::plan_fill(desc(a), x0, p);
  long g[2] = {movers::global_of(desc(a), 0, 0), movers::global_of(desc(a), 1, 0)};
  const uint64_t k0 =
      static_cast<uint64_t>(g[0]) + (uint64_t{1} << 16) * static_cast<uint64_t>(g[1]);
  Stream s(kDefaults, x0);
  EXPECT_EQ(plan.first, s.at(1 + 2 * k0) & ((1ull << 59) - 1));
  uint64_t far = 2 * k0, most = 0;
  MPI_Allreduce(&far, &most, 1, MPI_UINT64_T, MPI_MAX, MPI_COMM_WORLD);
  if (kovtest::world_size() > 1) {
    EXPECT_GT(most, uint64_t{1} << 31);
  }
  desc(a)->local_data_address = nullptr;
  KOV_free(&a);
}

// The leap against plain stepping, and the tables' definitions.
TEST(LcgLeap, MatchesPlainStepping) {
  for (const Params &p : {kDefaults, kWide52}) {
    uint64_t t1[64], t2[64];
    VRENK_i_build_lag_table(p.a, p.c, t1, t2);
    EXPECT_EQ(t1[5], power(p.a, 32));
    uint64_t x = 77;
    for (uint64_t n = 0; n < 300; ++n) {
      uint64_t mul, add;
      VRENK_i_leap_ahead(n, &mul, &add, p.a, p.c, t1, t2);
      ASSERT_EQ(mul * 77 + add, x) << n;
      x = p.a * x + p.c;
    }
  }
}

}  // namespace
