// A job that declares a node-shared array and never frees it.
//   shmem_job exit: ends with KOV_exit and MPI_Finalize;
//   shmem_job wait: sleeps until it is killed.
// After the declaration rank 0 prints "pids" and the world's process ids,
// then "segments N" with the number of segments those processes made, then
// "ready".
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <kov/kov-c.h>

namespace {

int count_segments(const std::vector<int> &pids) {
  std::ifstream in("/proc/sysvipc/shm");
  std::string line;
  std::getline(in, line);
  int n = 0;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    long key, id, size, cpid;
    std::string mode;
    if (!(f >> key >> id >> mode >> size >> cpid)) continue;
    for (int p : pids) n += p == cpid;
  }
  return n;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  const bool wait = argc > 1 && std::strcmp(argv[1], "wait") == 0;
  int rank, np;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (KOV_init() != 0) return 2;
  int extents[] = {3, 4 * np};
  KOV_array_t a = nullptr;
  if (KOV_declare(&a, 2, extents, KOV_TYPE_REAL8, nullptr, KOV_USE_SHMGET) != 0) return 3;
  std::vector<int> pids(np);
  int me = static_cast<int>(getpid());
  MPI_Allgather(&me, 1, MPI_INT, pids.data(), 1, MPI_INT, MPI_COMM_WORLD);
  if (rank == 0) {
    std::printf("pids");
    for (int p : pids) std::printf(" %d", p);
    std::printf("\nsegments %d\nready\n", count_segments(pids));
    std::fflush(stdout);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  if (wait)
    for (;;) pause();
  KOV_exit();
  MPI_Finalize();
  return 0;
}
