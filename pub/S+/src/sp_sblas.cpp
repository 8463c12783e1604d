// The block products of the numeric factorisation on compressed blocks:
// target := target - L x U, where the L panel block holds the rows of its
// pattern and the U block the columns of its pattern. When the product's
// rows and columns are exactly the target's stored ones the product is
// accumulated in place by one dgemm; otherwise it is formed in a work
// block and added through the patterns. Products of a small inner
// dimension (most of them: the narrow supernodes) are formed by direct
// loops instead, the target positions computed once per block pair: each
// entry is the fused multiply-add chain over the inner index in order,
// subtracted from the target, the sum the BLAS kernel forms for such
// shapes, without its call and packing.
#include <immintrin.h>

#include <cstdlib>

#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

double SP_gemm_flops = 0.0;

namespace {

double *_TmpBlk = nullptr;

const double kMinusOne = -1.0, kOne = 1.0, kZero = 0.0;

// Positions, in a compressed target, of the indices of a source pattern:
// the target's compressed position of each source bit, or -1 (with the
// status -8) for a bit the target does not store.
int map_bits(SP_pattern_t source, SP_pattern_t target, int *pos) {
  int n = 0;
  for (unsigned bits = static_cast<unsigned>(source); bits; bits &= bits - 1) {
    const int e = __builtin_ctz(bits);
    if ((target >> e) & 1) {
      pos[n++] = SP_BitRank(target, e);
    } else {
      sp_errno = -8;
      pos[n++] = -1;
    }
  }
  return n;
}

// Full index of each source bit (the target stores every index).
int list_bits(SP_pattern_t source, int *pos) {
  int n = 0;
  for (unsigned bits = static_cast<unsigned>(source); bits; bits &= bits - 1) pos[n++] = __builtin_ctz(bits);
  return n;
}

// tmp (m x n, leading dimension m) is added to target at rows rpos and
// columns cpos (negative entries skipped).
void scatter_add(const double *tmp, int m, int n, const int *rpos, const int *cpos, double *target, int ld) {
  for (int s = 0; s < n; ++s) {
    if (cpos[s] < 0) continue;
    double *col = target + static_cast<size_t>(ld) * cpos[s];
    const double *src = tmp + static_cast<size_t>(m) * s;
    for (int t = 0; t < m; ++t)
      if (rpos[t] >= 0) col[rpos[t]] += src[t];
  }
}

// The product -L x U: in place into target (leading dimension ld) when
// direct, else into the work block.
void product(int m, int n, int inner, const double *lblk, const double *ublk, double *target, int ld, bool direct) {
  if (direct)
    kov::la::gemm("N", "N", &m, &n, &inner, &kMinusOne, lblk, &m, ublk, &inner, &kOne, target, &ld);
  else
    kov::la::gemm("N", "N", &m, &n, &inner, &kMinusOne, lblk, &m, ublk, &inner, &kZero, _TmpBlk, &m);
}

// Inner dimensions below this take the direct loops.
constexpr int kDirectInner = 8;

const bool kHasFma = SP_HasFma();

// acc[t] = sum over p of L[t, p] u[p] for the m rows of L (column-major,
// leading dimension m), each as one fused chain in p order.
__attribute__((target("avx2,fma"))) void chain(int m, int inner, const double *L, const double *u, double *acc) {
  int t = 0;
  for (; t + 4 <= m; t += 4) {
    __m256d a = _mm256_setzero_pd();
    for (int p = 0; p < inner; ++p)
      a = _mm256_fmadd_pd(_mm256_loadu_pd(L + static_cast<size_t>(m) * p + t), _mm256_broadcast_sd(u + p), a);
    _mm256_storeu_pd(acc + t, a);
  }
  for (; t < m; ++t) {
    double a = 0.0;
    for (int p = 0; p < inner; ++p) a = __builtin_fma(L[static_cast<size_t>(m) * p + t], u[p], a);
    acc[t] = a;
  }
}

// target(rpos[t], cpos[s]) -= (L x U)(t, s), negative positions skipped;
// rpos null: the rows land in order.
__attribute__((target("avx2,fma"))) void direct_product(int m, int n, int inner, const double *L, const double *U,
                                                        double *target, int ld, const int *rpos, const int *cpos) {
  double acc[SP_MAX_BLKSIZE + 1];
  for (int s = 0; s < n; ++s) {
    if (cpos && cpos[s] < 0) continue;
    chain(m, inner, L, U + static_cast<size_t>(inner) * s, acc);
    double *col = target + static_cast<size_t>(ld) * (cpos ? cpos[s] : s);
    if (!rpos) {
      for (int t = 0; t < m; ++t) col[t] -= acc[t];
    } else {
      for (int t = 0; t < m; ++t)
        if (rpos[t] >= 0) col[rpos[t]] -= acc[t];
    }
  }
}

}  // namespace

void SP_InitSblas(void) { _TmpBlk = SP_MallocElem(static_cast<size_t>(SP_BlkSize_SQ)); }

void SP_FinalSblas(void) {
  std::free(_TmpBlk);
  _TmpBlk = nullptr;
}

void SP_Sdgemmr(int rows, int cols, int inner, const double *lblk, SP_pattern_t lpat, int lrows,
                const double *ublk, SP_pattern_t upat, int ucols, double *target, SP_pattern_t tpat, int trows) {
  (void)rows;
  if (!lpat || !upat || lrows <= 0 || ucols <= 0) {
    sp_errno = -7;
    return;
  }
  SP_gemm_flops += 2.0 * lrows * ucols * inner;
  const bool direct = lpat == tpat && ucols == cols;
  const bool small = inner < kDirectInner && kHasFma;
  if (direct && small) return direct_product(lrows, ucols, inner, lblk, ublk, target, trows, nullptr, nullptr);
  if (direct) return product(lrows, ucols, inner, lblk, ublk, target, trows, true);
  int rpos[32], cpos[32];
  map_bits(lpat, tpat, rpos);
  list_bits(upat, cpos);
  if (small) return direct_product(lrows, ucols, inner, lblk, ublk, target, trows, rpos, cpos);
  product(lrows, ucols, inner, lblk, ublk, target, trows, false);
  scatter_add(_TmpBlk, lrows, ucols, rpos, cpos, target, trows);
}

void SP_Sdgemmc(int rows, int cols, int inner, const double *lblk, SP_pattern_t lpat, int lrows,
                const double *ublk, SP_pattern_t upat, int ucols, double *target, SP_pattern_t tpat, int tcols) {
  (void)cols;
  (void)tcols;
  if (!lpat || !upat || lrows <= 0 || ucols <= 0) {
    sp_errno = -6;
    return;
  }
  SP_gemm_flops += 2.0 * lrows * ucols * inner;
  const bool direct = lrows == rows && upat == tpat;
  const bool small = inner < kDirectInner && kHasFma;
  if (direct && small) return direct_product(lrows, ucols, inner, lblk, ublk, target, rows, nullptr, nullptr);
  if (direct) return product(lrows, ucols, inner, lblk, ublk, target, rows, true);
  int rpos[32], cpos[32];
  list_bits(lpat, rpos);
  map_bits(upat, tpat, cpos);
  if (small) return direct_product(lrows, ucols, inner, lblk, ublk, target, rows, rpos, cpos);
  product(lrows, ucols, inner, lblk, ublk, target, rows, false);
  scatter_add(_TmpBlk, lrows, ucols, rpos, cpos, target, rows);
}
