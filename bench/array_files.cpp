// Writing a distributed array of doubles to a binary file through the I/O
// process against the plain peer: MPI_Gatherv of every process's block to
// process 0 and one fwrite of the same bytes. Checked: both files hold the
// array's elements in order, byte for byte.
//
// usage: array_files [elements [repeats]]   (default 1000000 5), under mpiexec
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <kov.h>
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_types.h"

namespace {

// Returns the file's bytes unchanged; a file that can't be opened gives an empty string, which
// then fails the comparison in main because n is at least 1.
std::string slurp(const std::string &path) {
  std::string s;
  if (std::FILE *f = std::fopen(path.c_str(), "rb")) {
    char buf[1 << 16];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: array_files [elements [repeats]]   (default 1000000 5), under mpiexec");
  const long n = args.get(1, 1000000L, 1, 1L << 28);
  const long reps = args.get(2, 5L, 1);
  int rank, nprocs;
  if (const int status = bench::start(args, rank, nprocs)) return status;
  bench::Report rep("array_files");
  KOV_array_t a = nullptr;
  int ext = static_cast<int>(n);
  KOV_boolean_t local = 0;
  if (KOV_declare(&a, 1, &ext, KOV_TYPE_REAL8, &local, KOV_USE_MALLOC) != 0) return 1;
  auto *d = static_cast<VRENK_descriptor_p>(a);
  const int mine = d->subgrid_sizes[0];
  auto *x = static_cast<double *>(d->local_data_address);
  // Block distribution from process 0: the first global index of this block.
  long first = 0, m = mine;
  // Sums the block sizes of the lower ranks: sizes 3, 3, 3, 1 give first = 0, 3, 6, 9.
  MPI_Exscan(&m, &first, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  // MPI_Exscan leaves the receive buffer undefined on rank 0.
  if (rank == 0) first = 0;
  for (int i = 0; i < mine; ++i) x[i] = 0.5 + static_cast<double>(first + i);

  // mkdtemp rewrites the X's in place, so the length is unchanged and the broadcast of sizeof dir
  // carries the terminator too.
  char dir[] = "/tmp/kov_bench_XXXXXX";
  if (rank == 0 && !mkdtemp(dir)) dir[0] = '\0';
  MPI_Bcast(dir, sizeof dir, MPI_CHAR, 0, MPI_COMM_WORLD);
  const std::string fk = std::string(dir) + "/kov.bin", fp = std::string(dir) + "/peer.bin";

  int bad = 0;
  // Failures add up over the warm-up and the timed calls, and are checked once at the end.
  auto lib = [&] { bad += KOV_write_array(a, fk.c_str(), "binary") != 0; };
  std::vector<double> all(rank == 0 ? n : 0);
  std::vector<int> counts(nprocs), displs(nprocs);
  MPI_Gather(&mine, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  // displs[0] stays 0 from the vector's initialisation; only rank 0's counts and displs are used
  // by the gather.
  for (int p = 1; p < nprocs; ++p) displs[p] = displs[p - 1] + counts[p - 1];
  auto peer = [&] {
    MPI_Gatherv(x, mine, MPI_DOUBLE, all.data(), counts.data(), displs.data(), MPI_DOUBLE, 0,
                MPI_COMM_WORLD);
    int rc = 0;
    if (rank == 0) {
      std::FILE *f = std::fopen(fp.c_str(), "w");
      rc = !f || std::fwrite(all.data(), sizeof(double), n, f) != static_cast<size_t>(n);
      // fclose flushes buffered data, so a late write error shows up only here.
      if (f) rc |= std::fclose(f) != 0;
    }
    // Gives every process the same result and holds them all until rank 0 has written the file.
    MPI_Bcast(&rc, 1, MPI_INT, 0, MPI_COMM_WORLD);
    bad += rc;
  };
  // One untimed call, then the mean of reps calls. f is collective, so every process must call it
  // equally often.
  auto time = [&](auto &&f) {
    f();
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    for (long r = 0; r < reps; ++r) f();
    return bench::max_over_ranks((MPI_Wtime() - t0) / reps);
  };
  const double t_kov = time(lib);
  const double t_peer = time(peer);

  // corrupt() is true only on the last process while the files are compared on rank 0, so the flag
  // has to travel.
  int spoil = rep.corrupt() ? 1 : 0, any = 0;
  MPI_Allreduce(&spoil, &any, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  bool same = true;
  if (rank == 0) {
    std::string k = slurp(fk), p = slurp(fp);
    if (any && !k.empty()) k[k.size() / 2] ^= 1;
    std::vector<double> want(n);
    for (long i = 0; i < n; ++i) want[i] = 0.5 + static_cast<double>(i);
    const std::string w(reinterpret_cast<const char *>(want.data()), n * sizeof(double));
    same = k == w && p == w;
    // rmdir removes only an empty directory, so both files go first.
    std::remove(fk.c_str());
    std::remove(fp.c_str());
    rmdir(dir);
  }
  rep.check(bad == 0, "every write answers 0");
  // Stays true on the other ranks; finish gathers failures from all of them, so rank 0's verdict
  // is enough.
  rep.check(same, "both files hold the array's elements in order");
  // The amount is in megabytes: 1000000 doubles give 8.
  rep.line({bench::fmt("%d processes, %ld doubles, binary, %ld repeats", nprocs, n, reps),
            "KOV_write_array", t_kov, "MPI_Gatherv + fwrite", t_peer, "MB/s", n * 8e-6});
  KOV_free(&a);
  const int status = rep.finish();
  KOV_exit();
  return status;
}
