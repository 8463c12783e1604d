// ScaLAPACK's norm estimator PDLACON on the library's grid layer, driven
// through its reverse communication the way PDGECON and PDGERFS drive it,
// with the estimate argument left holding a different stale value on each
// process before the first call (as an uninitialised local of the caller
// does). Every step must ask every process for the same product, and every
// process must end with the same estimate, at most the matrix's 1-norm. The
// program carries the mend of scalapack_lacon_mend.cpp, which the testers'
// run preloads as well.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include "vrenk_blacs.h"

extern "C" {
void descinit_(int *desc, int *m, int *n, int *mb, int *nb, int *irsrc, int *icsrc, int *ictxt,
               int *lld, int *info);
int numroc_(int *n, int *nb, int *iproc, int *isrcproc, int *nprocs);
void pdlacon_(int *n, double *v, int *iv, int *jv, int *descv, double *x, int *ix, int *jx,
              int *descx, int *isgn, double *est, int *kase);
void pdgemv_(const char *trans, int *m, int *n, double *alpha, double *a, int *ia, int *ja,
             int *desca, double *x, int *ix, int *jx, int *descx, int *incx, double *beta,
             double *y, int *iy, int *jy, int *descy, int *incy, size_t);
void pdcopy_(int *n, double *x, int *ix, int *jx, int *descx, int *incx, double *y, int *iy,
             int *jy, int *descy, int *incy);
}

namespace {

int world(int *rank = nullptr) {
  int n, r;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  if (rank) *rank = r;
  return n;
}

// The diagonal of the test matrix: alternating signs, one entry standing
// out, so that the estimator's iterations change sign vectors.
double diag(int i, int n) { return i == n / 2 ? 20.0 : (i % 2 ? -1.0 : 1.0) * (1 + i % 5); }

struct Case {
  const char *name;
  int nprow;  // 0: every process in one column; -1: in one row
  int n, nb;
  // The stale estimate of the process of a world rank.
  double (*stale)(int rank);
};

const Case kCases[] = {
    {"one column, huge on odd ranks", 0, 31, 4, [](int r) { return r % 2 ? 1e300 : 0.0; }},
    {"one column, huge everywhere", 0, 31, 4, [](int) { return 1e300; }},
    {"one row, huge on even ranks", -1, 31, 4, [](int r) { return r % 2 ? 0.0 : 1e300; }},
    {"two rows, huge on the second", 2, 31, 2, [](int r) { return r >= 2 ? 1e300 : 0.0; }},
    {"two rows, NaN and huge", 2, 13, 5, [](int r) { return r % 3 ? NAN : 1e300; }},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

void run_case(const Case &c) {
  int rank;
  const int np = world(&rank);
  int nprow = c.nprow == 0 ? np : c.nprow == -1 ? 1 : c.nprow;
  if (np % nprow != 0) GTEST_SKIP() << "no such grid at " << np << " processes";
  int npcol = np / nprow;
  int ctxt;
  Cblacs_get(-1, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", nprow, npcol);
  int myrow, mycol;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);

  int n = c.n, nb = c.nb, one = 1, zero = 0, info;
  const int mloc = numroc_(&n, &nb, &myrow, &zero, &nprow);
  const int nloc = numroc_(&n, &nb, &mycol, &zero, &npcol);
  int lld = std::max(1, mloc);
  int desca[9], descx[9];
  descinit_(desca, &n, &n, &nb, &nb, &zero, &zero, &ctxt, &lld, &info);
  ASSERT_EQ(info, 0);
  descinit_(descx, &n, &one, &nb, &nb, &zero, &zero, &ctxt, &lld, &info);
  ASSERT_EQ(info, 0);
  std::vector<double> a(static_cast<size_t>(lld) * std::max(1, nloc), 0.0);
  for (int lj = 0; lj < nloc; ++lj)
    for (int li = 0; li < mloc; ++li) {
      const int gi = ((li / nb) * nprow + myrow) * nb + li % nb;
      const int gj = ((lj / nb) * npcol + mycol) * nb + lj % nb;
      if (gi == gj) a[li + static_cast<size_t>(lj) * lld] = diag(gi, n);
    }
  std::vector<double> x(lld, 0.0), v(lld, 0.0), y(lld, 0.0);
  std::vector<int> isgn(lld, 0);

  double est = c.stale(rank), alpha = 1, beta = 0;
  int kase = 0, steps = 0;
  do {
    pdlacon_(&n, v.data(), &one, &one, descx, x.data(), &one, &one, descx, isgn.data(), &est,
             &kase);
    // Only the vector's column runs the estimator; it tells its rows.
    if (mycol == 0)
      Cigebs2d(ctxt, "Rowwise", " ", 1, 1, &kase, 1);
    else
      Cigebr2d(ctxt, "Rowwise", " ", 1, 1, &kase, 1, myrow, 0);
    int lo = kase, hi = kase;
    MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    ASSERT_EQ(lo, hi) << "step " << steps << ": the processes ask for different products";
    if (kase != 0) {
      pdgemv_(kase == 1 ? "N" : "T", &n, &n, &alpha, a.data(), &one, &one, desca, x.data(), &one,
              &one, descx, &one, &beta, y.data(), &one, &one, descx, &one, 1);
      pdcopy_(&n, y.data(), &one, &one, descx, &one, x.data(), &one, &one, descx, &one);
    }
    ASSERT_LT(++steps, 20) << "the estimation does not end";
  } while (kase != 0);

  if (mycol == 0)
    Cdgebs2d(ctxt, "Rowwise", " ", 1, 1, &est, 1);
  else
    Cdgebr2d(ctxt, "Rowwise", " ", 1, 1, &est, 1, myrow, 0);
  double lo = est, hi = est;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_DOUBLE, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  EXPECT_EQ(lo, hi) << "the processes end with different estimates";
  // An estimate is the norm of A applied to a vector of norm 1: positive
  // and at most the 1-norm of A, the largest diagonal magnitude.
  double norm1 = 0;
  for (int i = 0; i < n; ++i) norm1 = std::max(norm1, std::fabs(diag(i, n)));
  EXPECT_GT(est, 0.0);
  EXPECT_LE(est, norm1);
  Cblacs_gridexit(ctxt);
}

class Lacon : public ::testing::TestWithParam<Case> {};

TEST_P(Lacon, EveryProcessTakesTheSameSteps) {
  // Twice: the estimator keeps its state between calls.
  run_case(GetParam());
  run_case(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Cases, Lacon, ::testing::ValuesIn(kCases));

}  // namespace
