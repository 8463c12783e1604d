// main for GoogleTest programs under mpiexec: every rank runs the tests, a
// failure on any rank fails the program on every rank, and only rank 0
// prints the progress (other ranks print their failures).
#include <gtest/gtest.h>
#include <mpi.h>

#include <cstdio>

namespace {

class FailuresOnly : public testing::EmptyTestEventListener {
 public:
  explicit FailuresOnly(int rank) : rank_(rank) {}
  void OnTestPartResult(const testing::TestPartResult &r) override {
    if (r.failed())
      std::fprintf(stderr, "[rank %d] %s:%d: Failure\n%s\n", rank_,
                   r.file_name() ? r.file_name() : "?", r.line_number(), r.summary());
  }

 private:
  int rank_;
};

}  // namespace

// A test program that defines this asks for that MPI thread level.
extern "C" int kovtest_thread_level(void) __attribute__((weak));

int main(int argc, char **argv) {
  if (kovtest_thread_level) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, kovtest_thread_level(), &provided);
  } else {
    MPI_Init(&argc, &argv);
  }
  testing::InitGoogleTest(&argc, argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  if (rank != 0) {
    testing::TestEventListeners &l = testing::UnitTest::GetInstance()->listeners();
    delete l.Release(l.default_result_printer());
    l.Append(new FailuresOnly(rank));
  }
  int failed = RUN_ALL_TESTS() != 0;
  int any = failed;
  int down = 0;
  MPI_Finalized(&down);
  if (!down) {
    MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    MPI_Finalize();
  }
  return any;
}
