// ScaLAPACK's LU factorisation (pdgetrf_) of an n x n double matrix, block
// 64, on a 2 x 2 grid. The same driver is built twice: linked to libkov,
// whose grid layer then serves every BLACS call of ScaLAPACK, and linked to
// ScaLAPACK alone, which carries its own BLACS. The two cannot share one
// process, so run_pdgetrf_blacs.sh runs them alternately and prints their
// ratio. Each run checks its factorisation by solving A x = A 1 with
// pdgetrs_ and comparing x with 1.
//
// usage: mpiexec -n 4 pdgetrf_blacs_{kov,ref} [n] [repetitions]
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bench_report.h"

#ifndef PDGETRF_BLACS_LABEL
#define PDGETRF_BLACS_LABEL "unnamed"
#endif

extern "C" {
void Cblacs_pinfo(int *mypnum, int *nprocs);
void Cblacs_get(int ConTxt, int what, int *val);
void Cblacs_gridinit(int *ConTxt, const char *order, int nprow, int npcol);
void Cblacs_gridinfo(int ConTxt, int *nprow, int *npcol, int *myrow, int *mycol);
void Cblacs_gridexit(int ConTxt);
void Cblacs_exit(int NotDone);
void descinit_(int *desc, int *m, int *n, int *mb, int *nb, int *irsrc, int *icsrc, int *ictxt,
               int *lld, int *info);
int numroc_(int *n, int *nb, int *iproc, int *isrcproc, int *nprocs);
void pdgetrf_(int *m, int *n, double *a, int *ia, int *ja, int *desca, int *ipiv, int *info);
void pdgetrs_(const char *trans, int *n, int *nrhs, double *a, int *ia, int *ja, int *desca, int *ipiv,
              double *b, int *ib, int *jb, int *descb, int *info);
}

namespace {

// Element (i, j) of the matrix: pseudo-random in [-0.5, 0.5).
double value(int i, int j) {
  uint64_t x = static_cast<uint64_t>(i) * 0x9e3779b97f4a7c15ULL ^ (static_cast<uint64_t>(j) + 0x632be59bd9b4e019ULL) * 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 29;
  x *= 0x94d049bb133111ebULL;
  x ^= x >> 32;
  return static_cast<double>(x >> 11) / 9007199254740992.0 - 0.5;
}

}  // namespace

int main(int argc, char **argv) {
  MPI_Init(&argc, &argv);
  bench::Args args(argc, argv, "usage: mpiexec -n 4 pdgetrf_blacs_{kov,ref} [n] [repetitions]");
  int n = static_cast<int>(args.get(1, 4000, 1, 100000));
  const int reps = static_cast<int>(args.get(2, 3, 1, 1000));
  int me, np;
  Cblacs_pinfo(&me, &np);
  if (!args.ok(me, np == 4)) {
    MPI_Finalize();
    return 2;
  }
  bench::Report rep("pdgetrf_blacs");
  int ctxt, nprow, npcol, myrow, mycol;
  Cblacs_get(-1, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", 2, 2);
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  int nb = 64, zero = 0, one = 1, info = 0;
  int mloc = numroc_(&n, &nb, &myrow, &zero, &nprow);
  int nloc = numroc_(&n, &nb, &mycol, &zero, &npcol);
  int bloc = numroc_(&one, &nb, &mycol, &zero, &npcol);
  int lld = std::max(1, mloc);
  int desc[9], descb[9];
  descinit_(desc, &n, &n, &nb, &nb, &zero, &zero, &ctxt, &lld, &info);
  descinit_(descb, &n, &one, &nb, &nb, &zero, &zero, &ctxt, &lld, &info);
  std::vector<double> a(static_cast<size_t>(lld) * nloc), b(static_cast<size_t>(lld) * bloc);
  std::vector<int> ipiv(mloc + nb);
  auto grow = [&](int li) { return ((li / nb) * nprow + myrow) * nb + li % nb; };
  auto gcol = [&](int lj) { return ((lj / nb) * npcol + mycol) * nb + lj % nb; };

  // One warm-up factorisation, then the timed ones, each of a fresh matrix.
  double best = 1e30;
  for (int r = 0; r <= reps; ++r) {
    for (int lj = 0; lj < nloc; ++lj)
      for (int li = 0; li < mloc; ++li) a[li + static_cast<size_t>(lj) * lld] = value(grow(li), gcol(lj));
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    pdgetrf_(&n, &n, a.data(), &one, &one, desc, ipiv.data(), &info);
    double t = MPI_Wtime() - t0;
    MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    if (r > 0) best = std::min(best, t);
    rep.check(info == 0, "pdgetrf_ info is 0");
  }

  // Right-hand side A 1, so that the solution is 1.
  if (bloc > 0)
    for (int li = 0; li < mloc; ++li) {
      double s = 0;
      for (int j = 0; j < n; ++j) s += value(grow(li), j);
      b[li] = s;
    }
  if (rep.corrupt() && mloc > 0 && nloc > 0) a[0] += 1;
  pdgetrs_("N", &n, &one, a.data(), &one, &one, desc, ipiv.data(), b.data(), &one, &one, descb, &info);
  rep.check(info == 0, "pdgetrs_ info is 0");
  double err = 0;
  if (bloc > 0)
    for (int li = 0; li < mloc; ++li) err = std::max(err, std::fabs(b[li] - 1));
  MPI_Allreduce(MPI_IN_PLACE, &err, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  rep.check(err < 1e-6, "the factors solve A x = A 1 to 1e-6");

  rep.line({bench::fmt("%dx%d double, block %d, 2x2 grid, best of %d", n, n, nb, reps), PDGETRF_BLACS_LABEL,
            best, nullptr, 0, "GFLOP/s (2n^3/3 flops)", 2.0 * n * n * n / 3 / 1e9});
  const int status = rep.finish();
  Cblacs_gridexit(ctxt);
  Cblacs_exit(1);
  MPI_Finalize();
  return status;
}
