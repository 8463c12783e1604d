// When the library starts MPI itself, its shut-down finalises MPI, and after
// that no start, explicit or implicit, can succeed. Nothing is printed.
#include <cstdio>
#include <string>

#include <mpi.h>

#include "test_support.h"
#include "vrenk_global.h"

#define CHECK(cond)                                               \
  do {                                                            \
    if (!(cond)) {                                                \
      std::fprintf(stdout, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
      failed = 1;                                                 \
    }                                                             \
  } while (0)

int main() {
  int failed = 0;
  std::string err;
  {
    kovtest::Capture capture;
    CHECK(KOV_init() == 0);
    int up = 0, down = 1;
    MPI_Initialized(&up);
    MPI_Finalized(&down);
    CHECK(up == 1 && down == 0);
    CHECK(KOV_init() == 0);
    CHECK(KOV_exit() == 0);
    MPI_Finalized(&down);
    CHECK(down == 1);
    CHECK(KOV_exit() == KOV_ERR_NOT_INIT);
    CHECK(KOV_init() == KOV_ERR_NOT_INIT);
    CHECK(KOV_set_safety(2) == KOV_ERR_NOT_INIT);
    err = capture.text();
  }
  CHECK(err.empty());
  if (!err.empty()) std::fprintf(stdout, "stderr was: %s\n", err.c_str());
  return failed;
}
