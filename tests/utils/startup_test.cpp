// Start-up and shut-down when the caller started MPI.
#include <gtest/gtest.h>

#include <thread>
#include <vector>
#include <xmmintrin.h>

#include "mpi_counters.h"
#include "test_support.h"
#include "vrenk_global.h"

using kovtest::Capture;
using kovtest::mpi_counts;

// Starts and stops the library repeatedly in one process whose MPI keeps running, and checks what
// a start creates, what an exit takes back and what the next start finds. The evidence comes from
// counters of MPI calls, the library's global variables and captured output. Tests that start the
// library also stop it, since a start while it is up changes nothing and would hide what a fresh
// one does.
TEST(Startup, InitTwiceDuplicatesOnceAndExitLeavesMpiRunning) {
  ASSERT_EQ(KOV_init(), 0);
  long dups = mpi_counts.comm_dup;
  EXPECT_EQ(KOV_init(), 0);
  EXPECT_EQ(mpi_counts.comm_dup, dups);
  int flag = 0;
  VRENK_initialized(&flag);
  EXPECT_EQ(flag, 1);
  int result;
  MPI_Comm_compare(VRENK_COMM_WORLD, MPI_COMM_WORLD, &result);
  EXPECT_EQ(result, MPI_CONGRUENT);
  EXPECT_EQ(VRENK_nprocs, kovtest::world_size());
  EXPECT_EQ(VRENK_myrank, kovtest::world_rank());
  EXPECT_EQ(TRELL_kov_initialized, 1);

  EXPECT_EQ(KOV_exit(), 0);
  int down = 1;
  MPI_Finalized(&down);
  EXPECT_EQ(down, 0);
  VRENK_initialized(&flag);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(VRENK_COMM_WORLD, MPI_COMM_NULL);
  Capture err;
  EXPECT_EQ(KOV_exit(), KOV_ERR_NOT_INIT);
  EXPECT_EQ(err.text(), "");
}

TEST(Startup, ReinitAfterExitStartsAfresh) {
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(KOV_init(), 0);
    EXPECT_NE(VRENK_COMM_WORLD, MPI_COMM_NULL);
    int flag = 0;
    VRENK_initialized(&flag);
    EXPECT_EQ(flag, 1);
    ASSERT_EQ(KOV_exit(), 0);
  }
}

namespace {
std::vector<int> cleanup_order;
// The registered functions take no argument, so each number needs a function of its own to record
// which one ran.
template <int N>
void record() {
  cleanup_order.push_back(N);
}
}  // namespace

TEST(Startup, CleanupStackRunsLastFirstAndEmpties) {
  ASSERT_EQ(KOV_init(), 0);
  cleanup_order.clear();
  KOV_cleanup_register_func(record<0>);
  KOV_cleanup_register_func(record<1>);
  KOV_cleanup_register_func(record<2>);
  KOV_cleanup_register_func(record<3>);
  KOV_cleanup_register_func(record<4>);
  KOV_cleanup_register_func(record<5>);
  KOV_cleanup_register_func(record<6>);
  KOV_cleanup_register_func(record<7>);
  KOV_cleanup_register_func(record<8>);
  KOV_cleanup_register_func(record<9>);
  KOV_cleanup_register_func(record<10>);
  ASSERT_EQ(KOV_exit(), 0);
  EXPECT_EQ(cleanup_order, (std::vector<int>{10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0}));
  // The run emptied the stack: nothing runs a second time.
  ASSERT_EQ(KOV_init(), 0);
  ASSERT_EQ(KOV_exit(), 0);
  // Still 11 after another start and exit; a stack left filled would have made it 22.
  EXPECT_EQ(cleanup_order.size(), 11u);
}

TEST(Startup, ExitRestoresStandardArithmetic) {
  ASSERT_EQ(KOV_init(), 0);
  // This register belongs to the thread, so setting it, the exit and the reading must happen on
  // the same one.
  _mm_setcsr(_mm_getcsr() | 0x8040);  // flush-to-zero and denormals-are-zero
  ASSERT_EQ(KOV_exit(), 0);
  EXPECT_EQ(_mm_getcsr() & 0x8040u, 0u);
}

TEST(Startup, CommunicatorsMadeAtStartAreFreedAtExit) {
  // Communicators arise in three ways, so all three counters are summed before being compared with
  // the number freed.
  long made = mpi_counts.comm_dup + mpi_counts.comm_split + mpi_counts.comm_create;
  long freed = mpi_counts.comm_free;
  ASSERT_EQ(KOV_init(), 0);
  ASSERT_EQ(KOV_exit(), 0);
  EXPECT_EQ(mpi_counts.comm_dup + mpi_counts.comm_split + mpi_counts.comm_create - made,
            mpi_counts.comm_free - freed);
}

TEST(Startup, RacingExitsTearDownOnce) {
  for (int round = 0; round < 5; ++round) {
    ASSERT_EQ(KOV_init(), 0);
    int rc[2] = {-1, -1};
    std::thread a([&] { rc[0] = KOV_exit(); });
    std::thread b([&] { rc[1] = KOV_exit(); });
    a.join();
    b.join();
    // The sum alone could be met by other pairs of codes; with the next line it means one exit
    // returned 0 and the other KOV_ERR_NOT_INIT.
    EXPECT_EQ(rc[0] + rc[1], KOV_ERR_NOT_INIT) << rc[0] << " " << rc[1];
    EXPECT_TRUE(rc[0] == 0 || rc[1] == 0);
  }
}

TEST(Startup, DetailedStartOnCongruentCommunicator) {
  MPI_Comm mine;
  MPI_Comm_dup(MPI_COMM_WORLD, &mine);
  ASSERT_EQ(VRENK_init_detailed(mine), 0);
  EXPECT_EQ(VRENK_nprocs, kovtest::world_size());
  ASSERT_EQ(KOV_exit(), 0);
  // The communicator still belongs to the caller and is freed only once the library is down.
  MPI_Comm_free(&mine);
}

TEST(Startup, SpokesnodeAndRankTranslation) {
  ASSERT_EQ(KOV_init(), 0);
  int p = -1;
  EXPECT_EQ(VRENK_get_spokesnode(&p), 0);
  EXPECT_EQ(p, 0);
  EXPECT_EQ(VRENK_set_spokesnode(kovtest::world_size() - 1), 0);
  VRENK_get_spokesnode(&p);
  EXPECT_EQ(p, kovtest::world_size() - 1);

  // Ranks of a reversed communicator, translated back to the world.
  int n = kovtest::world_size(), me = kovtest::world_rank();
  MPI_Comm reversed;
  // The key n - 1 - me reverses the order: of four processes, world rank 0 becomes rank 3, so rank
  // i translates back to n - 1 - i.
  MPI_Comm_split(MPI_COMM_WORLD, 0, n - 1 - me, &reversed);
  std::vector<int> in(n), out(n);
  for (int i = 0; i < n; ++i) in[i] = i;
  EXPECT_EQ(VRENK_MPI_Comm_translate_ranks(reversed, n, in.data(), MPI_COMM_WORLD, out.data()),
            MPI_SUCCESS);
  for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], n - 1 - i);
  MPI_Comm_free(&reversed);

  ASSERT_EQ(KOV_exit(), 0);
  ASSERT_EQ(KOV_init(), 0);
  VRENK_get_spokesnode(&p);
  // A spokesnode chosen in one run does not carry over: the new start is back at 0.
  EXPECT_EQ(p, 0);
  ASSERT_EQ(KOV_exit(), 0);
}

TEST(Startup, VersionRecordLayout) {
  std::string text;
  {
    // Captures descriptor 1, because the version goes to standard output.
    Capture out(1);
    EXPECT_EQ(VRENK_version(nullptr), 0);
    text = out.text();
  }
  std::vector<std::string> lines;
  // Cuts the text at each newline; b moves just past the one found, and a last piece without a
  // newline would not be counted.
  for (size_t b = 0, e; (e = text.find('\n', b)) != std::string::npos; b = e + 1)
    lines.push_back(text.substr(b, e - b));
  // Fatal, because the checks below index the lines directly.
  ASSERT_EQ(lines.size(), 8u) << text;
  EXPECT_EQ(lines[0].rfind("KOV ", 0), 0u);
  EXPECT_EQ(lines[1].rfind("  version information was generated on ", 0), 0u);
  EXPECT_EQ(lines[2], "  Relevant tools and their versions:");
  for (int i = 3; i < 6; ++i) EXPECT_EQ(lines[i].rfind("    ", 0), 0u);
  EXPECT_EQ(lines[6], "  Header paths:");
  EXPECT_EQ(lines[7].rfind("    /", 0), 0u);
}
