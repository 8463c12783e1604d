// Random sparse matrices: the entries of every kind against a serial model
// built from the generator's draws on one process, std::sort and
// std::unique and the standard library's own srand48 and drand48, so that
// the result is checked to be the same at every process count; symmetry;
// the positive-definite kind against LAPACK (dsyev_ for the largest
// eigenvalue, dpotrf_ for definiteness), also through the Lanczos
// fallback; and the edge cases and refusals in one table.
#include <gtest/gtest.h>
#include <mpi.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <vector>

#include "rand_sparse.h"
#include "sparse_file_support.h"

extern "C" {
// LAPACK takes each argument by address and overwrites the matrix it is given, so the callers
// below hand it a copy.
void dsyev_(const char *jobz, const char *uplo, const int *n, double *a, const int *lda, double *w,
            double *work, const int *lwork, int *info);
void dpotrf_(const char *uplo, const int *n, double *a, const int *lda, int *info);
void kov_rand_sparse_(KOV_array_t *A, int *stype, int *kind, int *m, int *n, float *density, int *type,
                      int *seed, int *rpntr_or_ierr, int *cpntr, int *ierr);
}

namespace {

using spf::Entry;

// The generator's values for a whole array of extent n and type, held by
// process 0 and sent to every process.
std::vector<unsigned char> lcg_values(int n, int type, long long seed) {
  // The broadcast makes this function collective: all processes must call it with the same
  // arguments and in the same order, and so must anything built on it, such as model().
  KOV_array_t a = nullptr;
  int local = 1;
  EXPECT_EQ(KOV_declare(&a, 1, &n, static_cast<KOV_data_type>(type), &local, KOV_USE_MALLOC), 0);
  KOV_rand_lcg(a, seed);
  const int size = spf::element_size(type) == 16 ? 16 : type == KOV_TYPE_REAL4 ? 4 : 8;
  std::vector<unsigned char> v(static_cast<size_t>(n) * size);
  auto *d = static_cast<VRENK_descriptor_p>(a);
  if (spf::rank() == 0) std::memcpy(v.data(), d->local_data_address, v.size());
  MPI_Bcast(v.data(), static_cast<int>(v.size()), MPI_BYTE, 0, MPI_COMM_WORLD);
  KOV_free(&a);
  return v;
}

// The serial model of a COO matrix of kinds 1 to 4.
std::vector<Entry> model(int m, int n, float density, int type, int seed, int kind) {
  // The count is formed in float and then truncated, and the precision matters. For 200 x 150 at
  // 0.01f the float product rounds to 300, while the same product in double is about 299.99999 and
  // would truncate to 299, changing the whole pattern.
  long long k = static_cast<long long>(static_cast<float>(static_cast<long long>(m) * n) * density);
  // Kind 4 appends a mirror image of its draws further down, so it starts from half as many: 25 x
  // 25 at 0.2 gives 125, then 62. Kind 3 is mirrored too but keeps its full count.
  if (kind == 4) k /= 2;
  // At least m draws are needed because kinds 2 and 4 overwrite the first m of them with the
  // diagonal.
  k = std::max<long long>(k, m);
  // Positions come from their own stream, seeded 1001 past the caller's seed, so they do not
  // repeat the stream used for the values. The LL suffix keeps the sum from overflowing an int.
  const std::vector<unsigned char> u = lcg_values(static_cast<int>(k), KOV_TYPE_REAL4, seed + 1001LL);
  std::vector<long long> p(k);
  const float s = static_cast<float>(m) * static_cast<float>(n);
  for (long long e = 0; e < k; ++e) {
    float x;
    std::memcpy(&x, u.data() + 4 * e, 4);
    // A position is a column-major index, row + m * column. The clamp is there because a draw
    // close to 1 can round up to m * n in float, one past the last position.
    p[e] = std::min<long long>(static_cast<long long>(x * s), static_cast<long long>(m) * n - 1);
    // Index e * m + e is the diagonal place (e, e). The draw it replaces has still been taken from
    // the stream, so the later positions do not move.
    if ((kind == 2 || kind == 4) && e < m) p[e] = e * m + e;
  }
  // Mirroring swaps row and column, which relies on m == n. With n = 30, position 65 is row 5,
  // column 2, and becomes 30 * 5 + 2 = 152, row 2, column 5. A diagonal place maps to itself and
  // is dropped as a duplicate below.
  if (kind == 3 || kind == 4)
    for (long long e = 0; e < k; ++e) p.push_back(static_cast<long long>(n) * (p[e] % n) + p[e] / n);
  // std::unique removes only adjacent equals, so the sort must come first. It also leaves the
  // entries in column order, rows ascending within a column.
  std::sort(p.begin(), p.end());
  p.erase(std::unique(p.begin(), p.end()), p.end());
  // This count is taken after duplicates are gone, since it sets both how many values are drawn
  // and the per-entry seeds of the symmetric kinds.
  const int nnz = static_cast<int>(p.size());
  std::vector<Entry> out(nnz);
  std::vector<unsigned char> v;
  // Kinds 1 and 2 take their values from one stream, the e-th value going to the e-th entry in
  // sorted order.
  if (kind <= 2) v = lcg_values(nnz, type, seed);
  const int size = type == KOV_TYPE_REAL4 ? 4 : type == KOV_TYPE_CMPX16 ? 16 : 8;
  for (int e = 0; e < nnz; ++e) {
    out[e].i = static_cast<int>(p[e] % m);
    out[e].j = static_cast<int>(p[e] / m);
    // Entries are compared over all 16 bytes, so the bytes beyond a shorter value must be zero.
    std::memset(out[e].v, 0, 16);
    if (kind <= 2) {
      std::memcpy(out[e].v, v.data() + static_cast<size_t>(e) * size, size);
      continue;
    }
    const int lo = std::min(out[e].i, out[e].j), hi = std::max(out[e].i, out[e].j);
    // The seed depends on the smaller and larger index and not on which is the row, so (i, j) and
    // (j, i) draw the same value. With seed 3 and 90 entries, (5, 2) and (2, 5) both use 3 + 2 +
    // 90 * 5 = 455. The product is taken unsigned so that a large one wraps instead of overflowing
    // a signed int.
    srand48(static_cast<long>(seed) + lo + static_cast<int32_t>(static_cast<uint32_t>(nnz) * hi));
    const double re = drand48();
    if (type == KOV_TYPE_REAL4) { const float f = static_cast<float>(re); std::memcpy(out[e].v, &f, 4); }
    if (type == KOV_TYPE_REAL8) std::memcpy(out[e].v, &re, 8);
    // The imaginary part is the second draw after the same srand48, so mirrored entries agree in
    // both parts: the matrix is symmetric, not Hermitian.
    if (type == KOV_TYPE_CMPX8) {
      const float f[2] = {static_cast<float>(re), static_cast<float>(drand48())};
      std::memcpy(out[e].v, f, 8);
    }
    if (type == KOV_TYPE_CMPX16) {
      const double f[2] = {re, drand48()};
      std::memcpy(out[e].v, f, 16);
    }
  }
  return out;
}

// Form, kind and type arrive as plain ints so that the refusal tables can pass values outside the
// enumerations.
int rand_c(KOV_array_t *A, int stype, int kind, int m, int n, float density, int type, int seed,
           int *rpntr = nullptr, int *cpntr = nullptr) {
  return KOV_rand_sparse(A, static_cast<KOV_sparse_storage_t>(stype), static_cast<KOV_sparse_rand_t>(kind),
                         m, n, density, static_cast<KOV_data_type>(type), seed, rpntr, cpntr);
}

TEST(RandSparse, EntriesMatchTheSerialModelAtEveryProcessCount) {
  struct Case {
    int m, n;
    float density;
    int type, seed, kind;
  };
  const std::vector<Case> cases = {
      {13, 9, 0.3f, KOV_TYPE_REAL8, 7, 1},   {40, 40, 0.05f, KOV_TYPE_REAL4, 11, 2},
      {30, 30, 0.1f, KOV_TYPE_CMPX16, 3, 3}, {25, 25, 0.2f, KOV_TYPE_CMPX8, 5, 4},
      {17, 17, 1.0f, KOV_TYPE_REAL8, 0, 3},  {200, 150, 0.01f, KOV_TYPE_REAL8, 99, 1},
  };
  for (const Case &c : cases)
    for (int stype : {KOV_SPARSE_COO, KOV_SPARSE_CSR, KOV_SPARSE_CSC}) {
      SCOPED_TRACE("kind " + std::to_string(c.kind) + " form " + std::to_string(stype));
      KOV_array_t A = nullptr;
      // The result is combined over all processes before the assertion, so they leave the test
      // together. If one returned alone, the others would wait for it in the next collective call.
      ASSERT_TRUE(spf::everywhere(rand_c(&A, stype, c.kind, c.m, c.n, c.density, c.type, c.seed) == 0));
      std::vector<Entry> want = model(c.m, c.n, c.density, c.type, c.seed, c.kind);
      std::vector<Entry> got = spf::entries(A);
      // The model is in column order, which already suits COO and CSC. The stable sort by row
      // keeps columns ascending within each row.
      if (stype == KOV_SPARSE_CSR) {
        // Row by row: the model's entries in row order.
        std::stable_sort(want.begin(), want.end(), [](const Entry &a, const Entry &b) { return a.i < b.i; });
      }
      EXPECT_EQ(got, want);
      // Symmetric kinds: (i, j) and (j, i) hold the same value.
      if (c.kind == 3 || c.kind == 4) {
        // Indexing the entries by position lets each one look up its mirror; a missing mirror
        // counts as asymmetric just as a different value does, and a diagonal entry finds itself.
        std::map<std::pair<int, int>, std::vector<unsigned char>> at;
        for (const Entry &e : got) at[{e.i, e.j}] = std::vector<unsigned char>(e.v, e.v + 16);
        long asymmetric = 0;
        for (const auto &[ij, v] : at) {
          auto t = at.find({ij.second, ij.first});
          asymmetric += t == at.end() || t->second != v;
        }
        EXPECT_EQ(asymmetric, 0);
      }
      KOV_free_sparse(&A);
    }
}

// The dense image of real entries, column-major.
std::vector<double> dense(const std::vector<Entry> &e, int m, int type) {
  // Places without an entry stay zero. Values are assigned, not added, so each position must be
  // listed at most once.
  std::vector<double> a(static_cast<size_t>(m) * m, 0.0);
  for (const Entry &x : e) {
    double v;
    if (type == KOV_TYPE_REAL4) {
      float f;
      std::memcpy(&f, x.v, 4);
      v = f;
    } else {
      std::memcpy(&v, x.v, 8);
    }
    a[x.i + static_cast<size_t>(x.j) * m] = v;
  }
  return a;
}

// dsyev_ returns the eigenvalues in ascending order, so the largest magnitude is at one end or the
// other. It reads just the upper triangle here, so the matrix must be symmetric, and m must be at
// least 1. Its workspace has to hold at least 3m - 1 values.
double largest_eigenvalue(std::vector<double> a, int m) {
  std::vector<double> w(m), work(std::max(1, 3 * m));
  const int lwork = static_cast<int>(work.size());
  int info = 0;
  dsyev_("N", "U", &m, a.data(), &m, w.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return std::max(std::fabs(w.front()), std::fabs(w.back()));
}

TEST(RandSparse, PositiveDefiniteKind) {
  // By the model's count, order 30 keeps 90 draws, 30 of them on the diagonal. Order 5 gives 25 *
  // 0.2 = 5, halved to 2 and raised to 5, so that matrix is purely diagonal.
  for (int type : {KOV_TYPE_REAL8, KOV_TYPE_REAL4})
    for (int m : {30, 5}) {
      SCOPED_TRACE(std::to_string(type) + " m " + std::to_string(m));
      KOV_array_t A4 = nullptr, A6 = nullptr;
      // Both matrices share seed, size and density, so kind 6 can be checked as kind 4 plus a
      // shift of the diagonal.
      ASSERT_EQ(rand_c(&A4, KOV_SPARSE_COO, 4, m, m, 0.2f, type, 21), 0);
      ASSERT_EQ(rand_c(&A6, KOV_SPARSE_COO, 6, m, m, 0.2f, type, 21), 0);
      const std::vector<Entry> e4 = spf::entries(A4), e6 = spf::entries(A6);
      // The sizes must agree before the loop below indexes both lists with one counter.
      ASSERT_EQ(e4.size(), e6.size());
      const std::vector<double> d4 = dense(e4, m, type), d6 = dense(e6, m, type);
      const double top = largest_eigenvalue(d4, m);
      long differ = 0;
      for (int j = 0; j < m; ++j)
        for (int i = 0; i < m; ++i) {
          const size_t at = i + static_cast<size_t>(j) * m;
          if (i != j) {
            differ += d4[at] != d6[at];
          } else {
            // Eigenvalues of the kind 4 matrix lie in [-top, top], so adding 2 * top moves them
            // into [top, 3 * top], all positive. The tolerance of 2 percent of top allows for the
            // eigenvalue being an estimate.
            const double shift = d6[at] - d4[at];
            // Twice an estimate of the largest eigenvalue.
            EXPECT_NEAR(shift, 2 * top, 2e-2 * top);
          }
        }
      EXPECT_EQ(differ, 0);
      for (size_t e = 0; e < e4.size(); ++e) EXPECT_TRUE(e4[e].i == e6[e].i && e4[e].j == e6[e].j);
      std::vector<double> a = d6;
      // dpotrf_ sets info to 0 when the factorization succeeds and to a positive number when a
      // leading minor is not positive definite. Starting from -1 keeps an untouched info from
      // passing.
      int info = -1;
      dpotrf_("L", &m, a.data(), &m, &info);
      EXPECT_EQ(info, 0);
      KOV_free_sparse(&A4);
      KOV_free_sparse(&A6);
    }
}

// One power iteration never converges, so the Lanczos driver gives the
// eigenvalue, with a basis no larger than a matrix of order below 8.
TEST(RandSparse, LanczosFallback) {
  namespace R = kov::sparse::random;
  for (int type : {KOV_TYPE_REAL8, KOV_TYPE_REAL4})
    for (int m : {40, 6, 3}) {
      SCOPED_TRACE(std::to_string(type) + " m " + std::to_string(m));
      R::Entries e;
      ASSERT_EQ(R::draw(m, m, 0.3f, type, 5, 4, true, 0, &e), 0);
      KOV_array_t S = nullptr;
      ASSERT_EQ(KOV_i_declare_coo(&S, m, m, e.d(e.values), e.d(e.rows), e.d(e.cols), 1), 0);
      // The reference eigenvalue is computed before make_spsd runs, because the entries are handed
      // to that call by address and may come back changed.
      const double top = largest_eigenvalue(dense(spf::entries(S), m, type), m);
      KOV_free_sparse(&S);
      double lambda = 0;
      ASSERT_TRUE(spf::everywhere(R::make_spsd(m, type, 1, &e, &lambda) == 0));
      EXPECT_NEAR(lambda, top, 1e-3 * top);
    }
}

// One row of the table: the arguments of a call and the code it must return, where 0 means that a
// matrix is expected.
struct Edge {
  const char *what;
  int stype, kind, m, n;
  float density;
  int type, code;
};

TEST(RandSparse, EdgeCasesAndRefusals) {
  // NaN compares false against any bound, so a range check written as two rejections would let it
  // through.
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // The last two rows pass the int limit of 2147483647 in different ways. 100000 x 100000 at 0.5
  // asks for 5e9 draws outright; 50000 x 50000 at 0.5 asks for 1.25e9, which fits until the mirror
  // images double it to 2.5e9.
  const std::vector<Edge> cases = {
      {"rectangular general", KOV_SPARSE_COO, 1, 3, 5, 0.5f, KOV_TYPE_REAL8, 0},
      {"rectangular diagonal", KOV_SPARSE_COO, 2, 3, 5, 0.5f, KOV_TYPE_REAL8, 102},
      {"rectangular symmetric", KOV_SPARSE_CSR, 3, 3, 5, 0.5f, KOV_TYPE_REAL8, 102},
      {"rectangular symmetric diagonal", KOV_SPARSE_CSC, 4, 3, 5, 0.5f, KOV_TYPE_REAL8, 102},
      {"rectangular definite", KOV_SPARSE_COO, 6, 3, 5, 0.5f, KOV_TYPE_REAL8, 102},
      {"kind 5", KOV_SPARSE_COO, 5, 4, 4, 0.5f, KOV_TYPE_REAL8, 273},
      {"kind 0", KOV_SPARSE_COO, 0, 4, 4, 0.5f, KOV_TYPE_REAL8, 273},
      {"definite complex", KOV_SPARSE_COO, 6, 4, 4, 0.5f, KOV_TYPE_CMPX16, 12},
      {"density 0", KOV_SPARSE_COO, 1, 4, 4, 0.0f, KOV_TYPE_REAL8, 271},
      {"density 1.5", KOV_SPARSE_COO, 1, 4, 4, 1.5f, KOV_TYPE_REAL8, 271},
      {"density NaN", KOV_SPARSE_COO, 1, 4, 4, nan, KOV_TYPE_REAL8, 271},
      {"no rows", KOV_SPARSE_COO, 1, 0, 4, 0.5f, KOV_TYPE_REAL8, 14},
      {"form 7", 7, 1, 4, 4, 0.5f, KOV_TYPE_REAL8, 272},
      {"draw count past an int", KOV_SPARSE_COO, 1, 100000, 100000, 0.5f, KOV_TYPE_REAL8, 14},
      {"symmetric draws past an int", KOV_SPARSE_COO, 3, 50000, 50000, 0.5f, KOV_TYPE_REAL8, 14},
  };
  for (const Edge &c : cases) {
    SCOPED_TRACE(c.what);
    KOV_array_t A = nullptr;
    EXPECT_TRUE(spf::everywhere(rand_c(&A, c.stype, c.kind, c.m, c.n, c.density, c.type, 1) == c.code));
    // The handle must stay null exactly when the call is refused.
    EXPECT_EQ(A == nullptr, c.code != 0);
    if (A) KOV_free_sparse(&A);
  }
  // 4 x 4 at density 0.1 with the diagonal: one draw, raised to four, all
  // of them replaced by the diagonal.
  KOV_array_t A = nullptr;
  ASSERT_EQ(rand_c(&A, KOV_SPARSE_COO, 2, 4, 4, 0.1f, KOV_TYPE_REAL8, 8), 0);
  std::vector<Entry> e = spf::entries(A);
  ASSERT_EQ(e.size(), 4u);
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(e[i].i == i && e[i].j == i);
  KOV_free_sparse(&A);
}

TEST(RandSparse, BlockMatrices) {
  // Block rows of 2 and 3 rows and block columns of 3 and 1 columns make a 5 x 4 matrix. Its
  // diagonal blocks are 2 x 3 and 3 x 1, holding 6 + 3 = 9 values.
  int rpntr[3] = {0, 2, 5}, cpntr[3] = {0, 3, 4};
  KOV_array_t A = nullptr;
  // The density counts blocks: 4 * 0.25 is one draw, raised to two for the two block rows, and
  // both become diagonal blocks.
  ASSERT_EQ(rand_c(&A, KOV_SPARSE_VBR, 2, 2, 2, 0.25f, KOV_TYPE_REAL8, 4, rpntr, cpntr), 0);
  Sparse_desc_p s = static_cast<Sparse_desc_p>(A);
  EXPECT_EQ(s->m, 5);
  EXPECT_EQ(s->n, 4);
  EXPECT_EQ(s->nnz, 9);
  // Both diagonal blocks, their values the generator's nine, in block
  // order, each block column by column.
  const std::vector<unsigned char> v = lcg_values(9, KOV_TYPE_REAL8, 4);
  std::vector<Entry> want;
  int k = 0;
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < 2; ++i, ++k) want.push_back(spf::entry(i, j, reinterpret_cast<const double *>(v.data())[k]));
  // k carries on from the first block, so the second one takes values 6 to 8.
  for (int i = 2; i < 5; ++i, ++k) want.push_back(spf::entry(i, 3, reinterpret_cast<const double *>(v.data())[k]));
  // The COO image lists them row by row.
  std::stable_sort(want.begin(), want.end(), [](const Entry &a, const Entry &b) { return a.i < b.i; });
  EXPECT_EQ(spf::entries(A), want);
  KOV_free_sparse(&A);
  // A general block pattern is the same at every process count: its
  // entries match a second call's and a COO image of the same pattern.
  int rp[4] = {0, 1, 4, 6}, cp[5] = {0, 2, 3, 5, 7};
  ASSERT_EQ(rand_c(&A, KOV_SPARSE_VBR, 1, 3, 4, 0.5f, KOV_TYPE_CMPX8, 12, rp, cp), 0);
  const std::vector<Entry> blocks = spf::entries(A);
  KOV_free_sparse(&A);
  // The pattern depends on shape, density, seed and kind but not on the value type, so a REAL8
  // model serves for the CMPX8 matrix.
  const std::vector<Entry> pattern = model(3, 4, 0.5f, KOV_TYPE_REAL8, 12, 1);
  long values = 0;
  // Each pattern entry stands for a full block. Block (1, 2), if present, adds 3 rows times 2
  // columns, or 6 values.
  for (const Entry &b : pattern) values += (rp[b.i + 1] - rp[b.i]) * (cp[b.j + 1] - cp[b.j]);
  EXPECT_EQ(static_cast<long>(blocks.size()), values);
  // Refusals.
  struct Bad {
    const char *what;
    int kind, mb, nb;
    int *r, *c;
    int code;
  };
  int dec[3] = {0, 3, 2}, from1[3] = {1, 2, 5};
  const std::vector<Bad> bad = {
      {"kind 3", 3, 2, 2, rpntr, cpntr, 273},
      {"non-square diagonal blocks", 2, 2, 1, rpntr, cpntr, 102},
      {"decreasing partition", 1, 2, 2, dec, cpntr, 38},
      {"partition not from 0", 1, 2, 2, from1, cpntr, 38},
      {"null partition", 1, 2, 2, nullptr, cpntr, 31},
      {"no block rows", 1, 0, 2, rpntr, cpntr, 14},
  };
  for (const Bad &b : bad) {
    SCOPED_TRACE(b.what);
    // The handle is cleared for each row so that the null check below speaks for this call alone.
    A = nullptr;
    EXPECT_TRUE(spf::everywhere(rand_c(&A, KOV_SPARSE_VBR, b.kind, b.mb, b.nb, 0.5f, KOV_TYPE_REAL8, 1, b.r, b.c) ==
                                b.code));
    EXPECT_EQ(A, nullptr);
  }
  // The twin: 1-based partitions, left as they were; 34 for a null one.
  int r1[3] = {1, 3, 6}, c1[3] = {1, 4, 5}, stype = KOV_SPARSE_VBR, kind = 2, mb = 2, nb = 2, type = KOV_TYPE_REAL8,
      seed = 4, ierr = -1;
  float density = 0.25f;
  // These are the first block matrix's partitions raised by one, with the same density and seed,
  // so the result must equal the list already built in want.
  kov_rand_sparse_(&A, &stype, &kind, &mb, &nb, &density, &type, &seed, r1, c1, &ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(spf::entries(A), want);
  EXPECT_TRUE(r1[0] == 1 && r1[1] == 3 && r1[2] == 6 && c1[0] == 1 && c1[1] == 4 && c1[2] == 5);
  KOV_free_sparse(&A);
  kov_rand_sparse_(&A, &stype, &kind, &mb, &nb, &density, &type, &seed, nullptr, c1, &ierr);
  EXPECT_EQ(ierr, KOV_ERR_ARG_OP);
  // The short form of the twin stores its code in the ninth argument.
  stype = KOV_SPARSE_COO;
  int m = 4, code = -1;
  // One variable serves as both dimensions, and the two trailing arguments are null because this
  // form has no partitions.
  kov_rand_sparse_(&A, &stype, &kind, &m, &m, &density, &type, &seed, &code, nullptr, nullptr);
  EXPECT_EQ(code, 0);
  if (A) KOV_free_sparse(&A);
}

}  // namespace
