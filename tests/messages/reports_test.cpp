// Code names and the texts of the reports that return.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_safety.h"

using kovtest::Capture;

// Each test runs between its own KOV_init and KOV_exit and starts at safety level 2, so a test may
// change the level without putting it back. rank holds this process's number as text, ready to be
// joined into the expected lines.
class Reports : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(KOV_init(), 0);
    KOV_set_safety(2);
    rank = std::to_string(kovtest::world_rank());
  }
  void TearDown() override { ASSERT_EQ(KOV_exit(), 0); }
  std::string rank;
};

// The codes are written as plain numbers, not as the KOV_ERR_ constants, so renumbering a constant
// in the header cannot slip through unseen. It is a plain TEST without the fixture: the lookup is
// called with no KOV_init made here.
TEST(ErrorNames, EveryCodeHasItsName) {
  const std::pair<int, const char *> table[] = {
      {0, "KOV_SUCCESS"},
      {11, "KOV_ERR_ARG_ARRAY"},
      {12, "KOV_ERR_ARG_DTYPE"},
      {13, "KOV_ERR_ARG_RANK"},
      {14, "KOV_ERR_ARG_EXTENTS"},
      {15, "KOV_ERR_ARG_MAJOR"},
      {16, "KOV_ERR_ARG_COOR"},
      {17, "KOV_ERR_ARG_BLKSIZE"},
      {18, "KOV_ERR_ARG_BLKSTART"},
      {19, "KOV_ERR_ARG_ELEMSIZE"},
      {20, "KOV_ERR_ARG_SGSIZE"},
      {21, "KOV_ERR_ARG_DISTTYPE"},
      {22, "KOV_ERR_ARG_HOME"},
      {31, "KOV_ERR_ARG_NULL"},
      {32, "KOV_ERR_ARG_AXISNUM"},
      {33, "KOV_ERR_ARG_SETUP"},
      {34, "KOV_ERR_ARG_OP"},
      {35, "KOV_ERR_ARG_NCOMPLEX"},
      {36, "KOV_ERR_ARG_NREAL"},
      {37, "KOV_ERR_ARG_NEVEN"},
      {38, "KOV_ERR_ARG_RANGE_INV"},
      {39, "KOV_ERR_ARG_ALLOCTYPE"},
      {51, "KOV_ERR_MATCH_DTYPE"},
      {52, "KOV_ERR_MATCH_RANK"},
      {53, "KOV_ERR_MATCH_EXTENTS"},
      {54, "KOV_ERR_MATCH_BLKSIZE"},
      {55, "KOV_ERR_MATCH_BLKSTART"},
      {56, "KOV_ERR_MATCH_HOME"},
      {61, "KOV_ERR_MATCH_ALIGN"},
      {71, "KOV_ERR_PGRID_NULL"},
      {72, "KOV_ERR_PGRID_RANK"},
      {73, "KOV_ERR_PGRID_EXTENTS"},
      {74, "KOV_ERR_PGRID_MAJOR"},
      {75, "KOV_ERR_PGRID_COOR"},
      {76, "KOV_ERR_PGRID_NOPROCS"},
      {91, "KOV_ERR_MEMALLOC"},
      {92, "KOV_ERR_FREE"},
      {101, "KOV_ERR_NOTSUPPORT"},
      {102, "KOV_ERR_ARRNOTSQ"},
      {103, "KOV_ERR_INDX_INVALID"},
      {104, "KOV_ERR_PARAM_INVALID"},
      {105, "KOV_ERR_ARRTOOSMALL"},
      {106, "KOV_ERR_FACTOR_FAIL"},
      {107, "KOV_ERR_FACTOR_SING"},
      {108, "KOV_ERR_DIVERGE"},
      {109, "KOV_ERR_MAXITER"},
      {110, "KOV_ERR_EOF"},
      {111, "KOV_ERR_NP_NEVEN"},
      {201, "KOV_ERR_ATTR_INVALID"},
      {211, "KOV_ERR_FFT_INVIFLAG"},
      {212, "KOV_ERR_FFT_EXTSQPROCS"},
      {213, "KOV_ERR_FFT_RANKGT3"},
      {214, "KOV_ERR_FFT_EXTPROCS"},
      {221, "KOV_ERR_TRANS_PERMAX"},
      {231, "KOV_ERR_FORALL_INVFN"},
      {241, "KOV_ERR_SAFELEV_INVAL"},
      {242, "KOV_ERR_THREAD_UNSAFE"},
      {243, "KOV_ERR_COMM_INVAL"},
      {244, "KOV_ERR_NOT_INIT"},
      {251, "KOV_ERR_CONJG_INVAL"},
      {261, "KOV_ERR_SVD_FAIL"},
      {271, "KOV_ERR_DENSITY"},
      {272, "KOV_ERR_SPARSE_FORMAT"},
      {273, "KOV_ERR_SPARSE_PATTERN"},
      {274, "KOV_ERR_SPARSE_DATA"},
      {281, "KOV_ERR_ITER_BRKDWN"},
      {282, "KOV_ERR_ILU_ZRPVT"},
      {283, "KOV_ERR_JACOBI_ZRDIAG"},
      {284, "KOV_ERR_ITER_PC"},
      {285, "KOV_ERR_PC_INVALID"},
      {310, "KOV_ERR_EIGITER_MATCOD"},
      {311, "KOV_ERR_EIGITER_NLOC"},
      {312, "KOV_ERR_EIGITER_AUPD"},
      {313, "KOV_ERR_EIGITER_EUPD"},
      {314, "KOV_ERR_EIGITER_NOSHF"},
      {321, "KOV_ERR_SOLVE_ERR_TOO_LARGE"},
      {322, "KOV_ERR_FEASIBLE_REGION"},
      {323, "KOV_ERR_PROBLEM_SINGULAR"},
      {324, "KOV_ERR_OBJ_ERR_TOO_LARGE"},
      {501, "KOV_ERR_IO_FILENAME"},
      {502, "KOV_ERR_IO_FORMAT"},
      {503, "KOV_ERR_FILE_OPEN"},
      {504, "KOV_ERR_FILE_READ"},
      {505, "KOV_ERR_IO_DATA"},
      {1000, "KOV_ERR_INTERNAL"},
  };
  for (auto &[code, name] : table) EXPECT_STREQ(KOV_i_errno_to_string(code), name) << code;
}

// Covers the three forms of a user error: the code alone, with a list of arguments, and with one
// entry of an argument. The whole captured text is compared, so an extra or missing line fails as
// well.
TEST_F(Reports, UserErrorsNameRoutineArgumentsAndEntries) {
  std::string err;
  {
    Capture c;
    // The name given here is the one the reports print, up to the matching endproc.
    VRENK_i_safety_beginproc("KOV_fft");
    // Code 0 is no error: it comes back as 0 and leaves no line, which is why the expected text
    // begins with KOV_ERR_FFT_RANKGT3.
    EXPECT_EQ(KOV_i_perror(0), 0);
    EXPECT_EQ(KOV_i_perror(KOV_ERR_FFT_RANKGT3), KOV_ERR_FFT_RANKGT3);
    const int one[] = {4};
    KOV_i_perror_args(KOV_ERR_ARG_AXISNUM, 1, one);
    // Ten arguments go in but the report lists the first eight, 1 to 8; the last two are dropped
    // without a mark.
    const int ten[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    KOV_i_perror_args(KOV_ERR_MATCH_RANK, 10, ten);
    // With a count of 0 the "for arguments" part is left out altogether, even though the list
    // pointer is valid.
    KOV_i_perror_args(KOV_ERR_ARG_NULL, 0, one);
    // The argument comes before the entry in the call, but the text names them the other way
    // round: (3, 2) prints "entry 2 in argument 3".
    KOV_i_perror_arg_entries(KOV_ERR_ARG_EXTENTS, 3, 2);
    KOV_i_perror_arg_entries(0, 3, 2);
    VRENK_i_safety_endproc();
    err = c.text();
  }
  const std::string who = "KOV error: KOV_fft (process " + rank + "), error = ";
  EXPECT_EQ(err, who + "KOV_ERR_FFT_RANKGT3\n" + who + "KOV_ERR_ARG_AXISNUM for arguments 4\n" +
                     who + "KOV_ERR_MATCH_RANK for arguments 1, 2, 3, 4, 5, 6, 7, 8\n" + who +
                     "KOV_ERR_ARG_NULL\n" + who + "KOV_ERR_ARG_EXTENTS for entry 2 in argument 3\n");
}

// The level silences the text and not the result: each call still hands its code back to the
// caller.
TEST_F(Reports, NothingPrintedAtLevelZero) {
  KOV_set_safety(0);
  Capture c;
  const int one[] = {4};
  EXPECT_EQ(KOV_i_perror(KOV_ERR_ARG_RANK), KOV_ERR_ARG_RANK);
  EXPECT_EQ(KOV_i_perror_args(KOV_ERR_ARG_RANK, 1, one), KOV_ERR_ARG_RANK);
  EXPECT_EQ(KOV_i_perror_arg_entries(KOV_ERR_ARG_RANK, 1, 1), KOV_ERR_ARG_RANK);
  EXPECT_EQ(c.text(), "");
}

TEST_F(Reports, WarningsAndScaLapackReports) {
  std::string err;
  {
    Capture c;
    VRENK_i_safety_beginproc("KOV_lu_factor");
    KOV_i_warning_internal("vrenk_lu", 42);
    KOV_i_error_timer_envvar();
    KOV_i_error_nans_found(2);
    KOV_i_error_nans_found_zeroed(3);
    KOV_i_error_safety_level_env();
    KOV_i_error_thread_desc_locked();
    KOV_i_warning_libkalvix_xarch();
    // The expected texts show how the code is read with the factor 100: -7 is parameter 7, -203 is
    // parameter 2 and entry 3 (203 = 2 * 100 + 3), and a positive 5 is reported as an error code.
    // The next two numbers appear in the braces.
    KOV_i_error_pberror(-7, 100, 0, 1, "PDGEMM");
    KOV_i_error_pberror(-203, 100, 1, 0, "PDTRSM");
    KOV_i_error_pberror(5, 100, 2, 3, "PDPOTRF");
    VRENK_i_safety_endproc();
    err = c.text();
  }
  const std::string at = "KOV_lu_factor (process " + rank + ")";
  // The timer and safety level warnings are expected from process 0 alone, so the expected text
  // differs between processes.
  const bool r0 = rank == "0";
  std::string expect = "KOV internal warning: " + at + ", vrenk_lu:42\n";
  if (r0) expect += "KOV warning: set environment variable KOV_TIMER on\n";
  expect += "KOV warning: " + at + ", NaNs detected in argument 2\n";
  expect += "KOV warning: " + at + ", setting NaNs in argument 3 to zero\n";
  if (r0) expect += "KOV warning: invalid KOV_SAFETY; continuing with KOV_SAFETY = 0.\n";
  expect += "KOV warning: data already locked by another thread\n";
  // One report of two lines; the second starts with a blank, which belongs to the text.
  expect +=
      "KOV warning: Using libkalvix not optimized for Norvik.\n For better performance, link "
      "using -xarch=v8plusa .\n";
  expect += "{    0,    1}: On entry to PDGEMM parameter number  7 had an illegal value\n";
  expect +=
      "{    1,    0}: On entry to PDTRSM parameter number  2 had an illegal value\n entry #  3 "
      "had an illegal value\n";
  expect += "{    2,    3}: Positive error code  5 returned by PDPOTRF\n";
  EXPECT_EQ(err, expect);
}

// Eight threads report at once into one pipe: every line arrives whole.
TEST_F(Reports, ConcurrentReportsNeverInterleave) {
  // Makes 8 * 10000 = 80000 lines, far more than a pipe usually holds.
  constexpr int kThreads = 8, kReports = 10000;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::string received;
  // The reader has to run beside the writers: once the pipe is full they would block and the joins
  // below would never return. It stops when read gives 0, which happens only after the last write
  // end is closed.
  std::thread reader([&] {
    char buf[65536];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
  });
  int saved = dup(2);
  dup2(fds[1], 2);
  // Descriptor 2 is now the pipe's only write end in this process. Were this one left open,
  // restoring descriptor 2 would not end the reader's loop and its join would hang.
  close(fds[1]);
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([t] {
      for (int i = 0; i < kReports; ++i) KOV_i_perror_arg_entries(KOV_ERR_ARG_COOR, t, i);
    });
  for (auto &w : writers) w.join();
  // Comes after the writers are joined, so no report goes astray, and before the reader is joined,
  // because replacing descriptor 2 closes the last write end.
  dup2(saved, 2);
  close(saved);
  // From here on received belongs to this thread alone, so it needs no lock. The ASSERTs below may
  // return early because no thread is left running.
  reader.join();
  close(fds[0]);
  // These threads begin no procedure, and the reports then name "main".
  const std::string head = "KOV error: main (process " + rank + "), error = KOV_ERR_ARG_COOR for entry ";
  std::set<std::pair<int, int>> seen;
  size_t lines = 0;
  for (size_t b = 0, e; (e = received.find('\n', b)) != std::string::npos; b = e + 1, ++lines) {
    std::string line = received.substr(b, e - b);
    // rfind from position 0 finds the head only at the very start of the line, so a line with a
    // piece of another in front of it fails.
    ASSERT_EQ(line.rfind(head, 0), 0u) << line;
    int entry = -1, arg = -1;
    ASSERT_EQ(std::sscanf(line.c_str() + head.size(), "%d in argument %d", &entry, &arg), 2) << line;
    // sscanf ignores whatever follows the second number; building the line anew from both numbers
    // catches trailing text.
    ASSERT_EQ(line, head + std::to_string(entry) + " in argument " + std::to_string(arg));
    seen.insert({arg, entry});
  }
  EXPECT_EQ(lines, static_cast<size_t>(kThreads * kReports));
  // As many distinct pairs as lines means that no report came twice in place of a lost one.
  EXPECT_EQ(seen.size(), static_cast<size_t>(kThreads * kReports));
}
