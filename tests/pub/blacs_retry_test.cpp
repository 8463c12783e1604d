// A non-blocking post that fails with a transient MPI error class is posted
// again and the message arrives. The failures are injected as MPI reports
// them: the communicator's error handler is called with the code, and the
// code is returned once the handler returns; under MPI's default handler
// the first failure would end the job.
#include <gtest/gtest.h>
#include <mpi.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "vrenk_blacs.h"

namespace {

int fail_next = 0;   // posts still to fail
int fail_class = MPI_ERR_OTHER;
int failed = 0, posted = 0;

}  // namespace

extern "C" int MPI_Isend(const void *buf, int count, MPI_Datatype type, int dest, int tag,
                         MPI_Comm comm, MPI_Request *request) {
  if (fail_next > 0) {
    --fail_next;
    ++failed;
    PMPI_Comm_call_errhandler(comm, fail_class);
    return fail_class;
  }
  ++posted;
  return PMPI_Isend(buf, count, type, dest, tag, comm, request);
}

namespace {

class Library : public testing::Environment {
  void TearDown() override { KOV_exit(); }
};
testing::Environment *const library = testing::AddGlobalTestEnvironment(new Library);

struct Case {
  const char *name;
  int mpi_class;
  int failures;
  bool user_comm;  // the grid made on a system handle of the test's own communicator
};

const Case kCases[] = {
    {"other_once", MPI_ERR_OTHER, 1, false},
    {"intern_three_times", MPI_ERR_INTERN, 3, false},
    {"unknown_twice", MPI_ERR_UNKNOWN, 2, false},
    {"other_on_a_user_communicator", MPI_ERR_OTHER, 2, true},
};

// Process 0 sends a 5 x 3 block to the last process of a 1 x P grid; its
// first posts fail.
TEST(BlacsRetry, TransientPostFailuresAreRetried) {
  int me, np;
  Cblacs_pinfo(&me, &np);
  MPI_Comm user;
  MPI_Comm_dup(MPI_COMM_WORLD, &user);
  for (const Case &c : kCases) {
    SCOPED_TRACE(c.name);
    int ctxt;
    if (c.user_comm)
      ctxt = Csys2blacs_handle(user);
    else
      Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "R", 1, np);
    std::vector<double> block(15), got(15, -1.0);
    for (int k = 0; k < 15; ++k) block[k] = 100.0 * (&c - kCases) + k;
    if (me == 0) {
      fail_class = c.mpi_class;
      fail_next = c.failures;
      failed = posted = 0;
      Cdgesd2d(ctxt, 5, 3, block.data(), 5, 0, np - 1);
      EXPECT_EQ(fail_next, 0);
      EXPECT_EQ(failed, c.failures);
      EXPECT_EQ(posted, 1);
    }
    if (me == np - 1) {
      Cdgerv2d(ctxt, 5, 3, got.data(), 5, 0, 0);
      EXPECT_EQ(got, block);
    }
    Cblacs_gridexit(ctxt);
  }
  MPI_Comm_free(&user);
}

}  // namespace
