// The LU's distributed multiply on the trailing update of the first LU
// step: sub(C) := sub(C) - L21 U12 for an N x N matrix in blocks of NB on a
// 2 x 2 grid, K = NB, the factored panel handed over in the caller's work
// array as the LU does (vrenk_pdgemm_), against ScaLAPACK's pdgemm_, which
// broadcasts the panel itself. Then the local product alone: the same
// multiply on a 1 x 1 grid of process 0 with the local extents of the 2 x 2
// case, against one BLAS dgemm_ call on the same data. Repetitions
// alternate between the two sides after a warm-up; each side's time is
// the median over repetitions of the slowest process. The results are
// checked against the peer's before any time is printed.
//
// usage: mpiexec -n 4 lu_gemm [N] [block size] [repetitions]
//        (run with OPENBLAS_NUM_THREADS=1)
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "bench_report.h"
#include "bench_median.h"
#include "bench_timing.h"
#include "vrenk_blacs.h"
#include "vrenk_lu_kernels.h"

extern "C" {
void pdgemm_(const char *, const char *, int *, int *, int *, double *, double *, int *, int *,
             int *, double *, int *, int *, int *, double *, double *, int *, int *, int *);
int numroc_(int *, int *, int *, int *, int *);
void dgemm_(const char *, const char *, const int *, const int *, const int *, const double *,
            const double *, const int *, const double *, const int *, const double *, double *,
            const int *, size_t, size_t);
}

namespace {

using bench::timed;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Relative Frobenius distance of two local arrays, over all processes.
double distance(const std::vector<double> &x, const std::vector<double> &y) {
  double s[2] = {0, 0};
  for (size_t i = 0; i < x.size(); ++i) s[0] += (x[i] - y[i]) * (x[i] - y[i]), s[1] += y[i] * y[i];
  MPI_Allreduce(MPI_IN_PLACE, s, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return std::sqrt(s[0] / std::max(s[1], 1e-300));
}

// One process's part of an n x n matrix in nb blocks on a grid.
struct Part {
  int rows, cols, desc[9];
  std::vector<double> v;
  Part(int ctxt, int n, int nb, int myrow, int mycol, int nprow, int npcol, unsigned seed) {
    int zero = 0;
    rows = numroc_(&n, &nb, &myrow, &zero, &nprow);
    cols = numroc_(&n, &nb, &mycol, &zero, &npcol);
    int d[9] = {1, ctxt, n, n, nb, nb, 0, 0, std::max(1, rows)};
    std::copy(d, d + 9, desc);
    v.resize(size_t(std::max(1, rows)) * std::max(1, cols));
    std::mt19937 rng(seed + 977u * unsigned(myrow * npcol + mycol));
    std::uniform_real_distribution<double> u(-1, 1);
    for (double &x : v) x = u(rng);
  }
};

}  // namespace

int main(int argc, char **argv) {
  bench::Args args(argc, argv, "usage: mpiexec -n 4 lu_gemm [N] [block size] [repetitions]");
  int n = static_cast<int>(args.get(1, 4000, 2, 1 << 16));
  int nb = static_cast<int>(args.get(2, 64, 1, 4096));
  const int reps = static_cast<int>(args.get(3, 5, 1, 1000));
  int me, np;
  Cblacs_pinfo(&me, &np);  // starts MPI and the library
  if (!args.ok(me, np == 4 && nb < n)) {
    if (me == 0 && np != 4) std::fprintf(stderr, "lu_gemm runs on 4 processes\n");
    Cblacs_exit(0);
    return 2;
  }
  bench::Report rep("lu_gemm");
  int ctxt;
  Cblacs_get(0, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", 2, 2);
  int nprow, npcol, myrow, mycol;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);

  // The first step's trailing update: A = the matrix whose first block
  // column is the panel, B = its first block row, C = the trailing matrix.
  Part a(ctxt, n, nb, myrow, mycol, nprow, npcol, 1), b(ctxt, n, nb, myrow, mycol, nprow, npcol, 2);
  Part c(ctxt, n, nb, myrow, mycol, nprow, npcol, 3);
  int m = n - nb, nn = n - nb, k = nb, one = 1, i2 = nb + 1;
  double alpha = -1, beta = 1;
  // The LU's work array: this process's rows of the panel (the diagonal
  // block and below), woff skipping the diagonal block's rows.
  int ldw = a.rows, woff = myrow == 0 ? std::min(nb, a.rows) : 0;
  // Process column 0 holds the panel and sends it along its row, as the
  // LU does before its triangular solve.
  std::vector<double> work(size_t(std::max(1, ldw)) * k);
  if (mycol == 0) {
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < ldw; ++i) work[size_t(i) + size_t(j) * ldw] = a.v[size_t(i) + size_t(j) * a.desc[8]];
    Cdgebs2d(ctxt, "Row", " ", ldw, k, work.data(), std::max(1, ldw));
  } else {
    Cdgebr2d(ctxt, "Row", " ", ldw, k, work.data(), std::max(1, ldw), myrow, 0);
  }
  std::vector<double> c0 = c.v, c_kov = c.v, c_ref = c.v;
  auto kov_call = [&](std::vector<double> &cc) {
    vrenk_pdgemm_("N", "N", &m, &nn, &k, &alpha, a.v.data(), &i2, &one, a.desc, b.v.data(), &one,
                  &i2, b.desc, &beta, cc.data(), &i2, &i2, c.desc, work.data(), &ldw, &woff, 1, 1);
  };
  auto ref_call = [&](std::vector<double> &cc) {
    pdgemm_("N", "N", &m, &nn, &k, &alpha, a.v.data(), &i2, &one, a.desc, b.v.data(), &one, &i2,
            b.desc, &beta, cc.data(), &i2, &i2, c.desc);
  };
  kov_call(c_kov);
  ref_call(c_ref);
  if (rep.corrupt()) c_kov[0] += 1;
  rep.check(distance(c_kov, c_ref) < 1e-13, "vrenk_pdgemm_ equals pdgemm_");
  std::vector<double> tk, tr;
  for (int r = 0; r < reps + 1; ++r) {
    const double t1 = timed([&] { kov_call(c_kov); });
    const double t2 = timed([&] { ref_call(c_ref); });
    if (r >= 1) tk.push_back(t1), tr.push_back(t2);
  }
  const double flops = 2.0 * m * nn * k;
  rep.line({bench::fmt("trailing update of an N=%d LU step, block %d, K=%d, 2 x 2 grid, median of %d", n, nb, k,
                       reps),
            "vrenk_pdgemm_", median(tk), "pdgemm_", median(tr), "GFlop/s (2 M N K)", flops * 1e-9});

  // The local product: process 0's share of the same update on a grid of
  // its own, against one dgemm_ of the same extents.
  int zero = 0, two = 2;
  int ml = numroc_(&m, &nb, &zero, &zero, &two), nl = ml;
  int solo;
  Cblacs_get(0, 0, &solo);
  Cblacs_gridinit(&solo, "R", 1, 1);
  std::vector<double> t_solo, t_blas;
  bool solo_ok = true;
  if (me == 0) {
    Part sa(solo, ml + nb, nb, 0, 0, 1, 1, 4), sb(solo, nl + nb, nb, 0, 0, 1, 1, 5);
    Part sc(solo, ml + nb, nb, 0, 0, 1, 1, 6);
    int ldws = sa.rows, woffs = nb;
    std::vector<double> ws(size_t(ldws) * k);
    for (int j = 0; j < k; ++j)
      for (int i = 0; i < ldws; ++i) ws[size_t(i) + size_t(j) * ldws] = sa.v[size_t(i) + size_t(j) * sa.desc[8]];
    std::vector<double> ck = sc.v, cb = sc.v;
    const int lda = sa.desc[8], ldb = sb.desc[8], ldc = sc.desc[8];
    auto solo_call = [&] {
      vrenk_pdgemm_("N", "N", &ml, &nl, &k, &alpha, sa.v.data(), &i2, &one, sa.desc, sb.v.data(), &one, &i2,
                    sb.desc, &beta, ck.data(), &i2, &i2, sc.desc, ws.data(), &ldws, &woffs, 1, 1);
    };
    auto blas_call = [&] {
      dgemm_("N", "N", &ml, &nl, &k, &alpha, sa.v.data() + nb, &lda, sb.v.data() + size_t(nb) * ldb, &ldb, &beta,
             cb.data() + nb + size_t(nb) * ldc, &ldc, 1, 1);
    };
    solo_call();
    blas_call();
    double s[2] = {0, 0};
    for (size_t i = 0; i < ck.size(); ++i) s[0] += (ck[i] - cb[i]) * (ck[i] - cb[i]), s[1] += cb[i] * cb[i];
    solo_ok = std::sqrt(s[0] / s[1]) < 1e-13 && !rep.corrupt();
    for (int r = 0; r < reps + 1; ++r) {
      double t0 = MPI_Wtime();
      solo_call();
      double t1 = MPI_Wtime();
      blas_call();
      double t2 = MPI_Wtime();
      if (r >= 1) t_solo.push_back(t1 - t0), t_blas.push_back(t2 - t1);
    }
  }
  rep.check(solo_ok, "vrenk_pdgemm_ on one process equals dgemm_");
  double ts = me == 0 ? median(t_solo) : 0, tb = me == 0 ? median(t_blas) : 0;
  MPI_Bcast(&ts, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  MPI_Bcast(&tb, 1, MPI_DOUBLE, 0, MPI_COMM_WORLD);
  rep.line({bench::fmt("local product of that update, %d x %d x %d on process 0, 1 x 1 grid, median of %d", ml, nl,
                       k, reps),
            "vrenk_pdgemm_", ts, "dgemm_", tb, "GFlop/s (2 M N K)", 2.0 * ml * nl * k * 1e-9});
  const int status = rep.finish();
  if (solo >= 0 && me == 0) Cblacs_gridexit(solo);
  Cblacs_gridexit(ctxt);
  Cblacs_exit(0);
  return status;
}
