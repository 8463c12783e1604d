// The PB-BLAS tools: the sub-matrix check against chk1mat_ over a table of
// bad arguments, the work buffer and the topology store, per thread in
// multithreaded mode.
#include <gtest/gtest.h>
#include <mpi.h>

#include <barrier>
#include <cstring>
#include <thread>
#include <vector>

#include <kov.h>
#include "lu_support.h"
#include "vrenk_lu_kernels.h"
#include "vrenk_pub_threads.h"
#include "vrenk_thread_comm.h"

// Tests three small services of the PB-BLAS layer that keep their state per thread or report
// through an info code. The argument check is driven by a table and must give the same info as
// ScaLAPACK's own routine for each row. The buffer and topology tests go through the public calls
// and also fetch the thread's record, to see what those calls left in it. The last test repeats
// both on two threads at once, which is why full MPI threading is asked for here.
extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }

extern "C" void chk1mat_(int *m, int *mpos, int *n, int *npos, int *ia, int *ja, int *desc,
                         int *dpos, int *info);

namespace {

// Brackets each test with library start and shutdown; a failed start is fatal, so the test body is
// then skipped.
class PbTools : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { EXPECT_EQ(KOV_exit(), 0); }
};

struct CheckCase {
  const char *what;
  int m, n, ia, ja;
  int entry, value;  // descriptor entry (0-based) to spoil, -1 none
  int info_in;
};

TEST_F(PbTools, CheckCodesEqualChk1mat) {
  lutest::Grid g;
  // Both routines see the same row, so the expected code is computed, not written down. "rows
  // past", for instance, ends at row 14 + 9 - 1 = 22 of a matrix with 20.
  const CheckCase cases[] = {
      {"valid", 5, 4, 2, 3, -1, 0, 0},
      {"empty", 0, 4, 40, 3, -1, 0, 0},
      {"m negative", -1, 4, 1, 1, -1, 0, 0},
      {"n negative", 5, -2, 1, 1, -1, 0, 0},
      {"ia zero", 5, 4, 0, 1, -1, 0, 0},
      {"ja zero", 5, 4, 1, 0, -1, 0, 0},
      {"ia past", 5, 4, 30, 1, -1, 0, 0},
      {"rows past", 9, 4, 14, 1, -1, 0, 0},
      {"cols past", 5, 14, 1, 8, -1, 0, 0},
      {"bad type", 5, 4, 1, 1, 0, 7, 0},
      {"mb zero", 5, 4, 1, 1, 4, 0, 0},
      {"nb zero", 5, 4, 1, 1, 5, 0, 0},
      {"rsrc out", 5, 4, 1, 1, 6, 99, 0},
      {"csrc negative", 5, 4, 1, 1, 7, -1, 0},
      {"lld zero", 5, 4, 1, 1, 8, 0, 0},
      {"global m negative", 5, 4, 1, 1, 2, -3, 0},
      {"earlier error kept", 5, 4, 1, 1, 4, 0, -3},
      {"later error replaced", 5, 4, 1, 1, -1, 0, -2104},
  };
  for (const CheckCase &c : cases) {
    SCOPED_TRACE(c.what);
    int desc[9];
    lutest::descriptor(desc, g, 20, 16, 3, 4, 0, g.npcol - 1);
    // Spoiled only after a good descriptor is built, so the other eight entries stay valid.
    if (c.entry >= 0) desc[c.entry] = c.value;
    int m = c.m, mpos = 3, n = c.n, npos = 4, ia = c.ia, ja = c.ja, dpos = 7;
    int want = c.info_in;
    chk1mat_(&m, &mpos, &n, &npos, &ia, &ja, desc, &dpos, &want);
    int got = c.info_in, iia = 0, jja = 0, iarow = -5, iacol = -5, nra = -1, nca = -1;
    pbchkmat(m, mpos, n, npos, ia, ja, desc, dpos, &iia, &jja, &iarow, &iacol, g.nprow, g.npcol,
             g.myrow, g.mycol, &nra, &nca, &got);
    EXPECT_EQ(got, want);
    if (std::strcmp(c.what, "valid") == 0) {
      ASSERT_EQ(got, 0);
      // Row 2 lies in the first row block (owner 0), column 3 in the first
      // column block (owner npcol - 1).
      EXPECT_EQ(iarow, 0);
      EXPECT_EQ(iacol, g.npcol - 1);
      // Indices are local and 1-based: the owner holds global row 2 at local row 2, while the
      // other process rows start with a later block, at local row 1.
      EXPECT_EQ(iia, g.myrow == 0 ? 2 : 1);
      EXPECT_EQ(jja, g.mycol == g.npcol - 1 ? 3 : 1);
      // Counts the whole matrix, not the submatrix: 20 rows in blocks of 3 over two process rows
      // give 11 and 9.
      EXPECT_EQ(nra, lutest::local_count(20, 3, 0, g.myrow, g.nprow));
      EXPECT_EQ(nca, lutest::local_count(16, 4, g.npcol - 1, g.mycol, g.npcol));
    }
  }
}

TEST_F(PbTools, BufferGrowsAndFrees) {
  char *a = getpbbuf("TEST", 100);
  ASSERT_NE(a, nullptr);
  std::memset(a, 1, 100);
  EXPECT_EQ(getpbbuf("TEST", 60), a);  // a smaller request keeps the buffer
  char *b = getpbbuf("TEST", 1 << 20);
  ASSERT_NE(b, nullptr);
  std::memset(b, 2, 1 << 20);
  KOV_pbbuf_t *r = nullptr;
  // The pointer is to the live record, so the checks after the free see it change without fetching
  // it again.
  kov_thread_getpbbuf(&r);
  EXPECT_EQ(r->buffer, b);
  EXPECT_GE(r->size, 1 << 20);
  pbfreebuf_();
  EXPECT_EQ(r->buffer, nullptr);
  EXPECT_EQ(r->size, 0);
  EXPECT_NE(getpbbuf("TEST", 8), nullptr);
  pbfreebuf_();
}

TEST_F(PbTools, TopologiesSetAndRead) {
  const char *procs[] = {"B", "c"};
  const char *scopes[] = {"R", "C", "a"};
  char letter = 'd';
  for (const char *p : procs)
    for (const char *s : scopes) ptopset_(p, s, &letter), ++letter;
  letter = 'd';
  char *store = nullptr;
  kov_thread_ptop(&store);
  // Letters lie by process grid scope, then operation scope: the fourth one set, 'g', is at index
  // 3.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(store[i], 'd' + i);
  for (const char *p : procs)
    for (const char *s : scopes) {
      char got = 0;
      ptopget_(p, s, &got);
      EXPECT_EQ(got, letter);
      EXPECT_EQ(*ptop(p, s, "!"), letter);
      ++letter;
    }
  EXPECT_EQ(ptop("X", "R", "!"), nullptr);
  // Leaves the main thread's store blank, as the per-thread test expects to find it.
  for (const char *p : procs)
    for (const char *s : scopes) ptopset_(p, s, " ");
  EXPECT_EQ(*ptop("B", "R", "!"), ' ');
}

// Two threads on private communicators: different buffers, and each sees
// only the topologies it set.
TEST_F(PbTools, PerThreadRecords) {
  constexpr int kThreads = 2;
  MPI_Comm mine[kThreads];
  // Duplication is collective, so the main thread does it in a fixed order on every process.
  for (MPI_Comm &c : mine) MPI_Comm_dup(MPI_COMM_WORLD, &c);
  char *buf[kThreads] = {nullptr, nullptr};
  char row[kThreads] = {0, 0}, col[kThreads] = {0, 0};
  int code[kThreads] = {-1, -1};
  std::barrier both_set(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      code[t] = KOV_thread_comm_setup(mine[t]);
      buf[t] = getpbbuf("TEST", 4096 * (t + 1));
      std::memset(buf[t], t, 4096 * (t + 1));
      char mark = char('I' + t);
      ptopset_("B", "R", &mark);
      // Neither thread reads or frees until both have set and allocated. A shared store would thus
      // show one thread the other's letter, and the two live buffers cannot have the same address.
      both_set.arrive_and_wait();
      ptopget_("B", "R", &row[t]);
      ptopget_("B", "C", &col[t]);
      ptopset_("B", "R", " ");
      pbfreebuf_();
    });
  for (auto &t : threads) t.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(code[t], 0);
    EXPECT_EQ(row[t], 'I' + t);
    // This topology was never set by the thread, so it shows the initial blank.
    EXPECT_EQ(col[t], ' ');
  }
  EXPECT_NE(buf[0], buf[1]);
  // The main thread's store is its own.
  EXPECT_EQ(*ptop("B", "R", "!"), ' ');
  for (MPI_Comm &c : mine) MPI_Comm_free(&c);
}

}  // namespace
