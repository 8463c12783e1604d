// The local update kernels C := C - A B against BLAS dgemm_ with alpha -1
// and beta 1: every kernel on every instruction set the processor has, on
// the sizes each accepts, with leading dimensions three above the row
// counts; the padding rows and the cells around each operand must stay as
// they were. The blocking-factor rule against its closed form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "kov/kov-c.h"
#include "vrenk_lu_update.h"
#include "vrenk_sysinfo.h"

extern "C" void dgemm_(const char *transa, const char *transb, const int *m, const int *n,
                       const int *k, const double *alpha, const double *a, const int *lda,
                       const double *b, const int *ldb, const double *beta, double *c,
                       const int *ldc, size_t, size_t);

namespace {

using kov::lu::KernelIsa;

constexpr double kGuard = -7.25e301;
constexpr long kPad = 16;  // guard doubles before and after each operand

// A column-major rows x cols matrix with leading dimension ld inside a
// 64-byte-aligned block, kPad guard doubles on either side (the first
// element is 64-byte aligned, or shifted by `shift` doubles).
struct Matrix {
  int rows, cols, ld;
  long size;
  double *block;
  double *data;
  Matrix(int r, int c, int l, int shift = 0) : rows(r), cols(c), ld(l) {
    size = static_cast<long>(l) * (c > 0 ? c : 1);
    const long total = size + 2 * kPad + 8;
    const size_t bytes = ((total * sizeof(double) + 63) / 64) * 64;
    block = static_cast<double *>(std::aligned_alloc(64, bytes));
    data = block + kPad + shift;
    for (long i = 0; i < total; ++i) block[i] = kGuard;
  }
  ~Matrix() { std::free(block); }
  Matrix(const Matrix &) = delete;
  Matrix &operator=(const Matrix &) = delete;
  double &operator()(int i, int j) { return data[i + static_cast<long>(j) * ld]; }
  void fill(std::mt19937_64 &g) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < rows; ++i) (*this)(i, j) = u(g);
  }
  void copy_from(const Matrix &o) {
    std::memcpy(block, o.block, (size + 2 * kPad + 8) * sizeof(double));
  }
  double frobenius() {
    double s = 0;
    for (int j = 0; j < cols; ++j)
      for (int i = 0; i < rows; ++i) s += (*this)(i, j) * (*this)(i, j);
    return std::sqrt(s);
  }
  // Guard cells (around the matrix and in the padding rows) that changed.
  long spoilt_guards() const {
    long bad = 0;
    const long total = size + 2 * kPad + 8;
    for (long p = 0; p < total; ++p) {
      const long off = (block + p) - data;
      const bool inside = off >= 0 && off < size && off % ld < rows;
      if (!inside && std::memcmp(&block[p], &kGuard, sizeof(double)) != 0) ++bad;
    }
    return bad;
  }
};

struct Case {
  int m, n, k;
};

const Case kCases[] = {{1, 1, 1},     {5, 7, 2},     {8, 8, 8},  {9, 9, 9},    {48, 48, 48},
                       {100, 37, 13}, {2016, 3, 24}, {12, 6, 3}, {36, 27, 51}, {4000, 4000, 48}};

std::vector<KernelIsa> isas() {
  std::vector<KernelIsa> v{KernelIsa::portable};
  if (kov::lu::best_kernel_isa() >= KernelIsa::avx2) v.push_back(KernelIsa::avx2);
  if (kov::lu::best_kernel_isa() >= KernelIsa::avx512) v.push_back(KernelIsa::avx512);
  return v;
}

const char *isa_name(KernelIsa isa) {
  return isa == KernelIsa::avx512 ? "avx512" : isa == KernelIsa::avx2 ? "avx2" : "portable";
}

// Runs kernel(A, B, C) on random operands of case c and compares with
// dgemm_; a_shift, c_shift move A's and C's first elements off the
// 64-byte boundary.
template <class F>
void check(const Case &c, F &&kernel, int c_shift = 0) {
  SCOPED_TRACE(::testing::Message() << "M=" << c.m << " N=" << c.n << " K=" << c.k);
  std::mt19937_64 g(1000003u * c.m + 1009u * c.n + c.k);
  Matrix a(c.m, c.k, c.m + 3), b(c.k, c.n, c.k + 3), cm(c.m, c.n, c.m + 3, c_shift),
      ref(c.m, c.n, c.m + 3, c_shift);
  a.fill(g), b.fill(g), cm.fill(g);
  ref.copy_from(cm);
  const double minus = -1.0, plus = 1.0;
  dgemm_("N", "N", &c.m, &c.n, &c.k, &minus, a.data, &a.ld, b.data, &b.ld, &plus, ref.data, &ref.ld,
         1, 1);
  kernel(a, b, cm);
  const double tol = 10.0 * c.k * 2.220446049250313e-16 * a.frobenius() * b.frobenius();
  double worst = 0;
  for (int j = 0; j < c.n; ++j)
    for (int i = 0; i < c.m; ++i) {
      const double d = std::fabs(cm(i, j) - ref(i, j));
      if (!(d <= worst)) worst = d;
    }
  EXPECT_LE(worst, tol);
  EXPECT_EQ(cm.spoilt_guards(), 0);
  EXPECT_EQ(a.spoilt_guards(), 0);
  EXPECT_EQ(b.spoilt_guards(), 0);
}

class UpdateKernels : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_EQ(KOV_init(), 0); }
  void TearDown() override { kov::lu::set_kernel_isa(kov::lu::best_kernel_isa()); }
};

TEST_F(UpdateKernels, GeneralKernelMatchesDgemm) {
  for (KernelIsa isa : isas()) {
    SCOPED_TRACE(isa_name(isa));
    ASSERT_TRUE(kov::lu::set_kernel_isa(isa));
    for (const Case &c : kCases)
      check(c, [&](Matrix &a, Matrix &b, Matrix &cm) {
        dgemmx_am1_(&c.m, &c.n, &c.k, a.data, &a.ld, b.data, &b.ld, cm.data, &cm.ld);
      });
  }
}

TEST_F(UpdateKernels, DgemmFormMatchesDgemm) {
  const double minus = -1.0, plus = 1.0;
  for (const Case &c : kCases)
    check(c, [&](Matrix &a, Matrix &b, Matrix &cm) {
      dgemm_3x3_("N", "N", &c.m, &c.n, &c.k, &minus, a.data, &a.ld, b.data, &b.ld, &plus, cm.data,
                 &cm.ld, 1, 1);
    });
}

// With other ALPHA and BETA the edges (the first N mod 3 columns, the top
// M mod 3 rows) are dgemm_'s; of the rest, the K mod 3 rank-1 updates
// (all K of them when K <= 2) add ALPHA a b and the micro-kernel part
// subtracts a b, unscaled by BETA.
TEST_F(UpdateKernels, DgemmFormEdgesTakeAlphaAndBeta) {
  const double alpha = 2.0, beta = 0.5;
  for (const Case &c : {Case{5, 7, 2}, Case{5, 7, 4}, Case{8, 10, 7}}) {
    SCOPED_TRACE(::testing::Message() << "M=" << c.m << " N=" << c.n << " K=" << c.k);
    std::mt19937_64 g(31u * c.m + c.k);
    Matrix a(c.m, c.k, c.m + 3), b(c.k, c.n, c.k + 3), cm(c.m, c.n, c.m + 3);
    a.fill(g), b.fill(g), cm.fill(g);
    std::vector<double> want(static_cast<size_t>(c.m) * c.n);
    const int mr = c.m % 3, nc = c.n % 3, kr = c.k <= 2 ? c.k : c.k % 3;
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.m; ++i) {
        double s = 0, t = 0;
        for (int p = 0; p < c.k; ++p) (p < kr ? s : t) += a(i, p) * b(p, j);
        const bool edge = j < nc || i < mr;
        want[i + static_cast<size_t>(j) * c.m] =
            edge ? alpha * (s + t) + beta * cm(i, j) : cm(i, j) + alpha * s - t;
      }
    dgemm_3x3_("N", "N", &c.m, &c.n, &c.k, &alpha, a.data, &a.ld, b.data, &b.ld, &beta, cm.data,
               &cm.ld, 1, 1);
    for (int j = 0; j < c.n; ++j)
      for (int i = 0; i < c.m; ++i)
        EXPECT_NEAR(cm(i, j), want[i + static_cast<size_t>(j) * c.m], 1e-13) << i << "," << j;
    EXPECT_EQ(cm.spoilt_guards(), 0);
  }
}

TEST_F(UpdateKernels, MicroKernelsMatchDgemm) {
  for (KernelIsa isa : isas()) {
    SCOPED_TRACE(isa_name(isa));
    ASSERT_TRUE(kov::lu::set_kernel_isa(isa));
    for (const Case &c : kCases) {
      if (c.m % 3 == 0 && c.n % 3 == 0 && c.k % 3 == 0)
        check(c, [&](Matrix &a, Matrix &b, Matrix &cm) {
          pp_dgemmx_am1_3x3_(c.m, c.n, c.k, a.data, a.ld, b.data, b.ld, cm.data, cm.ld);
        });
      if (c.m % 4 == 0 && c.n % 4 == 0 && c.k % 2 == 0)
        check(c, [&](Matrix &a, Matrix &b, Matrix &cm) {
          pp_dgemmx_am1_4x4_(c.m, c.n, c.k, a.data, a.ld, b.data, b.ld, cm.data, cm.ld);
        });
    }
  }
}

TEST_F(UpdateKernels, BlockedDriverMatchesDgemm) {
  // Blocking factors of the 8 MiB rule and small ones that reach every
  // branch: M below NB, N below NB, both above with bottom, right and
  // corner remainders, and exact multiples.
  struct Blocked {
    Case c;
    int nb;
  };
  const Blocked cases[] = {{{48, 48, 48}, 960}, {{2016, 3, 24}, 984}, {{2016, 1995, 24}, 984},
                           {{120, 99, 24}, 48}, {{96, 48, 48}, 48},   {{144, 75, 24}, 48},
                           {{72, 30, 24}, 48},  {{48, 9, 48}, 24},    {{24, 51, 24}, 48},
                           {{48, 48, 24}, 0}};
  for (KernelIsa isa : isas()) {
    SCOPED_TRACE(isa_name(isa));
    ASSERT_TRUE(kov::lu::set_kernel_isa(isa));
    for (const Blocked &bc : cases) {
      SCOPED_TRACE(::testing::Message() << "NB=" << bc.nb);
      const long elems = 2L * (bc.nb > 0 ? bc.nb : 1) * bc.c.k;
      Matrix buf(static_cast<int>(elems), 1, static_cast<int>(elems));
      check(bc.c, [&](Matrix &a, Matrix &b, Matrix &cm) {
        dgemmx_am1_24x3_(&bc.c.m, &bc.c.n, &bc.c.k, a.data, &a.ld, b.data, &b.ld, cm.data, &cm.ld,
                         &bc.nb, buf.data);
      });
      EXPECT_EQ(buf.spoilt_guards(), 0);
    }
  }
}

TEST_F(UpdateKernels, BlockingFactorRule) {
  const int64_t eight_mib = 8388608;
  EXPECT_EQ(kov::lu::skinny_mm_nb(24, eight_mib), 984);
  EXPECT_EQ(kov::lu::skinny_mm_nb(48, eight_mib), 960);
  // The closed form: the largest multiple of 24 with 8 (x x + 2 K x) <= E.
  for (int k : {1, 3, 24, 48, 96, 240})
    for (int64_t e : {13824L, 65536L, 524288L, 1048576L, 4194304L, eight_mib, 33554432L}) {
      const int nb = kov::lu::skinny_mm_nb(k, e);
      SCOPED_TRACE(::testing::Message() << "K=" << k << " E=" << e << " NB=" << nb);
      EXPECT_EQ(nb % 24, 0);
      const double x = nb, y = nb + 24.0;
      if (nb > 0) {
        EXPECT_LE(8 * (x * x + 2 * k * x), e * (1 + 1e-6));
      }
      EXPECT_GT(8 * (y * y + 2 * k * y), e * (1 - 1e-6));
    }
  // A cache too small for one block of 24, or none: 0, never a division.
  EXPECT_EQ(kov::lu::skinny_mm_nb(24, 13824), 24);
  EXPECT_EQ(kov::lu::skinny_mm_nb(24, 13823), 0);
  EXPECT_EQ(kov::lu::skinny_mm_nb(24, 0), 0);
  EXPECT_EQ(kov::lu::skinny_mm_nb(24, -1), 0);
  EXPECT_EQ(kov::lu::skinny_mm_nb(0, eight_mib), 0);
  EXPECT_EQ(kov::lu::skinny_mm_nb(2000000000, eight_mib), 0);
  // The runtime's cache size gives the factor of the rule.
  int cache = 0, nb = -1;
  KOV_i_get_ecache_size(&cache);
  get_skinny_mm_nb(48, &nb);
  EXPECT_EQ(nb, kov::lu::skinny_mm_nb(48, cache));
}

// The chooser's packing buffer, as a setup would hold it: setup 7 has one.
double *setup_buffer = nullptr;
int64_t setup_bytes = 0;
void lookup(int id, double **data, int64_t *bytes) {
  *data = id == 7 ? setup_buffer : nullptr;
  *bytes = id == 7 ? setup_bytes : 0;
}

TEST_F(UpdateKernels, ChooserTakesBlockedDriverOnlyWhenAllowed) {
  const int64_t eight_mib = 8388608;
  Matrix buf(static_cast<int>(eight_mib / 8), 1, static_cast<int>(eight_mib / 8));
  setup_buffer = buf.data, setup_bytes = eight_mib;
  kov::lu::set_align_buffer_lookup(lookup);
  alignas(64) static double a[8], b[8], c[16];
  // The conditions, one at a time.
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 48, a, b, c, buf.data, eight_mib, eight_mib), 960);
  EXPECT_EQ(kov::lu::blocked_update_nb(2016, 3, 24, a, b, c, buf.data, eight_mib, eight_mib), 984);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 72, 48, a, b, c, buf.data, eight_mib, eight_mib), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(36, 36, 48, a, b, c, buf.data, eight_mib, eight_mib), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 47, 48, a, b, c, buf.data, eight_mib, eight_mib), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 36, a, b, c, buf.data, eight_mib, eight_mib), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 48, a, b, c + 1, buf.data, eight_mib, eight_mib), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 48, a + 1, b, c, buf.data, eight_mib, eight_mib), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 48, a, b + 1, c, buf.data, eight_mib, eight_mib), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 48, a, b, c, nullptr, 0, eight_mib), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 48, a, b, c, buf.data, 1000, eight_mib), 0);
  // A tiny or unknown cache takes the general kernel.
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 48, a, b, c, buf.data, eight_mib, 4096), 0);
  EXPECT_EQ(kov::lu::blocked_update_nb(48, 48, 48, a, b, c, buf.data, eight_mib, 0), 0);

  // Whichever way it goes, the result is dgemm's; setup 3 has no buffer.
  for (int id : {7, 3})
    for (const Case &cs : {Case{48, 48, 48}, Case{48, 72, 48}, Case{2016, 3, 24}, Case{5, 7, 2}})
      for (int shift : {0, 1}) {
        SCOPED_TRACE(::testing::Message() << "setup " << id << " shift " << shift);
        check(
            cs,
            [&](Matrix &a, Matrix &b, Matrix &cm) {
              kov_dgemmx_am1_(&id, &cs.m, &cs.n, &cs.k, a.data, &a.ld, b.data, &b.ld, cm.data,
                              &cm.ld);
            },
            shift);
      }
  EXPECT_EQ(buf.spoilt_guards(), 0);
  kov::lu::set_align_buffer_lookup(nullptr);
}

// The tuned path's update cuts C so that the packed driver takes all of it
// but thin edges, whatever the sizes: the driver has run when it has
// written its packing buffer. Sizes with a depth off a multiple of 24 or
// fewer than 24 rows or columns take the general kernel whole, and leave
// the buffer as it was. Either way the result is dgemm's.
TEST_F(UpdateKernels, UpdateInPartsPacksEverySizeItCan) {
  int cache = 0;
  KOV_i_get_ecache_size(&cache);
  const int64_t bytes = cache;
  Matrix buf(static_cast<int>(bytes / 8), 1, static_cast<int>(bytes / 8));
  // Rows as the blocking factor NB of the depth plus an offset, columns
  // likewise or a fixed count; the driver packs (and so writes its buffer)
  // once a part of C has NB rows.
  struct PartCase {
    int dm, dn, fixed_n, k;
    bool packs;
  };
  const PartCase cases[] = {{8, 30, 0, 48, true},  {5, 0, 50, 24, true},    {40, 0, 31, 48, true},
                            {0, 24, 0, 48, true},  {24, -24, 0, 48, true},  {17, 17, 0, 24, true},
                            {0, 0, 0, 48, true},   {8, 30, 0, 36, false},   {-30, 30, 0, 48, false},
                            {8, 0, 20, 48, false}};
  for (const PartCase &pc : cases) {
    const int nb = kov::lu::skinny_mm_nb(pc.k, bytes);
    ASSERT_GT(nb, 0);
    const int m = nb + pc.dm, n = pc.fixed_n ? pc.fixed_n : nb + pc.dn, k = pc.k;
    SCOPED_TRACE(::testing::Message() << "M=" << m << " N=" << n << " K=" << k);
    for (long i = 0; i < buf.size; ++i) buf.data[i] = kGuard;
    const int lda = (m + 7) / 8 * 8, ldb = (k + 7) / 8 * 8;
    std::mt19937_64 g(31u * m + 7u * n + k);
    Matrix a(m, k, lda), b(k, n, ldb), cm(m, n, lda), ref(m, n, lda);
    a.fill(g), b.fill(g), cm.fill(g);
    ref.copy_from(cm);
    const double minus = -1.0, plus = 1.0;
    dgemm_("N", "N", &m, &n, &k, &minus, a.data, &a.ld, b.data, &b.ld, &plus, ref.data, &ref.ld,
           1, 1);
    kov::lu::update_in_parts(buf.data, bytes, m, n, k, a.data, a.ld, b.data, b.ld, cm.data,
                             cm.ld);
    const double tol = 10.0 * k * 2.220446049250313e-16 * a.frobenius() * b.frobenius();
    double worst = 0;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < m; ++i) worst = std::max(worst, std::fabs(cm(i, j) - ref(i, j)));
    EXPECT_LE(worst, tol);
    EXPECT_EQ(cm.spoilt_guards(), 0);
    EXPECT_EQ(std::memcmp(&buf.data[0], &kGuard, sizeof(double)) != 0, pc.packs);
    EXPECT_EQ(buf.spoilt_guards(), 0);
  }
}

TEST_F(UpdateKernels, BlockCopy) {
  const int rows = 5, cols = 4, one = 1;
  Matrix src(rows, cols, 9), dst(rows, cols, 7);
  std::mt19937_64 g(5);
  src.fill(g);
  ram2c_d_(&rows, &cols, src.data, &src.ld, dst.data, &dst.ld);
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) EXPECT_EQ(dst(i, j), src(i, j));
  EXPECT_EQ(dst.spoilt_guards(), 0);
  const int zero = 0;
  Matrix untouched(rows, cols, 7);
  ram2c_d_(&zero, &cols, src.data, &src.ld, untouched.data, &untouched.ld);
  ram2c_d_(&rows, &zero, src.data, &src.ld, untouched.data, &untouched.ld);
  long changed = 0;
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) changed += untouched(i, j) != kGuard;
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(untouched.spoilt_guards(), 0);
  // Element strides: every second element of a column, into a transposed place.
  const int two = 2, half = 2, ld1 = 1, ldt = 7;
  dmload_(&one, &half, src.data, &two, &ld1, dst.data, &ldt, &ldt);
  EXPECT_EQ(dst(0, 0), src(0, 0));
  EXPECT_EQ(dst(0, 1), src(2, 0));
}

}  // namespace
