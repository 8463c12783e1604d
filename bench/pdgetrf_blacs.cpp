// ScaLAPACK's LU factorisation (pdgetrf_) of a 4000 x 4000 double matrix,
// block 64, on a 2 x 2 grid. The same driver is built twice: linked to
// libkov, whose grid layer then serves every BLACS call of ScaLAPACK, and
// linked to ScaLAPACK alone, which carries its own BLACS. The target
// run_pdgetrf_blacs runs the two alternately and prints their ratio.
//
// usage: mpiexec -n 4 pdgetrf_blacs_{kov,ref} [n] [repetitions]
// prints: pdgetrf_blacs <label> <seconds of the fastest repetition> ...
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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
}

namespace {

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
  int n = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  int me, np;
  Cblacs_pinfo(&me, &np);
  if (np != 4 || n <= 0 || reps <= 0) {
    if (me == 0) std::fprintf(stderr, "usage: mpiexec -n 4 %s [n] [repetitions]\n", argv[0]);
    MPI_Finalize();
    return 2;
  }
  int ctxt, nprow, npcol, myrow, mycol;
  Cblacs_get(-1, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", 2, 2);
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  int nb = 64, zero = 0, one = 1, info = 0;
  int mloc = numroc_(&n, &nb, &myrow, &zero, &nprow);
  int nloc = numroc_(&n, &nb, &mycol, &zero, &npcol);
  int lld = std::max(1, mloc);
  int desc[9];
  descinit_(desc, &n, &n, &nb, &nb, &zero, &zero, &ctxt, &lld, &info);
  std::vector<double> a(static_cast<size_t>(lld) * nloc);
  std::vector<int> ipiv(mloc + nb);
  double best = 1e30, checksum = 0;
  int bad = 0;
  for (int rep = 0; rep < reps; ++rep) {
    for (int lj = 0; lj < nloc; ++lj) {
      const int gj = ((lj / nb) * npcol + mycol) * nb + lj % nb;
      for (int li = 0; li < mloc; ++li) {
        const int gi = ((li / nb) * nprow + myrow) * nb + li % nb;
        a[li + static_cast<size_t>(lj) * lld] = value(gi, gj);
      }
    }
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    pdgetrf_(&n, &n, a.data(), &one, &one, desc, ipiv.data(), &info);
    double t = MPI_Wtime() - t0;
    MPI_Allreduce(MPI_IN_PLACE, &t, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
    best = std::min(best, t);
    bad |= info != 0;
  }
  // The sum of the local pivot indices: the same factorisation gives the same.
  for (int k = 0; k < mloc; ++k) checksum += ipiv[k];
  MPI_Allreduce(MPI_IN_PLACE, &checksum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &bad, 1, MPI_INT, MPI_LOR, MPI_COMM_WORLD);
  if (me == 0)
    std::printf("pdgetrf_blacs %s %.4f n=%d nb=%d grid=2x2 pivots=%.0f%s\n", PDGETRF_BLACS_LABEL,
                best, n, nb, checksum, bad ? " FAILED" : "");
  Cblacs_gridexit(ctxt);
  Cblacs_exit(1);
  MPI_Finalize();
  return bad;
}
