// Point-to-point through the grid layer against plain MPI between
// processes 0 and 1: the round-trip latency of 8-byte messages
// (Cdgesd2d/Cdgerv2d against MPI_Send/MPI_Recv) and the bandwidth of 8 MiB
// messages.
//
// usage: mpiexec -n 2 blacs_pingpong [round trips] [bandwidth repetitions]
#include <mpi.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "vrenk_blacs.h"

namespace {

struct Link {
  int ctxt, me;
};

// Seconds per round trip of n doubles, the maximum over the two processes.
template <class Send, class Recv>
double round_trip(int me, long reps, Send &&send, Recv &&recv) {
  auto trip = [&] {
    if (me == 0) {
      send();
      recv();
    } else {
      recv();
      send();
    }
  };
  for (long i = 0; i < reps / 10 + 1; ++i) trip();  // warm-up
  MPI_Barrier(MPI_COMM_WORLD);
  double t0 = MPI_Wtime();
  for (long i = 0; i < reps; ++i) trip();
  double t = (MPI_Wtime() - t0) / reps;
  MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return t;
}

bool check(const std::vector<double> &v, double expect) {
  for (double x : v)
    if (x != expect) return false;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  long reps = argc > 1 ? std::atol(argv[1]) : 20000;
  long bwreps = argc > 2 ? std::atol(argv[2]) : 50;
  int me, np;
  Cblacs_pinfo(&me, &np);  // starts MPI and the library
  if (np < 2 || reps <= 0 || bwreps <= 0) {
    if (me == 0) std::fprintf(stderr, "usage: mpiexec -n 2 %s [round trips] [bandwidth repetitions]\n", argv[0]);
    Cblacs_exit(0);
    return 2;
  }
  int ctxt;
  Cblacs_get(0, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", 1, np);
  MPI_Comm comm;
  MPI_Comm_dup(MPI_COMM_WORLD, &comm);
  const int other = 1 - me;
  bool ok = true;

  std::vector<double> small(1, me), big((8 << 20) / sizeof(double), me);
  const int nbig = static_cast<int>(big.size());
  double blacs_lat = 0, mpi_lat = 0, blacs_bw = 0, mpi_bw = 0;
  if (me < 2) {
    auto bsend = [&](std::vector<double> &v) {
      Cdgesd2d(ctxt, static_cast<int>(v.size()), 1, v.data(), static_cast<int>(v.size()), 0, other);
    };
    auto brecv = [&](std::vector<double> &v) {
      Cdgerv2d(ctxt, static_cast<int>(v.size()), 1, v.data(), static_cast<int>(v.size()), 0, other);
    };
    auto msend = [&](std::vector<double> &v) {
      MPI_Send(v.data(), static_cast<int>(v.size()), MPI_DOUBLE, other, 7, comm);
    };
    auto mrecv = [&](std::vector<double> &v) {
      MPI_Recv(v.data(), static_cast<int>(v.size()), MPI_DOUBLE, other, 7, comm, MPI_STATUS_IGNORE);
    };
    // Both sides send their own rank; what arrives must be the partner's.
    auto reset = [&](std::vector<double> &v) { std::fill(v.begin(), v.end(), me); };
    blacs_lat = round_trip(me, reps, [&] { reset(small); bsend(small); }, [&] { brecv(small); ok &= check(small, other); });
    mpi_lat = round_trip(me, reps, [&] { reset(small); msend(small); }, [&] { mrecv(small); ok &= check(small, other); });
    blacs_bw = round_trip(me, bwreps, [&] { reset(big); bsend(big); }, [&] { brecv(big); ok &= big[nbig - 1] == other; });
    mpi_bw = round_trip(me, bwreps, [&] { reset(big); msend(big); }, [&] { mrecv(big); ok &= big[nbig - 1] == other; });
  } else {
    double t = 0;
    for (int i = 0; i < 4; ++i) {
      MPI_Barrier(MPI_COMM_WORLD);
      MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    }
  }
  int all_ok = ok;
  MPI_Allreduce(MPI_IN_PLACE, &all_ok, 1, MPI_INT, MPI_LAND, MPI_COMM_WORLD);
  if (me == 0) {
    if (!all_ok) {
      std::printf("blacs_pingpong: wrong data received\n");
    } else {
      const double bytes = 8.0 * nbig;
      std::printf("blacs_pingpong: processes 0 and 1 of %d, %ld round trips of 8 bytes, %ld of %.0f MiB\n",
                  np, reps, bwreps, bytes / (1 << 20));
      std::printf("  8-byte one-way latency: grid layer %7.3f us, MPI %7.3f us, overhead %.3f us, ratio %.2f\n",
                  blacs_lat / 2 * 1e6, mpi_lat / 2 * 1e6, (blacs_lat - mpi_lat) / 2 * 1e6, blacs_lat / mpi_lat);
      std::printf("  8 MiB bandwidth (2 x bytes / round trip): grid layer %8.1f MB/s, MPI %8.1f MB/s, %.1f %% of MPI\n",
                  2 * bytes / blacs_bw / 1e6, 2 * bytes / mpi_bw / 1e6, 100.0 * mpi_bw / blacs_bw);
    }
  }
  MPI_Comm_free(&comm);
  Cblacs_gridexit(ctxt);
  Cblacs_exit(0);
  return all_ok ? 0 : 1;
}
