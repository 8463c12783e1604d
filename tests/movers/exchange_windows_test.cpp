// The movers' windowed exchange: messages of any size between any pairs
// arrive whole however each process cuts its windows; copies through the
// redistribution engine and the section transfer stay exact when small
// budgets cut them into many windows; the work block a thread keeps stays
// under its cap and is released at thread exit and by KOV_exit.
#include <thread>
#include <vector>

#include "movers_support.h"
#include "vrenk_exchange.h"

namespace {

using namespace movers;
namespace ex = kov::exchange;

class ExchangeWindows : public Session {};

// Bytes of the message from p to q (0: none), and its byte k.
long bytes_of(int p, int q) { return (p * 5 + q * 3) % 7 * 37; }
unsigned char byte_of(int p, int q, long k) { return static_cast<unsigned char>(p * 131 + q * 17 + k); }

TEST_F(ExchangeWindows, EveryMessageArrivesWhateverTheWindows) {
  const int P = world_size(), me = world_rank();
  MPI_Comm comm;
  MPI_Comm_dup(MPI_COMM_WORLD, &comm);
  // The same base budget everywhere, scaled per process, so that the two
  // sides of a pair place their message in windows of different numbers.
  for (long base : {1L, 64L, 300L, 1L << 20}) {
    SCOPED_TRACE(base);
    std::vector<ex::Message> msgs;
    int expected = 0;
    for (int q = 0; q < P; ++q) {
      if (bytes_of(me, q) > 0) msgs.push_back({bytes_of(me, q), q, true, q, ex::key(me, q)});
      if (bytes_of(q, me) > 0) {
        msgs.push_back({bytes_of(q, me), q, false, q, ex::key(q, me)});
        ++expected;
      }
    }
    int arrived = 0, locals = 0;
    long bad = 0;
    ex::run(
        msgs, base * (1 + me % 3), comm, 77, me,
        [&](int q, unsigned char *to) {
          for (long k = 0; k < bytes_of(me, q); ++k) to[k] = byte_of(me, q, k);
        },
        [&](int q, unsigned char *from) {
          ++arrived;
          for (long k = 0; k < bytes_of(q, me); ++k) bad += from[k] != byte_of(q, me, k);
        },
        [&] { ++locals; });
    EXPECT_EQ(arrived, expected);
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(locals, 1);
  }
  MPI_Comm_free(&comm);
}

std::vector<int> reversed() {
  std::vector<int> p(world_size());
  for (int i = 0; i < world_size(); ++i) p[i] = world_size() - 1 - i;
  return p;
}

TEST_F(ExchangeWindows, CopiesStayExactInManyWindows) {
  const int P = world_size();
  const long floor = ex::set_budget_floor(0);  // the budget is the local share
  struct Case {
    const char *name;
    int type;
    std::vector<int> extents, src_shape, src_blocks, src_starts, dst_shape, dst_blocks, dst_starts;
  } cases[] = {
      {"rank2 double", KOV_TYPE_REAL8, {37, 23}, {P, 1}, {4, 2}, {0, 0}, {1, P}, {5, 3}, {0, P - 1}},
      {"rank2 int", KOV_TYPE_INT4, {41, 19}, {1, P}, {3, 5}, {0, 0}, {P, 1}, {2, 7}, {P - 1, 0}},
      {"rank3 double complex", KOV_TYPE_CMPX16, {9, 10, 7}, {1, P, 1}, {2, 3, 2}, {0, 0, 0}, {P, 1, 1},
       {4, 1, 3}, {0, 0, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KOV_pgrid_t ga = make_grid(c.src_shape), gb = make_grid(c.dst_shape, reversed());
    KOV_array_t a = make_array(ga, c.extents, c.type, c.src_blocks, c.src_starts);
    KOV_array_t b = make_array(gb, c.extents, c.type, c.dst_blocks, c.dst_starts);
    KOV_array_t s = make_array(gb, c.extents, c.type, c.dst_blocks, c.dst_starts);
    fill_index(a);
    for (int round = 0; round < 2; ++round) {
      fill_sentinel(b);
      fill_sentinel(s);
      ASSERT_EQ(KOV_copy_array(a, b), 0);
      EXPECT_EQ(all_mismatches(mismatches(b, c.extents.data())), 0);
      const int r = static_cast<int>(c.extents.size());
      std::vector<int> lo(r, 0), hi(r), st(r, 1);
      for (int k = 0; k < r; ++k) hi[k] = c.extents[k] - 1;
      ASSERT_EQ(KOV_copy_array_detailed(a, s, lo.data(), hi.data(), st.data(), lo.data(), hi.data(), st.data(),
                                        nullptr),
                0);
      EXPECT_EQ(all_mismatches(mismatches(s, c.extents.data())), 0);
    }
    for (KOV_array_t *x : {&a, &b, &s}) EXPECT_EQ(KOV_free(x), 0);
    EXPECT_EQ(KOV_free_process_grid(&ga), 0);
    EXPECT_EQ(KOV_free_process_grid(&gb), 0);
  }
  ex::set_budget_floor(floor);
}

TEST_F(ExchangeWindows, KeptBlockIsCappedAndReleased) {
  // A section transfer keeps its window buffer for the next call.
  KOV_pgrid_t ga = make_grid({world_size(), 1}), gb = make_grid({1, world_size()});
  KOV_array_t a = make_array(ga, {64, 48}, KOV_TYPE_REAL8, {5, 48});
  KOV_array_t b = make_array(gb, {64, 48}, KOV_TYPE_REAL8, {64, 7});
  fill_index(a);
  int lo[] = {0, 0}, hi[] = {63, 47}, st[] = {1, 1};
  ASSERT_EQ(KOV_copy_array_detailed(a, b, lo, hi, st, lo, hi, st, nullptr), 0);
  EXPECT_EQ(all_mismatches(mismatches(b, std::vector<int>{64, 48}.data())), 0);
  if (world_size() > 1) {
    EXPECT_GT(ex::kept_bytes(), 0);
  }
  EXPECT_LE(ex::kept_bytes(), ex::kExchangeKeptBytes);
  for (KOV_array_t *x : {&a, &b}) EXPECT_EQ(KOV_free(x), 0);
  EXPECT_EQ(KOV_free_process_grid(&ga), 0);
  EXPECT_EQ(KOV_free_process_grid(&gb), 0);

  // A block above the cap is the call's own; one below it is kept.
  { ex::WorkBlock big(ex::kExchangeKeptBytes + 1); }
  EXPECT_LE(ex::kept_bytes(), ex::kExchangeKeptBytes);
  { ex::WorkBlock small(1000); }
  EXPECT_GE(ex::kept_bytes(), 1000);

  // Another thread's block goes with the thread.
  const long mine = ex::kept_bytes();
  long in_thread = 0;
  std::thread t([&] {
    { ex::WorkBlock w(4096); }
    in_thread = ex::kept_bytes();
  });
  t.join();
  EXPECT_EQ(in_thread, 4096);
  EXPECT_EQ(ex::all_kept_bytes(), mine);

  // Shut-down releases what is kept.
  EXPECT_EQ(KOV_exit(), 0);
  EXPECT_EQ(ex::all_kept_bytes(), 0);
  ASSERT_EQ(KOV_init(), 0);
}

}  // namespace
