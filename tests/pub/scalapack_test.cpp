// Debian's ScaLAPACK running on the library's grid layer: every BLACS name
// the program and ScaLAPACK call resolves to libkov, and the solvers,
// factorisations, eigen and singular value routines and the redistribution
// give small residuals, checked with serial loops and LAPACK on matrices
// gathered to every process with plain MPI.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <kov/kov-c.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "vrenk_blacs.h"

using zcomplex = std::complex<double>;

extern "C" {
// The Fortran routines are declared by hand: every argument goes by address, and each character
// argument adds a hidden length, the size_t at the end. The PBLAS routine pdgemm_ is written in C
// and takes no such lengths.
void descinit_(int *desc, int *m, int *n, int *mb, int *nb, int *irsrc, int *icsrc, int *ictxt,
               int *lld, int *info);
int numroc_(int *n, int *nb, int *iproc, int *isrcproc, int *nprocs);
void pdgesv_(int *n, int *nrhs, double *a, int *ia, int *ja, int *desca, int *ipiv, double *b,
             int *ib, int *jb, int *descb, int *info);
void pzgesv_(int *n, int *nrhs, zcomplex *a, int *ia, int *ja, int *desca, int *ipiv, zcomplex *b,
             int *ib, int *jb, int *descb, int *info);
void pdposv_(const char *uplo, int *n, int *nrhs, double *a, int *ia, int *ja, int *desca,
             double *b, int *ib, int *jb, int *descb, int *info, size_t);
void pdgemm_(const char *ta, const char *tb, int *m, int *n, int *k, double *alpha, double *a,
             int *ia, int *ja, int *desca, double *b, int *ib, int *jb, int *descb, double *beta,
             double *c, int *ic, int *jc, int *descc);
void pdgeqrf_(int *m, int *n, double *a, int *ia, int *ja, int *desca, double *tau, double *work,
              int *lwork, int *info);
void pdsyevd_(const char *jobz, const char *uplo, int *n, double *a, int *ia, int *ja, int *desca,
              double *w, double *z, int *iz, int *jz, int *descz, double *work, int *lwork,
              int *iwork, int *liwork, int *info, size_t, size_t);
void pdsyevx_(const char *jobz, const char *range, const char *uplo, int *n, double *a, int *ia,
              int *ja, int *desca, double *vl, double *vu, int *il, int *iu, double *abstol,
              int *m, int *nz, double *w, double *orfac, double *z, int *iz, int *jz, int *descz,
              double *work, int *lwork, int *iwork, int *liwork, int *ifail, int *iclustr,
              double *gap, int *info, size_t, size_t, size_t);
void pdgesvd_(const char *jobu, const char *jobvt, int *m, int *n, double *a, int *ia, int *ja,
              int *desca, double *s, double *u, int *iu, int *ju, int *descu, double *vt,
              int *ivt, int *jvt, int *descvt, double *work, int *lwork, int *info, size_t,
              size_t);
// This one is a C interface, so sizes and indices go by value. The last argument is a context that
// must cover the processes of both grids.
void Cpdgemr2d(int m, int n, double *A, int ia, int ja, int *desca, double *B, int ib, int jb,
               int *descb, int gcontext);
// Serial LAPACK, run by each process on its gathered copy, supplies the reference eigenvalues and
// singular values.
void dsyev_(const char *jobz, const char *uplo, int *n, double *a, int *lda, double *w,
            double *work, int *lwork, int *info, size_t, size_t);
void dgesvd_(const char *jobu, const char *jobvt, int *m, int *n, double *a, int *lda, double *s,
             double *u, int *ldu, double *vt, int *ldvt, double *work, int *lwork, int *info,
             size_t, size_t);
}

namespace {

// The residuals are divided by this and by the problem's size and norms, so a backward stable
// routine gives a value of about 1 or less, and the tests accept anything below 10.
const double kEps = std::numeric_limits<double>::epsilon();

int world_size() {
  int n;
  MPI_Comm_size(MPI_COMM_WORLD, &n);
  return n;
}

// A matrix entry as a pure function of the seed and its global indices. Any process can compute
// any entry without communication, and the matrix does not depend on the grid or the block sizes.
double uniform(uint64_t seed, int i, int j) {
  uint64_t x = seed * 0x9e3779b97f4a7c15ULL + static_cast<uint64_t>(i) * 0xbf58476d1ce4e5b9ULL +
               static_cast<uint64_t>(j) * 0x94d049bb133111ebULL;
  x ^= x >> 31;
  x *= 0xd6e8feb86659fd39ULL;
  x ^= x >> 28;
  // The shift keeps the top 53 bits, which a double holds exactly. Dividing by 2^53 gives [0, 1),
  // then scaling gives [-1, 1): x = 2^63 becomes 0.5 and then 0.
  return static_cast<double>(x >> 11) / 9007199254740992.0 * 2.0 - 1.0;
}

// The coordinates stay -1 on a process that the grid leaves out, and in() relies on that.
struct Grid {
  int ctxt = -1, nprow = -1, npcol = -1, myrow = -1, mycol = -1;
  bool in() const { return myrow >= 0; }
};

// The usual process grids: 1 x 1, 1 x 2, 2 x 2, 2 x 3.
Grid make_grid(int nprow, int npcol) {
  Grid g;
  Cblacs_get(-1, 0, &g.ctxt);
  // Making a grid is collective over the job: every process calls this, including those that get
  // no place in the grid.
  Cblacs_gridinit(&g.ctxt, "R", nprow, npcol);
  // A process left out holds a negative context, which must not be queried; its coordinates keep
  // their -1.
  if (g.ctxt >= 0) Cblacs_gridinfo(g.ctxt, &g.nprow, &g.npcol, &g.myrow, &g.mycol);
  return g;
}

// The most nearly square grid that uses every process: r ends as the largest divisor of np with r
// * r <= np. 6 processes give 2 x 3, 8 give 2 x 4, and 7 give 1 x 7.
Grid job_grid() {
  const int np = world_size();
  int r = 1;
  for (int k = 1; k * k <= np; ++k)
    if (np % k == 0) r = k;
  return make_grid(r, np / r);
}

// A block-cyclic m x n matrix (first block on process (0, 0)) on a grid.
template <class T>
struct Dist {
  // mloc and nloc count the rows and columns stored on this process. They stay 0 outside the grid,
  // so the loops of fill and gather do nothing there.
  int m, n, mb, nb, mloc = 0, nloc = 0, lld = 1;
  int desc[9];
  std::vector<T> a;
  const Grid *g;

  // Only a pointer to the grid is kept, so the Grid must outlive the matrix and stay where it is.
  Dist(const Grid &grid, int m_, int n_, int mb_, int nb_) : m(m_), n(n_), mb(mb_), nb(nb_), g(&grid) {
    int zero = 0;
    if (grid.in()) {
      // numroc_ gives the number of rows this process owns. The casts are there because the
      // Fortran prototypes have no const; the routine only reads these values.
      mloc = numroc_(&m, &mb, const_cast<int *>(&grid.myrow), &zero, const_cast<int *>(&grid.nprow));
      nloc = numroc_(&n, &nb, const_cast<int *>(&grid.mycol), &zero, const_cast<int *>(&grid.npcol));
      // A descriptor needs a leading dimension of at least 1, even on a process that owns no rows.
      lld = std::max(1, mloc);
      int info, ctxt = grid.ctxt;
      descinit_(desc, &m, &n, &mb, &nb, &zero, &zero, &ctxt, &lld, &info);
      EXPECT_EQ(info, 0);
    } else {
      // A process outside the grid takes part with a context of -1.
      desc[0] = 1, desc[1] = -1, desc[2] = m, desc[3] = n, desc[4] = mb, desc[5] = nb;
      desc[6] = desc[7] = 0, desc[8] = 1;
    }
    // At least one element is allocated, so a.data() can be passed on even where nothing is
    // stored.
    a.assign(static_cast<size_t>(lld) * std::max(nloc, 1), T{});
  }
  // Global row of local row li, both from 0: the local block number is spread over the process
  // rows, then the offset in the block is added. With mb 8, two process rows and myrow 1, local
  // row 10 is in local block 1, global block 3, hence row 26.
  int gi(int li) const { return ((li / mb) * g->nprow + g->myrow) * mb + li % mb; }
  int gj(int lj) const { return ((lj / nb) * g->npcol + g->mycol) * nb + lj % nb; }
  template <class F>
  void fill(F f) {
    // f gets global indices, so the same function yields the same matrix on any grid and with any
    // blocks.
    for (int lj = 0; lj < nloc; ++lj)
      for (int li = 0; li < mloc; ++li) a[li + static_cast<size_t>(lj) * lld] = f(gi(li), gj(lj));
  }
  // The whole matrix, column-major, on every process of the job.
  std::vector<T> gather() const {
    // Each entry has a single owner and is zero everywhere else, so the sum over the job
    // reproduces it exactly.
    std::vector<T> full(static_cast<size_t>(m) * n, T{});
    for (int lj = 0; lj < nloc; ++lj)
      for (int li = 0; li < mloc; ++li)
        full[gi(li) + static_cast<size_t>(gj(lj)) * m] = a[li + static_cast<size_t>(lj) * lld];
    // The sum runs over doubles; a complex entry counts as two of them, its real and imaginary
    // parts.
    const int count = static_cast<int>(full.size() * (sizeof(T) / sizeof(double)));
    // Collective over the whole job, not the grid: processes outside the grid must call gather
    // too, and they contribute zeros.
    MPI_Allreduce(MPI_IN_PLACE, full.data(), count, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
    return full;
  }
};

// The largest row sum of magnitudes of a column-major m x n matrix; for complex entries the
// magnitude is the modulus.
template <class T>
double norm_inf(const std::vector<T> &A, int m, int n) {
  double best = 0;
  for (int i = 0; i < m; ++i) {
    double s = 0;
    for (int j = 0; j < n; ++j) s += std::abs(A[i + static_cast<size_t>(j) * m]);
    best = std::max(best, s);
  }
  return best;
}

double norm_f(const std::vector<double> &A) {
  double s = 0;
  for (double x : A) s += x * x;
  return std::sqrt(s);
}

// ||A x - b||_inf / (||A||_inf ||x||_inf n eps) for n x n A and n x nrhs x, b.
template <class T>
double solve_residual(const std::vector<T> &A, const std::vector<T> &x, const std::vector<T> &b,
                      int n, int nrhs) {
  // r starts as b and loses A x column by column. A and b must be the matrices from before the
  // solve, since the solvers overwrite both.
  std::vector<T> r = b;
  for (int k = 0; k < nrhs; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        r[i + k * n] -= A[i + static_cast<size_t>(j) * n] * x[j + k * n];
  return norm_inf(r, n, nrhs) / (norm_inf(A, n, n) * norm_inf(x, n, nrhs) * n * kEps);
}

// The library's BLACS, not ScaLAPACK's, answers every BLACS call.
TEST(Scalapack, BlacsNamesResolveToTheLibrary) {
  // dladdr names the file a symbol was loaded from. KOV_init is known to be the library's, so its
  // file is the one to compare with.
  Dl_info kov{}, other{};
  ASSERT_TRUE(dladdr(reinterpret_cast<void *>(&KOV_init), &kov));
  for (const char *name : {"Cblacs_gridinit", "Cblacs_gridinfo", "Cdgsum2d", "Cdgamx2d",
                           "Cigamn2d", "dgsum2d_", "dgamx2d_", "zgsum2d_", "blacs_gridinfo_",
                           "dgebs2d_", "dgesd2d_", "Cdgerv2d"}) {
    // RTLD_DEFAULT searches in the global load order, so it finds the definition that calls from
    // the program and from ScaLAPACK bind to when several libraries export the name.
    void *p = dlsym(RTLD_DEFAULT, name);
    ASSERT_NE(p, nullptr) << name;
    ASSERT_TRUE(dladdr(p, &other)) << name;
    EXPECT_EQ(std::string(other.dli_fname), std::string(kov.dli_fname)) << name;
  }
  // The counterpart: the solver itself must come from another file, which shows that the tests
  // below run ScaLAPACK's routines over the library's grid layer.
  void *s = dlsym(RTLD_DEFAULT, "pdgesv_");
  ASSERT_TRUE(s && dladdr(s, &other));
  EXPECT_NE(std::string(other.dli_fname), std::string(kov.dli_fname));
}

TEST(Scalapack, Pdgesv) {
  Grid g = job_grid();
  // The order is not a multiple of the block size: 101 is 12 blocks of 8 and one of 5, so the
  // short last block is exercised too.
  int n = 101, nrhs = 3, one = 1;
  Dist<double> A(g, n, n, 8, 8), B(g, n, nrhs, 8, 8);
  auto fa = [](int i, int j) { return uniform(1, i, j); };
  auto fb = [](int i, int j) { return uniform(2, i, j); };
  A.fill(fa), B.fill(fb);
  // Gathered before the call, because pdgesv_ replaces A by its LU factors and B by the solution.
  const std::vector<double> A0 = A.gather(), B0 = B.gather();
  // The pivot array needs the local row count plus one block size.
  std::vector<int> ipiv(A.mloc + 8);
  // Starting at -1 makes the assertion fail if the routine never sets info.
  int info = -1;
  pdgesv_(&n, &nrhs, A.a.data(), &one, &one, A.desc, ipiv.data(), B.a.data(), &one, &one, B.desc,
          &info);
  ASSERT_EQ(info, 0);
  // B now holds the solution, so its gathered copy is x, and B0 is the right-hand side.
  EXPECT_LT(solve_residual(A0, B.gather(), B0, n, nrhs), 10.0);
  Cblacs_gridexit(g.ctxt);
}

TEST(Scalapack, Pzgesv) {
  Grid g = job_grid();
  int n = 75, nrhs = 2, one = 1;
  Dist<zcomplex> A(g, n, n, 6, 6), B(g, n, nrhs, 6, 6);
  // Different seeds keep the real and imaginary parts independent of each other.
  A.fill([](int i, int j) { return zcomplex(uniform(3, i, j), uniform(4, i, j)); });
  B.fill([](int i, int j) { return zcomplex(uniform(5, i, j), uniform(6, i, j)); });
  const std::vector<zcomplex> A0 = A.gather(), B0 = B.gather();
  std::vector<int> ipiv(A.mloc + 6);
  int info = -1;
  pzgesv_(&n, &nrhs, A.a.data(), &one, &one, A.desc, ipiv.data(), B.a.data(), &one, &one, B.desc,
          &info);
  ASSERT_EQ(info, 0);
  EXPECT_LT(solve_residual(A0, B.gather(), B0, n, nrhs), 10.0);
  Cblacs_gridexit(g.ctxt);
}

TEST(Scalapack, Pdposv) {
  Grid g = job_grid();
  int n = 90, nrhs = 2, one = 1;
  Dist<double> A(g, n, n, 8, 8), B(g, n, nrhs, 8, 8);
  // Symmetric and diagonally dominant, so positive definite.
  A.fill([n](int i, int j) {
    // Ordering the indices makes entries (i, j) and (j, i) equal. The diagonal is at least 90 - 1
    // = 89, while the 89 other entries of a row have magnitudes of at most 1 each.
    return uniform(7, std::min(i, j), std::max(i, j)) + (i == j ? n : 0);
  });
  B.fill([](int i, int j) { return uniform(8, i, j); });
  const std::vector<double> A0 = A.gather(), B0 = B.gather();
  int info = -1;
  // With "L" only the lower triangle is referenced. Both triangles are filled all the same,
  // because the residual multiplies by the full matrix A0.
  pdposv_("L", &n, &nrhs, A.a.data(), &one, &one, A.desc, B.a.data(), &one, &one, B.desc, &info,
          1);
  ASSERT_EQ(info, 0);
  EXPECT_LT(solve_residual(A0, B.gather(), B0, n, nrhs), 10.0);
  Cblacs_gridexit(g.ctxt);
}

TEST(Scalapack, Pdgemm) {
  Grid g = job_grid();
  // Three different sizes, so that exchanging any two dimensions would show up in the result.
  int m = 77, n = 65, k = 91, one = 1;
  Dist<double> A(g, m, k, 8, 8), B(g, k, n, 8, 8), C(g, m, n, 8, 8);
  A.fill([](int i, int j) { return uniform(9, i, j); });
  B.fill([](int i, int j) { return uniform(10, i, j); });
  C.fill([](int i, int j) { return uniform(11, i, j); });
  // C0 is needed as well: the product is added to beta times the old C, which the call overwrites.
  const std::vector<double> A0 = A.gather(), B0 = B.gather(), C0 = C.gather();
  double alpha = 1.5, beta = -0.5;
  pdgemm_("N", "N", &m, &n, &k, &alpha, A.a.data(), &one, &one, A.desc, B.a.data(), &one, &one,
          B.desc, &beta, C.a.data(), &one, &one, C.desc);
  std::vector<double> ref(static_cast<size_t>(m) * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double s = 0;
      for (int l = 0; l < k; ++l) s += A0[i + l * m] * B0[l + j * k];
      ref[i + j * m] = alpha * s + beta * C0[i + j * m];
    }
  const std::vector<double> got = C.gather();
  // From here on ref holds the error, not the reference.
  for (size_t x = 0; x < ref.size(); ++x) ref[x] -= got[x];
  // Bounds the size of the terms that are added up; rounding errors grow with it and with the k
  // products in each entry.
  const double scale = std::abs(alpha) * norm_inf(A0, m, k) * norm_inf(B0, k, n) +
                       std::abs(beta) * norm_inf(C0, m, n);
  EXPECT_LT(norm_inf(ref, m, n) / (scale * k * kEps), 10.0);
  Cblacs_gridexit(g.ctxt);
}

// A = QR: R^T R equals A^T A.
TEST(Scalapack, Pdgeqrf) {
  Grid g = job_grid();
  int m = 120, n = 80, one = 1;
  Dist<double> A(g, m, n, 8, 8);
  A.fill([](int i, int j) { return uniform(12, i, j); });
  const std::vector<double> A0 = A.gather();
  // One scalar factor per local column, with a block of spare room.
  std::vector<double> tau(A.nloc + 8);
  // A length of -1 asks for the workspace size only: the first call writes it to wq[0] and leaves
  // A alone, so the same A can be factored by the second call.
  int lwork = -1, info = -1;
  double wq[16] = {};
  pdgeqrf_(&m, &n, A.a.data(), &one, &one, A.desc, tau.data(), wq, &lwork, &info);
  ASSERT_EQ(info, 0);
  // The size comes back as a double; the extra 1 covers what the conversion to int cuts off.
  lwork = static_cast<int>(wq[0]) + 1;
  std::vector<double> work(lwork);
  pdgeqrf_(&m, &n, A.a.data(), &one, &one, A.desc, tau.data(), work.data(), &lwork, &info);
  ASSERT_EQ(info, 0);
  // The upper triangle now holds R, and below the diagonal are the reflectors that make up Q.
  const std::vector<double> QR = A.gather();
  double diff = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double ata = 0, rtr = 0;
      for (int l = 0; l < m; ++l) ata += A0[l + i * m] * A0[l + j * m];
      // R is zero below its diagonal, so row l contributes only while l <= min(i, j). Going
      // further would add reflector entries. Comparing the products avoids forming Q, and the
      // signs of R's rows cancel out.
      for (int l = 0; l <= std::min(i, j); ++l) rtr += QR[l + i * m] * QR[l + j * m];
      diff += (ata - rtr) * (ata - rtr);
    }
  const double na = norm_f(A0);
  // The products grow with the square of A's norm, hence na twice.
  EXPECT_LT(std::sqrt(diff) / (na * na * m * kEps), 10.0);
  Cblacs_gridexit(g.ctxt);
}

// Eigenpairs of a symmetric matrix: ||A Z - Z W||, ||Z^T Z - I|| and the
// eigenvalues against LAPACK's.
void check_eigen(const std::vector<double> &A0, const std::vector<double> &Z,
                 const std::vector<double> &w, int n) {
  // Sums of squares over all entries, so that their roots are the Frobenius norms of the two
  // errors.
  double res = 0, orth = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      double az = 0, zz = 0;
      for (int l = 0; l < n; ++l) {
        az += A0[i + l * n] * Z[l + j * n];
        zz += Z[l + i * n] * Z[l + j * n];
      }
      // Column j of Z belongs to w[j], so entry (i, j) of Z W is just Z(i, j) times w[j].
      az -= Z[i + j * n] * w[j];
      zz -= i == j ? 1.0 : 0.0;
      res += az * az, orth += zz * zz;
    }
  const double na = norm_f(A0);
  EXPECT_LT(std::sqrt(res) / (na * n * kEps), 10.0);
  EXPECT_LT(std::sqrt(orth) / (n * kEps), 10.0);
  // dsyev_ destroys its input, so it works on a copy.
  std::vector<double> a = A0, wref(n);
  int lwork = -1, info = -1, nn = n;
  double wq[16] = {};
  dsyev_("N", "L", &nn, a.data(), &nn, wref.data(), wq, &lwork, &info, 1, 1);
  lwork = static_cast<int>(wq[0]);
  std::vector<double> work(lwork);
  dsyev_("N", "L", &nn, a.data(), &nn, wref.data(), work.data(), &lwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
  // Both routines return the eigenvalues in ascending order, so they can be compared index by
  // index.
  for (int j = 0; j < n; ++j) EXPECT_LT(std::abs(w[j] - wref[j]) / (na * n * kEps), 10.0) << j;
}

TEST(Scalapack, Pdsyevd) {
  Grid g = job_grid();
  int n = 90, one = 1;
  Dist<double> A(g, n, n, 8, 8), Z(g, n, n, 8, 8);
  // Filled symmetrically in both triangles: the routine is given the lower one, and check_eigen
  // multiplies by the full matrix.
  A.fill([](int i, int j) { return uniform(13, std::min(i, j), std::max(i, j)); });
  // The eigenvalue routine overwrites A, so the check needs this earlier copy.
  const std::vector<double> A0 = A.gather();
  std::vector<double> w(n);
  // Two workspaces are queried in one call, the real size coming back in wq[0] and the integer
  // size in iq[0].
  int lwork = -1, liwork = -1, info = -1, iq[16] = {};
  double wq[16] = {};
  pdsyevd_("V", "L", &n, A.a.data(), &one, &one, A.desc, w.data(), Z.a.data(), &one, &one,
           Z.desc, wq, &lwork, iq, &liwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
  lwork = static_cast<int>(wq[0]) + 1, liwork = iq[0];
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  pdsyevd_("V", "L", &n, A.a.data(), &one, &one, A.desc, w.data(), Z.a.data(), &one, &one,
           Z.desc, work.data(), &lwork, iwork.data(), &liwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
  check_eigen(A0, Z.gather(), w, n);
  Cblacs_gridexit(g.ctxt);
}

TEST(Scalapack, Pdsyevx) {
  Grid g = job_grid();
  int n = 80, one = 1, zero = 0;
  Dist<double> A(g, n, n, 8, 8), Z(g, n, n, 8, 8);
  A.fill([](int i, int j) { return uniform(14, std::min(i, j), std::max(i, j)); });
  const std::vector<double> A0 = A.gather();
  const int nprocs = g.nprow * g.npcol;
  // gap takes one value per process of the grid and iclustr two, the first and last index of a
  // cluster of eigenvalues.
  std::vector<double> w(n), gap(nprocs);
  std::vector<int> ifail(n), iclustr(2 * nprocs);
  // Range "A" asks for all eigenvalues, so vl, vu and the two index bounds are not referenced.
  // orfac sets how close eigenvalues must be, relative to the matrix norm, for their vectors to be
  // reorthogonalised.
  double vl = 0, vu = 0, abstol = 0, orfac = 1e-3, wq[16] = {};
  int m = 0, nz = 0, info = -1, lwork = -1, liwork = -1, iq[16] = {};
  pdsyevx_("V", "A", "L", &n, A.a.data(), &one, &one, A.desc, &vl, &vu, &zero, &zero, &abstol, &m,
           &nz, w.data(), &orfac, Z.a.data(), &one, &one, Z.desc, wq, &lwork, iq, &liwork,
           ifail.data(), iclustr.data(), gap.data(), &info, 1, 1, 1);
  ASSERT_EQ(info, 0);
  // Reorthogonalising the vectors of clustered eigenvalues takes workspace beyond the minimum;
  // this adds ten vectors of length n, 800 doubles.
  lwork = static_cast<int>(wq[0]) + 10 * n, liwork = iq[0];
  std::vector<double> work(lwork);
  std::vector<int> iwork(liwork);
  pdsyevx_("V", "A", "L", &n, A.a.data(), &one, &one, A.desc, &vl, &vu, &zero, &zero, &abstol, &m,
           &nz, w.data(), &orfac, Z.a.data(), &one, &one, Z.desc, work.data(), &lwork,
           iwork.data(), &liwork, ifail.data(), iclustr.data(), gap.data(), &info, 1, 1, 1);
  ASSERT_EQ(info, 0);
  // m counts the eigenvalues found and nz the vectors computed. Both must be n before check_eigen
  // reads n columns of Z.
  ASSERT_EQ(m, n);
  ASSERT_EQ(nz, n);
  check_eigen(A0, Z.gather(), w, n);
  Cblacs_gridexit(g.ctxt);
}

TEST(Scalapack, Pdgesvd) {
  Grid g = job_grid();
  // k is min(m, n), the number of singular values: U is 70 x 50 and VT 50 x 50.
  int m = 70, n = 50, one = 1, k = 50;
  Dist<double> A(g, m, n, 8, 8), U(g, m, k, 8, 8), VT(g, k, n, 8, 8);
  A.fill([](int i, int j) { return uniform(15, i, j); });
  const std::vector<double> A0 = A.gather();
  std::vector<double> s(k);
  int lwork = -1, info = -1;
  double wq[16] = {};
  pdgesvd_("V", "V", &m, &n, A.a.data(), &one, &one, A.desc, s.data(), U.a.data(), &one, &one,
           U.desc, VT.a.data(), &one, &one, VT.desc, wq, &lwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
  lwork = static_cast<int>(wq[0]) + 1;
  std::vector<double> work(lwork);
  pdgesvd_("V", "V", &m, &n, A.a.data(), &one, &one, A.desc, s.data(), U.a.data(), &one, &one,
           U.desc, VT.a.data(), &one, &one, VT.desc, work.data(), &lwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
  const std::vector<double> u = U.gather(), vt = VT.gather();
  double res = 0;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      double x = A0[i + j * m];
      // Subtracts entry (i, j) of U S VT one singular triplet at a time; VT is already transposed,
      // so its row l goes with s[l].
      for (int l = 0; l < k; ++l) x -= u[i + l * m] * s[l] * vt[l + j * k];
      res += x * x;
    }
  const double na = norm_f(A0);
  EXPECT_LT(std::sqrt(res) / (na * m * kEps), 10.0);
  // Singular values against LAPACK's.
  std::vector<double> a = A0, sref(k);
  // With "N" for both sides no vectors are computed, so U and VT are never referenced and a single
  // double with leading dimension 1 stands for each.
  double dummy;
  int ld1 = 1, mm = m, nn = n;
  lwork = -1;
  dgesvd_("N", "N", &mm, &nn, a.data(), &mm, sref.data(), &dummy, &ld1, &dummy, &ld1, wq, &lwork,
          &info, 1, 1);
  lwork = static_cast<int>(wq[0]);
  std::vector<double> w2(lwork);
  dgesvd_("N", "N", &mm, &nn, a.data(), &mm, sref.data(), &dummy, &ld1, &dummy, &ld1, w2.data(),
          &lwork, &info, 1, 1);
  ASSERT_EQ(info, 0);
  // Both routines return the singular values in descending order, so equal indices match.
  for (int l = 0; l < k; ++l) EXPECT_LT(std::abs(s[l] - sref[l]) / (na * m * kEps), 10.0) << l;
  Cblacs_gridexit(g.ctxt);
}

// Redistribution between the job's grid and a second grid with other block
// sizes, and, in jobs of 4 and 6 processes, between a 2 x 2 grid and a 1 x 1
// grid on the last process; the copies are exact.
TEST(Scalapack, Pdgemr2d) {
  const int np = world_size();
  int m = 53, n = 47;
  auto f = [](int i, int j) { return uniform(16, i, j); };
  // A 1 x np grid over the whole job. It holds no matrix; its context is the one that covers the
  // processes of both grids in every redistribution.
  Grid all;
  Cblacs_get(-1, 0, &all.ctxt);
  Cblacs_gridinit(&all.ctxt, "R", 1, np);
  Cblacs_gridinfo(all.ctxt, &all.nprow, &all.npcol, &all.myrow, &all.mycol);
  struct Pair {
    Grid from, to;
    int mb1, nb1, mb2, nb2;
  };
  std::vector<Pair> pairs;
  // Making a grid is collective, and a braced list is evaluated left to right, so every process
  // makes the two grids in the same order.
  pairs.push_back({job_grid(), make_grid(np, 1), 8, 8, 5, 3});
  if (np == 4 || np == 6) {
    // In a job of 6, ranks 4 and 5 are outside this grid, so the single grid's process, rank 5,
    // takes part without owning any of the source.
    Grid square = make_grid(2, 2);
    // The 1 x 1 grid sits on the last process.
    Grid single;
    Cblacs_get(-1, 0, &single.ctxt);
    int map = np - 1;
    // The map lists the rank for each grid position, here only np - 1. Every process makes the
    // call, and the others end up without a place in the grid.
    Cblacs_gridmap(&single.ctxt, &map, 1, 1, 1);
    if (single.ctxt >= 0)
      Cblacs_gridinfo(single.ctxt, &single.nprow, &single.npcol, &single.myrow, &single.mycol);
    pairs.push_back({square, single, 4, 6, 7, 7});
  }
  for (Pair &p : pairs) {
    Dist<double> A(p.from, m, n, p.mb1, p.nb1), B(p.to, m, n, p.mb2, p.nb2);
    A.fill(f);
    // Every process of the job calls this, even one that is in neither grid; its descriptors then
    // carry the context -1.
    Cpdgemr2d(m, n, A.a.data(), 1, 1, A.desc, B.a.data(), 1, 1, B.desc, all.ctxt);
    std::vector<double> got = B.gather();
    // Redistribution only moves values, and gather adds nothing but zeros to them, so equality is
    // exact and needs no tolerance.
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) ASSERT_EQ(got[i + j * m], f(i, j)) << i << "," << j;
    // And back, into a cleared matrix.
    std::fill(A.a.begin(), A.a.end(), 0.0);
    Cpdgemr2d(m, n, B.a.data(), 1, 1, B.desc, A.a.data(), 1, 1, A.desc, all.ctxt);
    got = A.gather();
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) ASSERT_EQ(got[i + j * m], f(i, j)) << i << "," << j;
    // Only members hold a context to release; on the other processes it is negative.
    if (p.from.ctxt >= 0) Cblacs_gridexit(p.from.ctxt);
    if (p.to.ctxt >= 0) Cblacs_gridexit(p.to.ctxt);
  }
  // Released last, since each pair's redistributions run over this context.
  Cblacs_gridexit(all.ctxt);
}

}  // namespace
