// The LU's distributed multiply against ScaLAPACK's p?gemm_ on the same
// descriptors: every transposition case, the LU's trailing-update shape on
// the panel branch (A's array poisoned, the panel taken from the caller's
// work array), single block multiplies and the loops that split K, N and
// M, with first rows and columns off and on block boundaries. The quick
// returns make no communication and request no buffer.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <limits>
#include <string>

#include "lu_support.h"
#include "vrenk_lu_kernels.h"
#include "vrenk_pub_threads.h"

// Calls of MPI communication made while counting is on.
namespace {
bool counting = false;
long calls = 0;
void count() {
  if (counting) ++calls;
}
}  // namespace

extern "C" {
int MPI_Bcast(void *b, int n, MPI_Datatype t, int root, MPI_Comm c) {
  count();
  return PMPI_Bcast(b, n, t, root, c);
}
int MPI_Send(const void *b, int n, MPI_Datatype t, int d, int tag, MPI_Comm c) {
  count();
  return PMPI_Send(b, n, t, d, tag, c);
}
int MPI_Isend(const void *b, int n, MPI_Datatype t, int d, int tag, MPI_Comm c, MPI_Request *r) {
  count();
  return PMPI_Isend(b, n, t, d, tag, c, r);
}
int MPI_Recv(void *b, int n, MPI_Datatype t, int s, int tag, MPI_Comm c, MPI_Status *st) {
  count();
  return PMPI_Recv(b, n, t, s, tag, c, st);
}
int MPI_Irecv(void *b, int n, MPI_Datatype t, int s, int tag, MPI_Comm c, MPI_Request *r) {
  count();
  return PMPI_Irecv(b, n, t, s, tag, c, r);
}
int MPI_Reduce(const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, int root, MPI_Comm c) {
  count();
  return PMPI_Reduce(s, r, n, t, o, root, c);
}
int MPI_Allreduce(const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c) {
  count();
  return PMPI_Allreduce(s, r, n, t, o, c);
}

#define PGEMM_REF(L, T)                                                                       \
  void p##L##gemm_(const char *, const char *, int *, int *, int *, T *, T *, int *, int *,    \
                   int *, T *, int *, int *, int *, T *, T *, int *, int *, int *);
PGEMM_REF(s, float)
PGEMM_REF(d, double)
PGEMM_REF(c, std::complex<float>)
PGEMM_REF(z, std::complex<double>)
}

namespace {

using lutest::Global;
using lutest::Grid;
using lutest::Local;

using DistFn = void (*)(VRENK_PGEMM_ARGS(void));
using RefFn = void (*)(const char *, const char *, int *, int *, int *, void *, void *, int *,
                       int *, int *, void *, int *, int *, int *, void *, void *, int *, int *,
                       int *);

template <class T>
std::pair<DistFn, RefFn> fns() {
  if constexpr (std::is_same_v<T, float>)
    return {reinterpret_cast<DistFn>(&vrenk_psgemm_), reinterpret_cast<RefFn>(&psgemm_)};
  else if constexpr (std::is_same_v<T, double>)
    return {reinterpret_cast<DistFn>(&vrenk_pdgemm_), reinterpret_cast<RefFn>(&pdgemm_)};
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return {reinterpret_cast<DistFn>(&vrenk_pcgemm_), reinterpret_cast<RefFn>(&pcgemm_)};
  else
    return {reinterpret_cast<DistFn>(&vrenk_pzgemm_), reinterpret_cast<RefFn>(&pzgemm_)};
}

// A case names the first row of sub(C) (rm), its first column (cn) and the
// first index along K (k0); the operands start where op() puts them, so
// the owners that the forms need to agree do.
struct DistCase {
  const char *what;
  int m, n, k, rm, cn, k0, nb;
  bool panel;  // the LU's shape: no transposition, the panel from its diagonal block
};

const DistCase kCases[] = {
    {"LU trailing update", 37, 29, 8, 9, 9, 1, 8, true},
    {"LU shape, one block row left", 5, 29, 8, 9, 9, 1, 8, true},
    {"K zero on the panel branch", 13, 11, 0, 5, 5, 1, 4, true},
    {"K below the block on the panel branch", 13, 11, 3, 5, 5, 1, 4, true},
    {"form C, one block", 13, 11, 4, 5, 5, 5, 4, false},
    {"form C, K split in blocks", 13, 12, 11, 1, 1, 1, 4, false},
    {"form C, K split off the boundary", 13, 12, 11, 1, 1, 2, 4, false},
    {"form A, one block column", 20, 3, 15, 1, 5, 1, 4, false},
    {"form A, N split in blocks", 20, 11, 15, 5, 1, 1, 4, false},
    {"form A, N split off the boundary", 20, 11, 15, 1, 2, 1, 4, false},
    {"form B, one block row", 3, 17, 15, 1, 1, 1, 4, false},
    {"form B, M split in blocks", 10, 17, 15, 5, 1, 5, 4, false},
    {"form B, M split off the boundary", 10, 17, 15, 2, 1, 1, 4, false},
};

template <class T>
void run_dist(const Grid &g, const DistCase &c, char ta, char tb, unsigned seed) {
  SCOPED_TRACE(std::string(c.what) + " " + ta + tb);
  std::mt19937 rng(seed);
  const bool an = ta == 'N', bn = tb == 'N';
  int m = c.m, n = c.n, k = c.k, ic = c.rm, jc = c.cn;
  int ia = an ? c.rm : c.k0, ja = an ? c.k0 : c.rm, ib = bn ? c.k0 : c.cn, jb = bn ? c.cn : c.k0;
  Global<T> A(ia - 1 + (an ? m : k) + 2, ja - 1 + (an ? k : m) + 1, seed + 1);
  Global<T> B(ib - 1 + (bn ? k : n) + 1, jb - 1 + (bn ? n : k) + 2, seed + 2);
  Global<T> C(ic - 1 + m + 1, jc - 1 + n + 1, seed + 3);
  const int nb = c.nb;
  Local<T> la(A, g, nb, nb, 0, 0), lb(B, g, nb, nb, 0, 0), lc(C, g, nb, nb, 0, 0);
  Local<T> ref = lc;
  int da[9], db[9], dc[9];
  lutest::descriptor(da, g, A.rows, A.cols, nb, nb, 0, 0);
  lutest::descriptor(db, g, B.rows, B.cols, nb, nb, 0, 0);
  lutest::descriptor(dc, g, C.rows, C.cols, nb, nb, 0, 0);
  da[8] = la.ld, db[8] = lb.ld, dc[8] = lc.ld;
  T alpha = lutest::random_value<T>(rng), beta = lutest::random_value<T>(rng);

  // The caller's panel: this process's rows of A from the diagonal block
  // (the K rows above sub(A)) down, K columns from JA. With transposition
  // the work array is poisoned: it must not be read.
  const T nan = T(std::numeric_limits<double>::quiet_NaN());
  std::vector<T> work(1, nan);
  int ldw = 0, woff = 0;
  Local<T> la_used = la;
  // Every multiply without transposition gets the panel, as in the LU;
  // the LU's cases start it at the diagonal block above sub(A).
  if (an && bn) {
    const int top = c.panel ? ia - 1 - k : ia - 1;
    for (int i = top; i < A.rows; ++i)
      if (lutest::owns(i, nb, 0, g.myrow, g.nprow)) ldw += 1, woff += i < ia - 1;
    work.assign(size_t(std::max(1, ldw)) * std::max(1, k), nan);
    int li = 0;
    for (int i = top; i < A.rows; ++i) {
      if (!lutest::owns(i, nb, 0, g.myrow, g.nprow)) continue;
      for (int j = 0; j < k; ++j) work[size_t(li) + size_t(j) * ldw] = A(i, ja - 1 + j);
      ++li;
    }
    // Only the panel branch (form C: K the smallest, equal to the block
    // size) leaves A's own array unread.
    if (k == nb && k <= m && k <= n) std::fill(la_used.v.begin(), la_used.v.end(), nan);
  }
  auto [mine, theirs] = fns<T>();
  mine(&ta, &tb, &m, &n, &k, &alpha, la_used.v.data(), &ia, &ja, da, lb.v.data(), &ib, &jb, db,
       &beta, lc.v.data(), &ic, &jc, dc, work.data(), &ldw, &woff, 1, 1);
  theirs(&ta, &tb, &m, &n, &k, &alpha, la.v.data(), &ia, &ja, da, lb.v.data(), &ib, &jb, db,
         &beta, ref.v.data(), &ic, &jc, dc);
  double d2 = 0, r2 = 0, sums[2];
  for (size_t i = 0; i < lc.v.size(); ++i) {
    d2 += std::norm(std::complex<double>(lc.v[i] - ref.v[i]));
    r2 += std::norm(std::complex<double>(ref.v[i]));
  }
  double local[2] = {d2, r2};
  MPI_Allreduce(local, sums, 2, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_LE(std::sqrt(sums[0] / sums[1]), lutest::tolerance<T>());
}

template <class T>
class DistMultiply : public testing::Test {};
using Types = testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(DistMultiply, Types);

TYPED_TEST(DistMultiply, EqualsScalapack) {
  using T = TypeParam;
  const std::string letters = std::is_floating_point_v<T> ? "NT" : "NTC";
  for (auto shape : lutest::shapes()) {
    Grid g(shape);
    unsigned seed = 100;
    for (const DistCase &c : kCases)
      for (char ta : letters)
        for (char tb : letters) {
          if (c.panel && (ta != 'N' || tb != 'N')) continue;
          run_dist<T>(g, c, ta, tb, seed += 7);
        }
  }
}

// Quick returns, reached with arguments that pass the checks: nothing is
// sent and no buffer is requested; the block multiply returns before its
// checks.
TEST(DistMultiplyQuick, NoCommunicationNoBuffer) {
  Grid g;
  Global<double> A(8, 8, 1), B(8, 8, 2), C(8, 8, 3);
  Local<double> la(A, g, 4, 4, 0, 0), lb(B, g, 4, 4, 0, 0), lc(C, g, 4, 4, 0, 0);
  Local<double> before = lc;
  int da[9], db[9], dc[9];
  lutest::descriptor(da, g, 8, 8, 4, 4, 0, 0);
  lutest::descriptor(db, g, 8, 8, 4, 4, 0, 0);
  lutest::descriptor(dc, g, 8, 8, 4, 4, 0, 0);
  da[8] = la.ld, db[8] = lb.ld, dc[8] = lc.ld;
  struct Q {
    int m, n, k;
    double alpha, beta;
  } quick[] = {{0, 8, 8, 1, 2}, {8, 0, 8, 1, 2}, {8, 8, 8, 0, 1}, {8, 8, 0, 3, 1}};
  pbfreebuf_();
  KOV_pbbuf_t *rec = nullptr;
  kov_thread_getpbbuf(&rec);
  for (const Q &q : quick) {
    int m = q.m, n = q.n, k = q.k, one = 1, ldw = 0, woff = 0;
    double al = q.alpha, be = q.beta, w = 0;
    calls = 0;
    counting = true;
    vrenk_pdgemm_("N", "N", &m, &n, &k, &al, la.v.data(), &one, &one, da, lb.v.data(), &one,
                  &one, db, &be, lc.v.data(), &one, &one, dc, &w, &ldw, &woff, 1, 1);
    counting = false;
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(rec->size, 0);
    EXPECT_EQ(lc.v, before.v);
  }
  // The block multiply with M = 0 looks at nothing else.
  int ctxt = g.ctxt, m = 0, n = 5, k = 5, bad = -7;
  double al = 1, be = 2, w = 0;
  calls = 0;
  counting = true;
  vrenk_pbdgemm_(&ctxt, "X", "Q", "Q", &m, &n, &k, &bad, &bad, &bad, &al, &w, &bad, &w, &bad,
                 &be, &w, &bad, &bad, &bad, &bad, &bad, &bad, &bad, "A", " ", "N", " ", "N", "N",
                 &w);
  counting = false;
  EXPECT_EQ(calls, 0);
}

}  // namespace
