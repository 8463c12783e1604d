// Register-blocked engine of the update micro-kernels C := C - A B.
//
// A tile of C of R vectors of rows by NC columns stays in registers for the
// whole depth loop: each step loads R vectors of one column of A,
// broadcasts one element of B per column and subtracts the products with
// fused multiply-adds, in increasing k, so every element of C sees its
// products in the same order as on 3 x 3 (or 4 x 4) blocks. The driver
// walks C column group by column group, left to right, and within one
// group row strip by row strip, top to bottom; the last strip masks the
// rows below M, so any row count works.
//
// The traits T supply the vector type V of W doubles and load, masked
// load (first n lanes), store, masked store, broadcast and c - a b. A file
// includes this header after its target pragma and instantiates the engine
// with its own traits; everything here has internal linkage, so no
// instruction-set-specific code is shared with another file.
#pragma once

namespace {

template <class T, int R, int NC, bool MASK>
inline void update_tile(int k, const double *a, long lda, const double *b, long ldb, double *c,
                        long ldc, int last) {
  using V = typename T::V;
  constexpr int W = T::W;
  V acc[R][NC];
#pragma GCC unroll 8
  for (int j = 0; j < NC; ++j)
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
      acc[r][j] =
          (MASK && r == R - 1) ? T::loadm(c + j * ldc + r * W, last) : T::load(c + j * ldc + r * W);
  for (int p = 0; p < k; ++p) {
    const double *ap = a + p * lda;
    V av[R];
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
      av[r] = (MASK && r == R - 1) ? T::loadm(ap + r * W, last) : T::load(ap + r * W);
    const double *bp = b + p;
#pragma GCC unroll 8
    for (int j = 0; j < NC; ++j) {
      const V bv = T::bcast(bp[j * ldb]);
#pragma GCC unroll 4
      for (int r = 0; r < R; ++r) acc[r][j] = T::fnmadd(av[r], bv, acc[r][j]);
    }
  }
#pragma GCC unroll 8
  for (int j = 0; j < NC; ++j)
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r) {
      if (MASK && r == R - 1)
        T::storem(c + j * ldc + r * W, acc[r][j], last);
      else
        T::store(c + j * ldc + r * W, acc[r][j]);
    }
}

// One group of NC columns over all m rows: full strips of R vectors, then
// the rest in one strip of as many vectors as it needs, the last masked.
template <class T, int R, int NC>
inline void update_columns(int m, int k, const double *a, long lda, const double *b, long ldb,
                           double *c, long ldc) {
  constexpr int W = T::W;
  constexpr int S = R * W;
  int i = 0;
  for (; i + S <= m; i += S) update_tile<T, R, NC, false>(k, a + i, lda, b, ldb, c + i, ldc, W);
  const int rest = m - i;
  if (rest <= 0) return;
  const int nv = (rest + W - 1) / W;
  const int last = rest - (nv - 1) * W;
  a += i, c += i;
  if constexpr (R >= 4) {
    if (nv == 4) return update_tile<T, 4, NC, true>(k, a, lda, b, ldb, c, ldc, last);
  }
  if constexpr (R >= 3) {
    if (nv == 3) return update_tile<T, 3, NC, true>(k, a, lda, b, ldb, c, ldc, last);
  }
  if constexpr (R >= 2) {
    if (nv == 2) return update_tile<T, 2, NC, true>(k, a, lda, b, ldb, c, ldc, last);
  }
  update_tile<T, 1, NC, true>(k, a, lda, b, ldb, c, ldc, last);
}

// C := C - A B for m >= 0 rows and n a multiple of NC columns: groups of
// NCW columns (NCW a multiple of NC), then groups of NC.
template <class T, int R, int NCW, int NC>
void update(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
            int ldc) {
  if (m < 1 || k < 1) return;
  int j = 0;
  for (; j + NCW <= n; j += NCW)
    update_columns<T, R, NCW>(m, k, a, lda, b + static_cast<long>(j) * ldb, ldb,
                              c + static_cast<long>(j) * ldc, ldc);
  for (; j + NC <= n; j += NC)
    update_columns<T, R, NC>(m, k, a, lda, b + static_cast<long>(j) * ldb, ldb,
                             c + static_cast<long>(j) * ldc, ldc);
}

}  // namespace
