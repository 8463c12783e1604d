/*
 * Asks MPI for this process's place in the world, diverts a file descriptor into an unlinked
 * temporary file until its text is read back, and counts substrings.
 */
#include "test_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kovtest {

int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

int world_size() {
  int n = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

Capture::Capture(int fd) : fd_(fd) {
  char name[] = "/tmp/kov_capture_XXXXXX";
  file_ = mkstemp(name);
  unlink(name);
  // Output still buffered from before the capture must leave by the old descriptor, so the flush
  // comes before dup2.
  std::fflush(nullptr);
  saved_ = dup(fd_);
  dup2(file_, fd_);
}

Capture::~Capture() { text(); }

std::string Capture::text() {
  if (done_) return text_;
  done_ = true;
  std::fflush(nullptr);
  dup2(saved_, fd_);
  close(saved_);
  lseek(file_, 0, SEEK_SET);
  char buf[4096];
  ssize_t n;
  while ((n = read(file_, buf, sizeof buf)) > 0) text_.append(buf, static_cast<size_t>(n));
  close(file_);
  return text_;
}

int count(const std::string &hay, const std::string &needle) {
  int c = 0;
  for (size_t p = hay.find(needle); p != std::string::npos; p = hay.find(needle, p + needle.size()))
    ++c;
  return c;
}

}  // namespace kovtest
