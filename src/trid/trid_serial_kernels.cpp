// Tridiagonal factor and solve of many instances of one order, kLanes
// instances at a time in lockstep, row by row.
//
// A single instance is a chain of dependent divisions: row i + 1's
// elimination needs row i's, so one instance leaves the divider idle
// most of the time. Instances are independent, and stepping several of
// them through the same row lets their chains overlap. The pivot choice
// is made by selects rather than branches, so that data-dependent row
// interchanges cost no mispredictions.
//
// Each instance goes through exactly the operations, in the order, of
// LAPACK's reference ?gttrf and ?gtts2 (ITRANS = 0): the selects only
// pick the operands of the branch LAPACK would take, and a division whose
// result LAPACK would not compute is given harmless operands. Products
// must not be fused into multiply-adds, which would change the rounding:
// the file turns contraction off where the target has FMA.
#if defined(__FMA__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("fp-contract=off")
#endif
#if defined(__clang__)
#pragma clang fp contract(off)
#endif

#include "vrenk_trid_kernels.h"

#include <cmath>
#include <cstdint>

// Every loop over the lanes is unrolled whole, so that each lane's state
// lives in registers and the lanes' operations sit side by side.
#define LANE_LOOP _Pragma("GCC unroll 16")

namespace {

// Instances stepped together: enough to cover the latency of a division
// with independent work while the lanes' state stays in registers.
constexpr int kLanes = 4;

// Factors W instances starting at lane 0's arrays, n >= 1.
template <class T, int W>
void factor_group(int n, T *dl, T *d, T *du, long stride, T *du2, long stride2, int32_t *ipiv) {
  // The current (already updated) D(i) and DU(i) of every lane.
  T dc[W], uc[W];
  LANE_LOOP
  for (int w = 0; w < W; ++w) {
    dc[w] = d[w * stride];
    uc[w] = n > 1 ? du[w * stride] : T(0);
  }
  // Rows with a second superdiagonal entry: i = 0 .. n - 3.
  for (int i = 0; i + 2 < n; ++i) {
    LANE_LOOP
    for (int w = 0; w < W; ++w) {
      T *dw = d + w * stride, *lw = dl + w * stride, *uw = du + w * stride;
      const T di = dc[w], li = lw[i], ui = uc[w], dn = dw[i + 1], un = uw[i + 1];
      const bool swap = !(std::abs(di) >= std::abs(li));
      const bool elim = swap || di != T(0);
      const T fact = (swap ? di : li) / (swap ? li : (elim ? di : T(1)));
      const T dnew = (swap ? ui : dn) - fact * (swap ? dn : ui);
      const T unew = -(fact * un);
      dw[i] = swap ? li : di;
      lw[i] = elim ? fact : li;
      uw[i] = swap ? dn : ui;
      du2[w * stride2 + i] = swap ? un : T(0);
      ipiv[w * stride + i] = i + 1 + (swap ? 1 : 0);
      dc[w] = elim ? dnew : dn;
      uc[w] = swap ? unew : un;
    }
  }
  // The last elimination, i = n - 2, has no second superdiagonal.
  if (n > 1) {
    const int i = n - 2;
    LANE_LOOP
    for (int w = 0; w < W; ++w) {
      T *dw = d + w * stride, *lw = dl + w * stride, *uw = du + w * stride;
      const T di = dc[w], li = lw[i], ui = uc[w], dn = dw[i + 1];
      const bool swap = !(std::abs(di) >= std::abs(li));
      const bool elim = swap || di != T(0);
      const T fact = (swap ? di : li) / (swap ? li : (elim ? di : T(1)));
      const T dnew = (swap ? ui : dn) - fact * (swap ? dn : ui);
      dw[i] = swap ? li : di;
      lw[i] = elim ? fact : li;
      uw[i] = swap ? dn : ui;
      ipiv[w * stride + i] = i + 1 + (swap ? 1 : 0);
      dc[w] = elim ? dnew : dn;
    }
  }
  LANE_LOOP
  for (int w = 0; w < W; ++w) {
    d[w * stride + n - 1] = dc[w];
    ipiv[w * stride + n - 1] = n;
  }
}

// Solves one right-hand side of W instances, n >= 1; lane w's right-hand
// side starts at b + w * bstride.
template <class T, int W>
void solve_group(int n, const T *dl, const T *d, const T *du, long stride, const T *du2, long stride2,
                 const int32_t *ipiv, T *b, long bstride) {
  // L x = b: the current B(i) of every lane.
  T bc[W];
  LANE_LOOP
  for (int w = 0; w < W; ++w) bc[w] = b[w * bstride];
  for (int i = 0; i + 1 < n; ++i) {
    LANE_LOOP
    for (int w = 0; w < W; ++w) {
      T *bw = b + w * bstride;
      const bool swap = ipiv[w * stride + i] != i + 1;
      const T bn = bw[i + 1];
      const T x = swap ? bn : bc[w], y = swap ? bc[w] : bn;
      bw[i] = x;
      bc[w] = y - dl[w * stride + i] * x;
    }
  }
  // U x = b, from the last row up: x1 = X(i + 1), x2 = X(i + 2).
  T x1[W], x2[W];
  LANE_LOOP
  for (int w = 0; w < W; ++w) {
    x1[w] = bc[w] / d[w * stride + n - 1];
    b[w * bstride + n - 1] = x1[w];
  }
  if (n < 2) return;
  LANE_LOOP
  for (int w = 0; w < W; ++w) {
    const long o = w * stride;
    T *bw = b + w * bstride;
    const T x = (bw[n - 2] - du[o + n - 2] * x1[w]) / d[o + n - 2];
    bw[n - 2] = x;
    x2[w] = x1[w];
    x1[w] = x;
  }
  for (int i = n - 3; i >= 0; --i) {
    LANE_LOOP
    for (int w = 0; w < W; ++w) {
      const long o = w * stride;
      T *bw = b + w * bstride;
      const T x = (bw[i] - du[o + i] * x1[w] - du2[w * stride2 + i] * x2[w]) / d[o + i];
      bw[i] = x;
      x2[w] = x1[w];
      x1[w] = x;
    }
  }
}

template <class T>
int factor_all(int n, long count, T *dl, T *d, T *du, long stride, T *du2, long stride2, int32_t *ipiv, int *info) {
  if (n <= 0 || count <= 0) {
    if (info)
      for (long q = 0; q < count; ++q) info[q] = 0;
    return 0;
  }
  long q = 0;
  for (; q + kLanes <= count; q += kLanes)
    factor_group<T, kLanes>(n, dl + q * stride, d + q * stride, du + q * stride, stride, du2 + q * stride2, stride2,
                            ipiv + q * stride);
  for (; q < count; ++q)
    factor_group<T, 1>(n, dl + q * stride, d + q * stride, du + q * stride, stride, du2 + q * stride2, stride2,
                       ipiv + q * stride);
  // INFO: the first exactly zero diagonal entry of U, once all is done.
  int first = 0;
  for (q = 0; q < count; ++q) {
    const T *dq = d + q * stride;
    int z = 0;
    for (int i = 0; i < n; ++i)
      if (dq[i] == T(0)) {
        z = i + 1;
        break;
      }
    if (info) info[q] = z;
    if (z != 0 && first == 0) first = z;
  }
  return first;
}

template <class T>
void solve_all(int n, int nrhs, long count, const T *dl, const T *d, const T *du, long stride, const T *du2,
               long stride2, const int32_t *ipiv, T *b, int ldb, long bstride) {
  if (n <= 0 || nrhs <= 0 || count <= 0) return;
  long q = 0;
  for (; q + kLanes <= count; q += kLanes)
    for (int j = 0; j < nrhs; ++j)
      solve_group<T, kLanes>(n, dl + q * stride, d + q * stride, du + q * stride, stride, du2 + q * stride2,
                             stride2, ipiv + q * stride, b + q * bstride + static_cast<long>(j) * ldb, bstride);
  for (; q < count; ++q)
    for (int j = 0; j < nrhs; ++j)
      solve_group<T, 1>(n, dl + q * stride, d + q * stride, du + q * stride, stride, du2 + q * stride2, stride2,
                        ipiv + q * stride, b + q * bstride + static_cast<long>(j) * ldb, bstride);
}

}  // namespace

extern "C" {

int VRENK_i_gttrf_s(int n, long count, float *dl, float *d, float *du, long stride, float *du2, long stride2,
                    int32_t *ipiv, int *info) {
  return factor_all(n, count, dl, d, du, stride, du2, stride2, ipiv, info);
}

int VRENK_i_gttrf_d(int n, long count, double *dl, double *d, double *du, long stride, double *du2, long stride2,
                    int32_t *ipiv, int *info) {
  return factor_all(n, count, dl, d, du, stride, du2, stride2, ipiv, info);
}

void VRENK_i_gtts2_s(int n, int nrhs, long count, const float *dl, const float *d, const float *du, long stride,
                     const float *du2, long stride2, const int32_t *ipiv, float *b, int ldb, long bstride) {
  solve_all(n, nrhs, count, dl, d, du, stride, du2, stride2, ipiv, b, ldb, bstride);
}

void VRENK_i_gtts2_d(int n, int nrhs, long count, const double *dl, const double *d, const double *du, long stride,
                     const double *du2, long stride2, const int32_t *ipiv, double *b, int ldb, long bstride) {
  solve_all(n, nrhs, count, dl, d, du, stride, du2, stride2, ipiv, b, ldb, bstride);
}

}  // extern "C"
