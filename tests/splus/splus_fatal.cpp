// The package's ends, one per run: an allocation the allocator cannot
// serve ends the thread through the library's out-of-memory report; a
// matrix file whose column skips ahead ends every process through the
// package's fatal handler.
#include <mpi.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "vrenk_splus.h"

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  int rank = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  SP_SetProcessGrid(MPI_COMM_WORLD);
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "malloc") {
    // More than any machine holds, but no overflow of the size itself.
    void *p = SP_Malloc(static_cast<size_t>(1) << 62);
    std::printf("allocated %p\n", p);
  } else if (what == "array") {
    // A count whose size in bytes overflows.
    void *p = SP_MallocArray(static_cast<size_t>(1) << 62, 16);
    std::printf("allocated %p\n", p);
  } else if (what == "illegal") {
    const std::string path = "/tmp/splus_fatal_" + std::to_string(getpid()) + "_" + std::to_string(rank);
    std::FILE *f = std::fopen(path.c_str(), "w");
    std::fputs("3 0 2\n1 1 1\n2 3 1\n0 0 0\n", f);
    std::fclose(f);
    SP_SparseMatrix *m = SP_ReadMatrixFromIJ(path.c_str());
    std::remove(path.c_str());
    std::printf("read %p\n", static_cast<void *>(m));
  }
  MPI_Finalize();
  return 0;
}
