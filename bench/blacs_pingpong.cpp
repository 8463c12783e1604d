// Point-to-point through the grid layer against plain MPI between
// processes 0 and 1: the latency of 8-byte messages (Cdgesd2d/Cdgerv2d
// against MPI_Send/MPI_Recv) and the bandwidth of large ones (8 MiB by
// default). Times are one-way: half a round trip; the grid layer's trips
// and MPI's alternate in rounds, and each side's time is its median over
// the rounds. After the timed trips,
// one more trip of each kind carries a pattern that names its sender, and
// the receiver checks every element.
//
// usage: mpiexec -n 2 blacs_pingpong [round trips] [bandwidth repetitions] [bytes]
#include <mpi.h>

#include <algorithm>
#include <vector>

#include "bench_median.h"
#include "bench_report.h"
#include "bench_timing.h"
#include "vrenk_blacs.h"

namespace {

// Seconds per round trip, the maximum over the processes: warm-up, then
// reps trips.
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
  for (long i = 0; i < reps / 10 + 1; ++i) trip();
  MPI_Barrier(MPI_COMM_WORLD);
  const double t0 = MPI_Wtime();
  for (long i = 0; i < reps; ++i) trip();
  return bench::max_over_ranks((MPI_Wtime() - t0) / reps);
}

double pattern(int sender, long k) { return sender + 2.0 * k; }

// Rounds in which the two kinds of trip alternate (which goes first
// alternates too), so that both meet the same machine; each kind's time is
// its median over the rounds.
constexpr int kRounds = 10;

struct Pair {
  double first = 0, second = 0;
};

template <class A, class B>
Pair interleaved(long reps, A &&a, B &&b) {
  std::vector<double> ta, tb;
  const long per = std::max(1L, reps / kRounds);
  for (int r = 0; r < kRounds; ++r) {
    if (r % 2 == 0) {
      ta.push_back(a(per));
      tb.push_back(b(per));
    } else {
      tb.push_back(b(per));
      ta.push_back(a(per));
    }
  }
  return {bench::median(ta), bench::median(tb)};
}

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 2 blacs_pingpong [round trips] [bandwidth repetitions] [bytes]");
  const long reps = args.get(1, 20000, 1);
  const long bwreps = args.get(2, 50, 1);
  const long bytes = args.get(3, 8 << 20, 8, 1L << 30);
  int me, np;
  Cblacs_pinfo(&me, &np);  // starts MPI and the library
  if (!args.ok(me, np >= 2)) {
    Cblacs_exit(0);
    return 2;
  }
  bench::Report rep("blacs_pingpong");
  int ctxt;
  Cblacs_get(0, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", 1, np);
  MPI_Comm comm;
  MPI_Comm_dup(MPI_COMM_WORLD, &comm);
  const int other = 1 - me;

  std::vector<double> small(1), big(bytes / sizeof(double));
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
    const Pair lat = interleaved(
        reps, [&](long n) { return round_trip(me, n, [&] { bsend(small); }, [&] { brecv(small); }); },
        [&](long n) { return round_trip(me, n, [&] { msend(small); }, [&] { mrecv(small); }); });
    const Pair bw = interleaved(
        bwreps, [&](long n) { return round_trip(me, n, [&] { bsend(big); }, [&] { brecv(big); }); },
        [&](long n) { return round_trip(me, n, [&] { msend(big); }, [&] { mrecv(big); }); });
    blacs_lat = lat.first;
    mpi_lat = lat.second;
    blacs_bw = bw.first;
    mpi_bw = bw.second;

    // One checked trip of each kind: the sender writes its pattern, the
    // receiver clears its buffer first.
    auto checked = [&](std::vector<double> &v, auto &&send, auto &&recv, bool spoil, const char *what) {
      for (int turn = 0; turn < 2; ++turn) {
        if (turn == me) {
          for (size_t k = 0; k < v.size(); ++k) v[k] = pattern(me, static_cast<long>(k));
          send(v);
        } else {
          std::fill(v.begin(), v.end(), -1.0);
          recv(v);
          if (spoil) v.back() += 1;
          long bad = 0;
          for (size_t k = 0; k < v.size(); ++k) bad += v[k] != pattern(other, static_cast<long>(k));
          rep.check(bad == 0, what);
        }
      }
    };
    checked(small, bsend, brecv, false, "Cdgerv2d receives the 8 bytes sent");
    checked(small, msend, mrecv, false, "MPI_Recv receives the 8 bytes sent");
    checked(big, bsend, brecv, rep.corrupt(), "Cdgerv2d receives every byte of the large message");
    checked(big, msend, mrecv, false, "MPI_Recv receives every byte of the large message");
  } else {
    double t = 0;
    for (int i = 0; i < 4 * kRounds; ++i) {
      MPI_Barrier(MPI_COMM_WORLD);
      MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    }
  }
  const double sent = 8.0 * big.size();
  rep.line({bench::fmt("processes 0 and 1 of %d, 8-byte messages, %ld round trips, one-way time", np, reps),
            "Cdgesd2d/Cdgerv2d", blacs_lat / 2, "MPI_Send/MPI_Recv", mpi_lat / 2, "MB/s (8 bytes)", 8e-6});
  rep.line({bench::fmt("processes 0 and 1 of %d, %.0f-byte messages, %ld round trips, one-way time", np, sent, bwreps),
            "Cdgesd2d/Cdgerv2d", blacs_bw / 2, "MPI_Send/MPI_Recv", mpi_bw / 2, "MB/s (bytes of one message)",
            sent * 1e-6});
  const int status = rep.finish();
  MPI_Comm_free(&comm);
  Cblacs_gridexit(ctxt);
  Cblacs_exit(0);
  return status;
}
