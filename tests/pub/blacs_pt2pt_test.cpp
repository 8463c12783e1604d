// Typed point-to-point of the grid layer: every element type in both calling
// forms, general and trapezoidal blocks, sent around a ring of the grid.
// The received elements must be bit-identical to the sender's, and every
// element outside the block must keep its sentinel bytes.
#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "vrenk_blacs.h"

namespace {

// One element type in one calling form, behind a signature over untyped
// matrices (the C forms take scalars by value, the Fortran forms by
// address, with hidden lengths for the two letters).
using GeFn = void (*)(int ctxt, int m, int n, void *A, int lda, int r, int c);
using TrFn = void (*)(int ctxt, const char *uplo, const char *diag, int m, int n, void *A,
                      int lda, int r, int c);

template <class T, void (*F)(int, int, int, T *, int, int, int)>
void c_ge(int ctxt, int m, int n, void *A, int lda, int r, int c) {
  F(ctxt, m, n, static_cast<T *>(A), lda, r, c);
}
template <class T, void (*F)(int, const char *, const char *, int, int, T *, int, int, int)>
void c_tr(int ctxt, const char *uplo, const char *diag, int m, int n, void *A, int lda, int r,
          int c) {
  F(ctxt, uplo, diag, m, n, static_cast<T *>(A), lda, r, c);
}
template <class T, void (*F)(int *, int *, int *, T *, int *, int *, int *)>
void f_ge(int ctxt, int m, int n, void *A, int lda, int r, int c) {
  F(&ctxt, &m, &n, static_cast<T *>(A), &lda, &r, &c);
}
template <class T, void (*F)(int *, const char *, const char *, int *, int *, T *, int *, int *,
                             int *, size_t, size_t)>
void f_tr(int ctxt, const char *uplo, const char *diag, int m, int n, void *A, int lda, int r,
          int c) {
  F(&ctxt, uplo, diag, &m, &n, static_cast<T *>(A), &lda, &r, &c, std::strlen(uplo),
    std::strlen(diag));
}

struct Form {
  const char *name;
  size_t esize;
  GeFn gesd, gerv;
  TrFn trsd, trrv;
};

#define C_FORM(L, T)                                                                        \
  Form {                                                                                    \
    "C" #L, sizeof(T), c_ge<T, C##L##gesd2d>, c_ge<T, C##L##gerv2d>, c_tr<T, C##L##trsd2d>, \
        c_tr<T, C##L##trrv2d>                                                               \
  }
#define F_FORM(L, T)                                                                          \
  Form {                                                                                      \
    #L "_", sizeof(T), f_ge<T, L##gesd2d_>, f_ge<T, L##gerv2d_>, f_tr<T, L##trsd2d_>,         \
        f_tr<T, L##trrv2d_>                                                                   \
  }

const Form kForms[] = {C_FORM(i, int),       C_FORM(s, float),     C_FORM(d, double),
                       C_FORM(c, KOV_cmpx8), C_FORM(z, KOV_cmpx16), F_FORM(i, int),
                       F_FORM(s, float),     F_FORM(d, double),    F_FORM(c, KOV_cmpx8),
                       F_FORM(z, KOV_cmpx16)};

// uplo nullptr: a general block. expect: the number of elements the block
// holds when the case states it (-1: not stated).
struct Case {
  int m, n, lda_send, lda_recv;
  const char *uplo, *diag;
  int expect;
};

std::vector<Case> cases() {
  std::vector<Case> t = {
      // General blocks; an lda below m means m.
      {5, 3, 5, 9, nullptr, nullptr, 15},
      {4, 6, 7, 4, nullptr, nullptr, 24},
      {3, 4, 4, 3, nullptr, nullptr, 12},
      {6, 2, 3, 10, nullptr, nullptr, 12},
      {3, 3, 8, 1, nullptr, nullptr, 9},
      {7, 1, 9, 0, nullptr, nullptr, 7},
      {1, 5, 1, 3, nullptr, nullptr, 5},
      {0, 4, 1, 1, nullptr, nullptr, 0},
      {4, 0, 4, 6, nullptr, nullptr, 0},
      {0, 0, 1, 1, nullptr, nullptr, 0},
      // Trapezoids whose sizes are known independently of the rule.
      {4, 2, 10, 6, "U", "N", 7},
      {4, 2, 4, 5, "u", "U", 5},
      {2, 4, 3, 2, "L", "u", 5},
      {3, 3, 3, 3, "U", "N", 6},
      {3, 3, 3, 3, "L", "U", 3},
      {0, 3, 1, 1, "U", "N", 0},
      {3, 0, 3, 3, "L", "N", 0},
  };
  // Every shape class (m < n, m > n, m = n) under every letter.
  const int shapes[][2] = {{4, 2}, {2, 4}, {5, 5}, {6, 3}, {3, 6}, {1, 4}, {4, 1}};
  const char *uplos[] = {"U", "u", "L", "X"};
  const char *diags[] = {"N", "U", "u", "X"};
  int k = 0;
  for (auto &s : shapes)
    for (const char *u : uplos)
      for (const char *d : diags) {
        const int m = s[0], n = s[1];
        // Leading dimensions that differ between the sides, sometimes below m.
        const int lda_send = (k % 3 == 0) ? m - 1 : m + k % 4;
        const int lda_recv = (k % 3 == 1) ? 1 : m + 2 + k % 3;
        t.push_back({m, n, lda_send, lda_recv, u, d, -1});
        ++k;
      }
  return t;
}

char lower(char x) { return (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x; }

// Whether element (i, j) of an m x n block belongs to it.
bool in_block(const Case &c, int i, int j) {
  if (i < 0 || j < 0 || i >= c.m || j >= c.n) return false;
  if (!c.uplo) return true;
  const int s = lower(c.diag[0]) == 'u' ? 1 : 0;
  const int d = c.m - c.n;
  if (lower(c.uplo[0]) == 'u') return i - j <= std::max(d, 0) - s;
  return i - j >= std::min(d, 0) + s;
}

// The bytes of element (i, j) on the sender: a function of everything that
// distinguishes the message. The first byte never equals the sentinel.
constexpr unsigned char kSentinel = 0xA5;
void element_bytes(int sender, int form, int kase, int i, int j, size_t esize,
                   unsigned char *out) {
  uint64_t h = 1469598103934665603ull;
  for (int v : {sender, form, kase, i, j}) {
    h ^= static_cast<uint64_t>(v) + 0x9e3779b97f4a7c15ull;
    h *= 1099511628211ull;
    h ^= h >> 29;
  }
  for (size_t b = 0; b < esize; ++b) out[b] = static_cast<unsigned char>(h >> (8 * (b % 8)) ^ b);
  out[0] &= 0x7f;
}

struct Grid {
  int ctxt = -1, nprow = 0, npcol = 0, me = 0, np = 0;
};

Grid &grid() {
  static Grid g;
  if (g.ctxt >= 0) return g;
  Cblacs_pinfo(&g.me, &g.np);
  g.nprow = (g.np % 2 == 0 && g.np >= 4) ? 2 : 1;
  g.npcol = g.np / g.nprow;
  Cblacs_get(-1, 0, &g.ctxt);
  Cblacs_gridinit(&g.ctxt, "R", g.nprow, g.npcol);
  return g;
}

class GridEnvironment : public testing::Environment {
 public:
  void TearDown() override {
    Grid &g = grid();
    Cblacs_gridexit(g.ctxt);
    Cblacs_exit(1);
  }
};
const testing::Environment *const kEnv = testing::AddGlobalTestEnvironment(new GridEnvironment);

TEST(BlacsPt2pt, GridIsRowMajorOverTheWorld) {
  Grid &g = grid();
  int nprow, npcol, myrow, mycol;
  Cblacs_gridinfo(g.ctxt, &nprow, &npcol, &myrow, &mycol);
  EXPECT_EQ(nprow, g.nprow);
  EXPECT_EQ(npcol, g.npcol);
  EXPECT_EQ(myrow, g.me / g.npcol);
  EXPECT_EQ(mycol, g.me % g.npcol);
}

// Case k of form f: each process sends to the next one of the ring and
// overwrites its matrix at once; only after a barrier does the next process
// post the receive. Answers the number of wrong elements.
int exchange(int f, int k, const Case &c) {
  Grid &g = grid();
  const Form &form = kForms[f];
  const size_t E = form.esize;
  const int dest = (g.me + 1) % g.np, src = (g.me + g.np - 1) % g.np;
  SCOPED_TRACE(testing::Message() << form.name << (c.uplo ? "tr" : "ge") << " case " << k
                                  << ": m=" << c.m << " n=" << c.n << " uplo="
                                  << (c.uplo ? c.uplo : "-") << " diag="
                                  << (c.diag ? c.diag : "-") << " lda " << c.lda_send
                                  << "/" << c.lda_recv);
  // Sender: every element of the storage holds its own bytes.
  const int lds = std::max(c.m, c.lda_send);
  const size_t send_elems = static_cast<size_t>(lds) * (c.n + 1);
  std::vector<unsigned char> A(send_elems * E);
  for (size_t e = 0; e < send_elems; ++e)
    element_bytes(g.me, f, k, static_cast<int>(e % lds), static_cast<int>(e / lds), E,
                  &A[e * E]);
  if (c.uplo)
    form.trsd(g.ctxt, c.uplo, c.diag, c.m, c.n, A.data(), c.lda_send, dest / g.npcol,
              dest % g.npcol);
  else
    form.gesd(g.ctxt, c.m, c.n, A.data(), c.lda_send, dest / g.npcol, dest % g.npcol);
  std::memset(A.data(), 0xEE, A.size());
  MPI_Barrier(MPI_COMM_WORLD);

  // Receiver: sentinels everywhere, one spare column beyond the block.
  const int ldr = std::max(c.m, c.lda_recv);
  const size_t recv_elems = static_cast<size_t>(ldr) * (c.n + 1);
  std::vector<unsigned char> B(recv_elems * E, kSentinel);
  if (c.uplo)
    form.trrv(g.ctxt, c.uplo, c.diag, c.m, c.n, B.data(), c.lda_recv, src / g.npcol,
              src % g.npcol);
  else
    form.gerv(g.ctxt, c.m, c.n, B.data(), c.lda_recv, src / g.npcol, src % g.npcol);

  int landed = 0, bad = 0;
  std::vector<unsigned char> want(E), sentinel(E, kSentinel);
  for (size_t e = 0; e < recv_elems; ++e) {
    const int i = static_cast<int>(e % ldr), j = static_cast<int>(e / ldr);
    const unsigned char *got = &B[e * E];
    if (in_block(c, i, j)) {
      ++landed;
      element_bytes(src, f, k, i, j, E, want.data());
      if (std::memcmp(got, want.data(), E) != 0 && bad++ < 3)
        ADD_FAILURE() << "element (" << i << "," << j << ") differs from the sender's";
    } else if (std::memcmp(got, sentinel.data(), E) != 0 && bad++ < 3) {
      ADD_FAILURE() << "element (" << i << "," << j << ") outside the block was written";
    }
  }
  if (c.expect >= 0) {
    EXPECT_EQ(landed, c.expect);
  }
  return bad;
}

TEST(BlacsPt2pt, TypedBlocksLandBitExact) {
  const std::vector<Case> table = cases();
  int failures = 0;
  for (int f = 0; f < static_cast<int>(std::size(kForms)); ++f)
    for (int k = 0; k < static_cast<int>(table.size()); ++k) failures += exchange(f, k, table[k]);
  EXPECT_EQ(failures, 0);
}

// General blocks around the size from which a send travels in pieces
// (1 MiB): just below, at and above it, as one long column, a few long
// columns, many columns and many short columns, so that pieces begin and
// end inside columns and on column boundaries,
// with contiguous, padded and short leading dimensions on either side.
std::vector<Case> large_cases(size_t esize) {
  const int mib = static_cast<int>((size_t{1} << 20) / esize);  // elements in 1 MiB
  const int lds[][2] = {{0, 0}, {3, 0}, {0, 5}, {7, 2}, {-1, 11}, {1, -1}};
  std::vector<Case> t;
  int k = 0;
  auto add = [&](int m, int n) {
    const int *d = lds[k++ % std::size(lds)];
    // d: leading dimension minus m; -1 stands for an lda of 1 (below m).
    t.push_back({m, n, d[0] < 0 ? 1 : m + d[0], d[1] < 0 ? 1 : m + d[1], nullptr, nullptr,
                 m * n});
  };
  for (int n : {1, 4, 64}) {
    const int at = mib / n;
    add(at - 1, n);
    add(at, n);
    add(at, n);  // again, other leading dimensions, the send buffer reused
    add(at + 1, n);
    add(3 * at + 5, n);
  }
  add(mib / 37, 37);       // just below, odd column count
  add(mib / 37 + 1, 37);   // just above
  add(9 * mib + 3, 1);     // one long column in many pieces
  add(7, 9 * mib / 7 + 2); // many short columns, more than the pieces
  add(mib / 3 + 1, 10);    // fewer columns than pieces
  add(16 * mib / 3 + 5, 3); // the number of pieces capped; pieces cross from one column
                           // into the next
  return t;
}

TEST(BlacsPt2pt, LargeGeneralBlocksLandBitExact) {
  int failures = 0;
  for (int f = 0; f < static_cast<int>(std::size(kForms)); ++f) {
    const std::vector<Case> table = large_cases(kForms[f].esize);
    for (int k = 0; k < static_cast<int>(table.size()); ++k) failures += exchange(f, k, table[k]);
  }
  EXPECT_EQ(failures, 0);
}

// Messages from one process to another arrive in the order they were sent,
// for small (eager) and large (rendezvous) blocks alike; the trapezoid and
// general forms share the order.
TEST(BlacsPt2pt, SendsFromOneProcessArriveInOrder) {
  Grid &g = grid();
  const int dest = (g.me + 1) % g.np, src = (g.me + g.np - 1) % g.np;
  constexpr int kMessages = 6;
  for (int m : {3, 1 << 17}) {
    SCOPED_TRACE(testing::Message() << "m=" << m);
    std::vector<double> A(static_cast<size_t>(m) * 2);
    for (int k = 0; k < kMessages; ++k) {
      for (size_t e = 0; e < A.size(); ++e) A[e] = 1000.0 * g.me + k + 1e-3 * static_cast<double>(e);
      if (k % 2)
        Cdgesd2d(g.ctxt, m, 2, A.data(), m, dest / g.npcol, dest % g.npcol);
      else  // m >= 2: the full lower trapezoid of an m x 2 block with diagonal
        Cdtrsd2d(g.ctxt, "L", "N", m, 2, A.data(), m, dest / g.npcol, dest % g.npcol);
    }
    MPI_Barrier(MPI_COMM_WORLD);
    for (int k = 0; k < kMessages; ++k) {
      std::vector<double> B(A.size(), -1.0);
      if (k % 2)
        Cdgerv2d(g.ctxt, m, 2, B.data(), m, src / g.npcol, src % g.npcol);
      else
        Cdtrrv2d(g.ctxt, "L", "N", m, 2, B.data(), m, src / g.npcol, src % g.npcol);
      // Element (0, 1) is above the diagonal: not part of the lower trapezoid.
      for (size_t e = 0; e < B.size(); ++e) {
        const double want = (k % 2 == 0 && e == static_cast<size_t>(m))
                                ? -1.0
                                : 1000.0 * src + k + 1e-3 * static_cast<double>(e);
        if (B[e] != want) {
          ADD_FAILURE() << "message " << k << " element " << e << ": " << B[e] << " != " << want;
          break;
        }
      }
    }
  }
}

}  // namespace
