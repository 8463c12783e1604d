// The one print routine of the runtime's reports, and the end of a fatal one.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <mpi.h>

#include "vrenk_errors.h"

namespace {
std::mutex print_mutex;
}

extern "C" {

// Each report reaches standard error in one write, so that reports of
// several threads or processes sharing the stream never interleave.
void KOV_i_error_print(const char *text) {
  std::lock_guard<std::mutex> lock(print_mutex);
  std::fflush(stderr);
  if (!text) return;
  size_t left = std::strlen(text);
  while (left > 0) {
    ssize_t n = write(STDERR_FILENO, text, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text += n;
    left -= static_cast<size_t>(n);
  }
}

// Ends the job after a fatal report. Ending only the calling thread would
// leave the process, and every process waiting on it, running with no
// status; instead the whole job is aborted with status 1.
void KOV_i_error_exit(void) {
  std::fflush(nullptr);
  int up = 0, down = 0;
  MPI_Initialized(&up);
  MPI_Finalized(&down);
  if (up && !down) MPI_Abort(MPI_COMM_WORLD, 1);
  _exit(1);
}

}  // extern "C"
