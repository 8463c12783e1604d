// The block multiplies in their twelve forms and four element types,
// checked against a serial product of the global matrices: the library's
// PB-BLAS form and the LU's form (default topologies, the panel read from
// WORK, B used in place on one process row), random owners including the
// "present everywhere" -1 where a form allows it, K of zero, below and
// above the block size, both orders of moving the operands and the
// in-place flags.
#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <limits>
#include <random>
#include <string>

#include "lu_support.h"
#include "vrenk_lu_kernels.h"

namespace {

using lutest::Global;
using lutest::Grid;
using lutest::Local;

using BlockFn = void (*)(VRENK_PBGEMM_ARGS(void));

template <class T>
BlockFn block_fn(bool reuse) {
  if constexpr (std::is_same_v<T, float>)
    return reinterpret_cast<BlockFn>(reuse ? &vrenk_pbsgemm_ : &pbsgemm_);
  else if constexpr (std::is_same_v<T, double>)
    return reinterpret_cast<BlockFn>(reuse ? &vrenk_pbdgemm_ : &pbdgemm_);
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return reinterpret_cast<BlockFn>(reuse ? &vrenk_pbcgemm_ : &pbcgemm_);
  else
    return reinterpret_cast<BlockFn>(reuse ? &vrenk_pbzgemm_ : &pbzgemm_);
}

struct BlockCase {
  char form, ta, tb;
  int k;
  bool reuse;
  unsigned seed;
};

std::string describe(const BlockCase &c) {
  return std::string("form ") + c.form + " " + c.ta + c.tb + " K=" + std::to_string(c.k) +
         (c.reuse ? " reuse" : " plain") + " seed " + std::to_string(c.seed);
}

constexpr int kMB = 4, kNB = 5, kKB = 3;

template <class T>
void run_block(const Grid &g, const BlockCase &c) {
  SCOPED_TRACE(describe(c));
  std::mt19937 rng(c.seed);
  auto pick = [&](int lo, int np) { return std::uniform_int_distribution<int>(lo, np - 1)(rng); };
  auto flag = [&] { return std::uniform_int_distribution<int>(0, 1)(rng) ? 'Y' : 'N'; };
  const int P = g.nprow, Q = g.npcol;
  const bool an = c.ta == 'N', bn = c.tb == 'N';
  const int M = c.form == 'B' ? 3 : 13, N = c.form == 'A' ? 4 : 11, K = c.k;
  const int K1 = std::max(1, K);
  int icrow = pick(0, P), iccol = pick(0, Q), iarow = 0, iacol = 0, ibrow = 0, ibcol = 0;
  // Layouts (row block, column block) of A, B and C as stored.
  int arb, acb, brb, bcb, crb, ccb;
  if (c.form == 'C') {
    crb = kMB, ccb = kNB;
    if (an) iarow = icrow, iacol = pick(-1, Q), arb = kMB, acb = K1;
    else iarow = pick(-1, P), iacol = pick(0, Q), arb = K1, acb = kMB;
    if (bn) ibrow = pick(-1, P), ibcol = iccol, brb = K1, bcb = kNB;
    else ibrow = pick(0, P), ibcol = pick(-1, Q), brb = kNB, bcb = K1;
  } else if (c.form == 'A') {
    crb = kMB, ccb = N;
    iarow = pick(0, P), iacol = pick(0, Q);
    if (an) icrow = iarow, arb = kMB, acb = kKB;
    else arb = kKB, acb = kMB;
    if (bn) ibrow = an ? pick(0, P) : iarow, ibcol = pick(-1, Q), brb = kKB, bcb = N;
    else ibrow = pick(-1, P), ibcol = an ? iacol : pick(0, Q), brb = N, bcb = kKB;
  } else {
    crb = M, ccb = kNB;
    ibrow = pick(0, P), ibcol = pick(0, Q);
    if (bn) iccol = ibcol, brb = kKB, bcb = kNB;
    else brb = kNB, bcb = kKB;
    if (an) iarow = pick(-1, P), iacol = bn ? pick(0, Q) : ibcol, arb = M, acb = kKB;
    else iarow = bn ? ibrow : pick(0, P), iacol = pick(-1, Q), arb = kKB, acb = M;
  }
  const char first = flag() == 'Y' ? 'B' : 'A';
  const char ain = flag(), bin = flag(), cin = flag();
  const T alpha = lutest::random_value<T>(rng), beta = lutest::random_value<T>(rng);

  Global<T> A(an ? M : K, an ? K : M, c.seed * 3 + 1), B(bn ? K : N, bn ? N : K, c.seed * 3 + 2),
      C(M, N, c.seed * 3 + 3);
  const int room = std::max({M, N, K, 1}) + 1;
  Local<T> la(A, g, arb, acb, iarow, iacol, 1, room, room);
  Local<T> lb(B, g, brb, bcb, ibrow, ibcol, 1, room, room);
  Local<T> lc(C, g, crb, ccb, icrow, iccol, 1, room, room);
  std::vector<T> work(1 << 15, T(0));

  // The panel path reads A from the start of WORK: A's own array is
  // poisoned so that any read of it shows in the result.
  const bool panel = c.reuse && c.form == 'C' && an && bn && iacol == -1 && ain != 'Y';
  if (panel) {
    const int mp = la.lr;
    for (int j = 0; j < K; ++j)
      for (int i = 0; i < mp; ++i) work[size_t(i) + size_t(j) * mp] = la.v[size_t(i) + size_t(j) * la.ld];
    std::fill(la.v.begin(), la.v.end(), T(std::numeric_limits<double>::quiet_NaN()));
  }

  int ctxt = g.ctxt, m = M, n = N, k = K, mb = kMB, nb = kNB, kb = kKB;
  int lda = la.ld, ldb = lb.ld, ldc = lc.ld;
  T al = alpha, be = beta;
  int ibrow_arg = ibrow;
  // The LU's form never reads the topologies: any letter does.
  const char form = c.form, ta = c.ta, tb = c.tb, top = c.reuse ? 'Z' : ' ';
  block_fn<T>(c.reuse)(&ctxt, &form, &ta, &tb, &m, &n, &k, &mb, &nb, &kb, &al, la.v.data(), &lda,
                       lb.v.data(), &ldb, &be, lc.v.data(), &ldc, &iarow, &iacol, &ibrow_arg,
                       &ibcol, &icrow, &iccol, &first, &top, &ain, &top, &bin, &cin, work.data());

  int nprocs = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &nprocs);
  if (c.reuse && form == 'C' && an && bn && nprocs == Q)
    EXPECT_EQ(ibrow_arg, -1);
  else
    EXPECT_EQ(ibrow_arg, ibrow);

  // A process that holds none of C keeps its array as it was, unless the
  // partial products were formed in place there.
  if ((form == 'C' || cin != 'Y') && (lc.lr == 0 || lc.lc == 0)) {
    for (const T &x : lc.v) ASSERT_EQ(x, T(0));
  }
  Global<T> ref = lutest::reference(ta, tb, M, N, K, alpha, A, B, beta, C);
  double d2 = lc.diff2(ref, g), sum = 0;
  MPI_Allreduce(&d2, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  double scale = lutest::fro(A) * lutest::fro(B) + lutest::fro(C);
  EXPECT_LT(std::sqrt(sum) / scale, lutest::tolerance<T>());
}

template <class T>
class BlockMultiply : public testing::Test {};
using Types = testing::Types<float, double, std::complex<float>, std::complex<double>>;
TYPED_TEST_SUITE(BlockMultiply, Types);

TYPED_TEST(BlockMultiply, AllFormsAgainstSerialProduct) {
  using T = TypeParam;
  const bool cplx = !std::is_floating_point_v<T>;
  const std::string letters = cplx ? "NTC" : "NT";
  for (auto shape : lutest::shapes()) {
    Grid g(shape);
    unsigned seed = 1;
    for (char form : {'C', 'A', 'B'})
      for (char ta : letters)
        for (char tb : letters)
          for (int k : {0, 2, 7})
            for (bool reuse : {false, true})
              for (int rep = 0; rep < 2; ++rep) run_block<T>(g, {form, ta, tb, k, reuse, seed++});
  }
}

// The LU's case on a 2 x 2 grid: A present on every process column is read
// from WORK, B is copied behind it and sent down the columns.
TEST(BlockMultiplyPanel, WorkedCase) {
  int np = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  if (np != 4) GTEST_SKIP() << "needs a 2 x 2 grid";
  Grid g({2, 2});
  const int M = 100, N = 80, K = 8, bs = 8;
  Global<double> A(M, K, 11), B(K, N, 12), C(M, N, 13);
  Local<double> la(A, g, bs, K, 1, -1, 0);
  Local<double> lb(B, g, K, bs, 0, 1, 60 - (g.myrow == 0 ? K : 0), 60);
  Local<double> lc(C, g, bs, bs, 1, 1, 60 - la.lr, 60);
  std::vector<double> work(4096, 0.0);
  const int mp = la.lr;
  for (int j = 0; j < K; ++j)
    for (int i = 0; i < mp; ++i) work[size_t(i) + size_t(j) * mp] = la.v[size_t(i) + size_t(j) * la.ld];
  std::fill(la.v.begin(), la.v.end(), std::numeric_limits<double>::quiet_NaN());
  int ctxt = g.ctxt, m = M, n = N, k = K, b = bs, lda = la.ld, ldb = 60, ldc = 60;
  int iarow = 1, iacol = -1, ibrow = 0, ibcol = 1, icrow = 1, iccol = 1;
  double alpha = -1.0, beta = 1.0;
  const char C_ = 'C', N_ = 'N', A_ = 'A', blank = ' ';
  ASSERT_EQ(lb.ld, 60);
  vrenk_pbdgemm_(&ctxt, &C_, &N_, &N_, &m, &n, &k, &b, &b, &b, &alpha, la.v.data(), &lda,
                 lb.v.data(), &ldb, &beta, lc.v.data(), &ldc, &iarow, &iacol, &ibrow, &ibcol,
                 &icrow, &iccol, &A_, &blank, &N_, &blank, &N_, &N_, work.data());
  if (g.myrow == 0 && g.mycol == 0) {
    EXPECT_EQ(mp, 48);
    EXPECT_EQ(lb.lc, 40);
    // B's 8 x 40 block at WORK(385) with leading dimension 8.
    for (int j = 0; j < 40; ++j)
      for (int i = 0; i < K; ++i)
        EXPECT_EQ(work[384 + size_t(i) + size_t(j) * K], lb.v[size_t(i) + size_t(j) * 60]);
  }
  Global<double> ref = lutest::reference('N', 'N', M, N, K, alpha, A, B, beta, C);
  double d2 = lc.diff2(ref, g), sum = 0;
  MPI_Allreduce(&d2, &sum, 1, MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  EXPECT_LT(std::sqrt(sum) / (lutest::fro(A) * lutest::fro(B) + lutest::fro(C)), 1e-14);
}

}  // namespace
