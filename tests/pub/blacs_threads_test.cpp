// The grid layer in multithreaded mode: threads with private communicators
// and grids exchanging typed blocks at the same time, and the per-thread
// send-buffer rules (reuse of the longest completed buffer, growth of a
// full list, release at thread exit) and the per-thread combine length.
#include <gtest/gtest.h>
#include <mpi.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

#include "bi_internal.h"
#include "test_support.h"
#include "vrenk_blacs.h"
#include "vrenk_global.h"

extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

namespace {

void start_layer() {
  int me, np;
  Cblacs_pinfo(&me, &np);
}

class LayerEnvironment : public testing::Environment {
 public:
  void TearDown() override { Cblacs_exit(1); }
};
const testing::Environment *const kEnv = testing::AddGlobalTestEnvironment(new LayerEnvironment);

// Runs fn in a thread of its own, which starts with no send buffers.
void in_fresh_thread(const std::function<void()> &fn) { std::thread(fn).join(); }

TEST(BlacsThreads, MultithreadedModeIsOn) {
  start_layer();
  EXPECT_EQ(VRENK_i_mt_is_enabled(), 1);
}

// Byte count of message k of n: a geometric progression from 1 byte to
// 4 MiB.
int message_bytes(int k, int n) {
  return static_cast<int>(std::lround(std::pow(4194304.0, static_cast<double>(k) / (n - 1))));
}

// Element e of message k from thread t of process p: an integer below 2^24,
// exact in single and double precision.
double element(int p, int t, int k, int e) {
  const uint32_t h = static_cast<uint32_t>(e) * 2654435761u + static_cast<uint32_t>(k) * 40503u +
                     static_cast<uint32_t>(t) * 977u + static_cast<uint32_t>(p) * 131u;
  return static_cast<double>(h & 0xFFFFFF);
}

// Eight threads per process, each on its own duplicate of the world and its
// own grid over it, trade 1,000 blocks with the same-numbered thread of the
// partner process, a few in flight at a time, and check each in order.
TEST(BlacsThreads, PrivateGridsTradeBlocksConcurrently) {
  start_layer();
  int me = 0, np = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (np % 2 != 0) GTEST_SKIP() << "needs an even number of processes";
  const int partner = me ^ 1;
  constexpr int kThreads = 8, kMessages = 1000, kWindow = 4;

  std::vector<MPI_Comm> comms(kThreads);
  for (MPI_Comm &c : comms) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  std::atomic<int> bad_grids{0}, bad_messages{0}, bad_elements{0};

  auto worker = [&](int t) {
    int ctxt = Csys2blacs_handle(comms[t]);
    Cblacs_gridinit(&ctxt, "R", 1, np);
    int nprow, npcol, myrow, mycol;
    Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
    if (nprow != 1 || npcol != np || myrow != 0 || mycol != me) {
      ++bad_grids;
      return;
    }
    std::vector<double> dsend, drecv;
    std::vector<float> ssend, srecv;
    const auto count = [](int k) {
      const int bytes = message_bytes(k, kMessages);
      return k % 2 ? (bytes + 3) / 4 : (bytes + 7) / 8;  // odd: single, even: double
    };
    for (int first = 0; first < kMessages; first += kWindow) {
      const int last = std::min(first + kWindow, kMessages);
      for (int k = first; k < last; ++k) {
        const int m = count(k);
        if (k % 2) {
          ssend.resize(m);
          for (int e = 0; e < m; ++e) ssend[e] = static_cast<float>(element(me, t, k, e));
          Csgesd2d(ctxt, m, 1, ssend.data(), m, 0, partner);
        } else {
          dsend.resize(m);
          for (int e = 0; e < m; ++e) dsend[e] = element(me, t, k, e);
          Cdgesd2d(ctxt, m, 1, dsend.data(), m, 0, partner);
        }
      }
      for (int k = first; k < last; ++k) {
        const int m = count(k);
        int wrong = 0;
        if (k % 2) {
          srecv.assign(m, -1.0f);
          Csgerv2d(ctxt, m, 1, srecv.data(), m, 0, partner);
          for (int e = 0; e < m; ++e)
            wrong += srecv[e] != static_cast<float>(element(partner, t, k, e));
        } else {
          drecv.assign(m, -1.0);
          Cdgerv2d(ctxt, m, 1, drecv.data(), m, 0, partner);
          for (int e = 0; e < m; ++e) wrong += drecv[e] != element(partner, t, k, e);
        }
        if (wrong) {
          ++bad_messages;
          bad_elements += wrong;
        }
      }
    }
    Cblacs_freebuff(ctxt, 1);
    Cblacs_gridexit(ctxt);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(bad_grids.load(), 0);
  EXPECT_EQ(bad_messages.load(), 0) << bad_elements.load() << " wrong elements";
  for (MPI_Comm &c : comms) MPI_Comm_free(&c);
}

// A completed 100-byte buffer serves a request for 80 bytes; a request for
// 120 bytes gets a new buffer.
TEST(BlacsThreads, CompletedBufferServesSmallerRequests) {
  start_layer();
  in_fresh_thread([] {
    BlacBuff *a = KOV_GetBuff(100);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->length, 100);
    KOV_UpdateBuffs(a, 0);
    BlacBuff *b = KOV_GetBuff(80);
    EXPECT_EQ(b, a);
    EXPECT_EQ(b->length, 100);
    KOV_UpdateBuffs(b, 0);
    BlacBuff *c = KOV_GetBuff(120);
    EXPECT_EQ(c->length, 120);
    KOV_UpdateBuffs(c, 0);
  });
}

// Of the buffers that complete in one release pass, the longest stays (the
// first of equal ones), whatever the order they were taken in.
TEST(BlacsThreads, LongestCompletedBufferStays) {
  start_layer();
  struct Case {
    std::vector<int> lengths;
    int kept;  // index of the buffer that must remain
  };
  const Case table[] = {{{50, 200}, 1}, {{200, 50}, 0}, {{100, 100}, 0}, {{30, 70, 70, 10}, 1}};
  for (const Case &c : table) {
    in_fresh_thread([&c] {
      std::vector<BlacBuff *> taken;
      for (int len : c.lengths) taken.push_back(KOV_GetBuff(len));
      for (size_t i = 0; i < taken.size(); ++i) {
        EXPECT_EQ(taken[i]->length, c.lengths[i]);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(taken[i], taken[j]);
      }
      KOV_UpdateBuffs(nullptr, 0);
      const int want = c.lengths[c.kept];
      BlacBuff *again = KOV_GetBuff(want);
      EXPECT_EQ(again, taken[c.kept]) << "case starting with " << c.lengths[0];
      EXPECT_EQ(again->length, want);
      KOV_UpdateBuffs(again, 0);
    });
  }
}

// A buffer whose send is in flight stays busy through a release pass that
// does not wait, and a waiting pass makes it the ready buffer.
TEST(BlacsThreads, BufferInFlightStaysBusy) {
  start_layer();
  in_fresh_thread([] {
    MPI_Comm self;
    MPI_Comm_dup(MPI_COMM_SELF, &self);
    BlacBuff *b = KOV_GetBuff(64);
    for (int i = 0; i < 64; ++i) b->data[i] = static_cast<char>(i);
    // A synchronous send completes only once its receive is posted.
    MPI_Issend(b->data, 64, MPI_BYTE, 0, 5, self, &b->requests[0]);
    b->n_requests = 1;
    KOV_UpdateBuffs(b, 0);
    EXPECT_EQ(KOV_BuffIsFree(b, 0), 0);
    BlacBuff *c = KOV_GetBuff(32);
    EXPECT_NE(c, b);
    EXPECT_EQ(c->length, 32);
    KOV_UpdateBuffs(c, 0);
    char got[64] = {};
    MPI_Recv(got, 64, MPI_BYTE, 0, 5, self, MPI_STATUS_IGNORE);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(got[i], static_cast<char>(i));
    KOV_UpdateBuffs(nullptr, 1);
    EXPECT_EQ(b->n_requests, 0);
    BlacBuff *d = KOV_GetBuff(64);
    EXPECT_EQ(d, b);
    KOV_UpdateBuffs(d, 0);
    MPI_Comm_free(&self);
  });
}

// A list whose slots are all busy grows: every buffer stays tracked, and
// when all complete the longest is kept.
TEST(BlacsThreads, FullListGrows) {
  start_layer();
  in_fresh_thread([] {
    const int n = 3 * kovtest::world_size() + 1;
    std::vector<BlacBuff *> taken;
    for (int i = 0; i < n; ++i) taken.push_back(KOV_GetBuff(10 * (i + 1)));
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(taken[i]->length, 10 * (i + 1));
      for (int j = 0; j < i; ++j) EXPECT_NE(taken[i], taken[j]);
    }
    KOV_UpdateBuffs(nullptr, 1);
    BlacBuff *again = KOV_GetBuff(10 * n);
    EXPECT_EQ(again, taken[n - 1]);
    KOV_UpdateBuffs(again, 0);
  });
}

// After its list is released a thread acquires afresh; a thread that ends
// holding buffers has them released (LeakSanitizer reports otherwise).
TEST(BlacsThreads, ReleasedListStartsAfresh) {
  start_layer();
  in_fresh_thread([] {
    BlacBuff *a = KOV_GetBuff(100);
    KOV_UpdateBuffs(a, 0);
    KOV_FreeAllBuffs();
    BlacBuff *b = KOV_GetBuff(10);
    EXPECT_EQ(b->length, 10);  // the 100-byte ready buffer went with the list
    KOV_UpdateBuffs(b, 0);
    KOV_FreeAllBuffs();
  });
  in_fresh_thread([] {
    KOV_GetBuff(1000);
    BlacBuff *done = KOV_GetBuff(10);
    KOV_UpdateBuffs(done, 0);
  });
}

// Each thread reads back its own combine length; a thread that set none
// reads the process-wide one.
TEST(BlacsThreads, CombineLengthIsPerThread) {
  start_layer();
  const int saved = BI_AuxBuff.length;
  BI_AuxBuff.length = 4321;
  std::barrier sync(3);
  int seen[3] = {0, 0, 0};
  auto body = [&](int i, int value) {
    if (value) KOV_set_combinerval(value);
    sync.arrive_and_wait();
    seen[i] = KOV_get_combinerval();
  };
  std::thread a(body, 0, 7), b(body, 1, 9), c(body, 2, 0);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(seen[0], 7);
  EXPECT_EQ(seen[1], 9);
  EXPECT_EQ(seen[2], 4321);
  BI_AuxBuff.length = saved;
}

// Four threads per process, each on its own grid, run absolute maxima with
// locations of different lengths at the same time, through MPI's reduction
// (which needs each thread's own combine length) and through a tree, and
// sums through the exchange; every result is checked against the serial
// answer.
TEST(BlacsThreads, CombinesRunConcurrently) {
  start_layer();
  int me = 0, np = 1;
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  constexpr int kThreads = 4, kRounds = 100;
  std::vector<MPI_Comm> comms(kThreads);
  for (MPI_Comm &c : comms) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  std::atomic<int> bad{0};
  auto worker = [&](int t) {
    int ctxt = Csys2blacs_handle(comms[t]);
    Cblacs_gridinit(&ctxt, "R", 1, np);
    const int N = 1 + 5 * t;
    std::vector<double> v(N);
    std::vector<int> rA(N), cA(N);
    for (int round = 0; round < kRounds; ++round) {
      const char *top = round % 2 ? " " : "2";
      // Process p holds (p + k + round) mod np + 1 at element k, negated on
      // odd processes: the largest magnitude np belongs to one process.
      for (int k = 0; k < N; ++k) v[k] = ((me + k + round) % np + 1) * (me % 2 ? -1.0 : 1.0);
      Cdgamx2d(ctxt, "A", top, N, 1, v.data(), N, rA.data(), cA.data(), N, -1, -1);
      for (int k = 0; k < N; ++k) {
        const int owner = ((np - 1 - k - round) % np + np) % np;
        if (v[k] != np * (owner % 2 ? -1.0 : 1.0) || rA[k] != 0 || cA[k] != owner) ++bad;
      }
      for (int k = 0; k < N; ++k) v[k] = me + k;
      Cdgsum2d(ctxt, "A", "h", N, 1, v.data(), N, -1, -1);
      for (int k = 0; k < N; ++k)
        if (v[k] != np * (np - 1) / 2.0 + np * k) ++bad;
    }
    Cblacs_freebuff(ctxt, 1);
    Cblacs_gridexit(ctxt);
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) threads.emplace_back(worker, t);
  for (std::thread &th : threads) th.join();
  EXPECT_EQ(bad.load(), 0);
  for (MPI_Comm &c : comms) MPI_Comm_free(&c);
}

}  // namespace
