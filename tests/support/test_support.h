// Helpers shared by the test programs.
#pragma once

#include <mpi.h>

#include <string>

// Define in a test program to start MPI at another thread level, e.g.
//   extern "C" int kovtest_thread_level(void) { return MPI_THREAD_MULTIPLE; }
extern "C" int kovtest_thread_level(void) __attribute__((weak));

namespace kovtest {

int world_rank();
int world_size();

// Sends everything this process writes to file descriptor fd (2 for
// standard error) to a temporary file until the capture ends; text() gives
// what was written.
class Capture {
 public:
  explicit Capture(int fd = 2);
  ~Capture();
  std::string text();  // ends the capture on first use

 private:
  int fd_, saved_, file_;
  bool done_ = false;
  std::string text_;
};

// Number of non-overlapping occurrences of needle in hay.
int count(const std::string &hay, const std::string &needle);

}  // namespace kovtest
