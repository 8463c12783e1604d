// The peers the mover benchmarks time against, on the same data in the
// same run: ScaLAPACK's Cpdgemr2d between the arrays' own descriptors, and
// one MPI_Alltoallv of already packed buffers moving the same bytes.
#pragma once

#include <mpi.h>

#include <utility>
#include <vector>

#include <kov.h>
#include "bench_median.h"

extern "C" void Cpdgemr2d(int m, int n, double *a, int ia, int ja, int *desca, double *b, int ib,
                          int jb, int *descb, int ictxt);
extern "C" void Cblacs_get(int ctxt, int what, int *val);
extern "C" void Cblacs_gridinit(int *ctxt, const char *order, int nprow, int npcol);
extern "C" void Cblacs_gridexit(int ctxt);

namespace bench {

// Median time of Cpdgemr2d copying the n x n double array src into dst,
// on a 1 x P grid of every process.
inline double time_cpdgemr2d(int reps, KOV_array_t src, KOV_array_t dst, int n) {
  int np, dsrc[9], ddst[9], type, all;
  void *vsrc, *vdst;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  KOV_to_ScaLAPACK_desc(src, dsrc, &type, &vsrc);
  KOV_to_ScaLAPACK_desc(dst, ddst, &type, &vdst);
  Cblacs_get(0, 0, &all);
  Cblacs_gridinit(&all, "R", 1, np);
  const double t = median_of(reps, [&] {
    Cpdgemr2d(n, n, static_cast<double *>(vsrc), 1, 1, dsrc, static_cast<double *>(vdst), 1, 1,
              ddst, all);
  });
  Cblacs_gridexit(all);
  return t;
}

// One MPI_Alltoallv of packed doubles, count[p] of them to process p.
struct PackedAlltoallv {
  std::vector<int> scount, rcount, sdisp, rdisp;
  std::vector<double> sbuf, rbuf;

  explicit PackedAlltoallv(std::vector<int> count) : scount(std::move(count)) {
    const int np = static_cast<int>(scount.size());
    rcount.resize(np);
    sdisp.resize(np);
    rdisp.resize(np);
    MPI_Alltoall(scount.data(), 1, MPI_INT, rcount.data(), 1, MPI_INT, MPI_COMM_WORLD);
    long stotal = 0, rtotal = 0;
    for (int p = 0; p < np; ++p) {
      sdisp[p] = static_cast<int>(stotal);
      rdisp[p] = static_cast<int>(rtotal);
      stotal += scount[p];
      rtotal += rcount[p];
    }
    sbuf.assign(stotal, 1.0);
    rbuf.resize(rtotal);
  }

  // Elements this process sends to other processes.
  long moved(int me) const { return static_cast<long>(sbuf.size()) - scount[me]; }

  void run() {
    MPI_Alltoallv(sbuf.data(), scount.data(), sdisp.data(), MPI_DOUBLE, rbuf.data(), rcount.data(),
                  rdisp.data(), MPI_DOUBLE, MPI_COMM_WORLD);
  }
  double time(int reps) {
    return median_of(reps, [&] { run(); });
  }
};

}  // namespace bench
