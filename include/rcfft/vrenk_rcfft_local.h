/* The one-process layer of the real FFT: in-place transforms of a real or
 * complex array of rank 1, 2 or 3 that one process holds whole, the
 * set-ups that make their tables and work vectors, the expansion of a
 * packed real spectrum into the full complex one, and the four packing
 * kernels that the one-process and the distributed real transforms share.
 * Internal to the library: nothing here is exported.
 *
 * Every family has a float member (complex elements KOV_cmpx8) and a
 * double member (KOV_cmpx16), named with a z after the prefix
 * (sp_fft2drh_, sp_zfft2drh_; c2r_, zc2r_). Arrays are column-major, the
 * first extent varying fastest; extents are 32-bit. The kernels (trailing
 * underscore) take every argument by address; the entries without the
 * underscore take the extents by value and call the kernel of their name.
 * Nothing scales: a forward transform followed by the inverse one returns
 * the array times its element count.
 *
 * Tables and work vectors, made by the set-ups with the system allocator
 * (release them with free):
 *   real 1-D table     2n + 15 reals, the FFTPACK-form real table of n;
 *   complex axis table 4n + 128 complex elements for an axis of length n;
 *                      the FFTPACK-form complex table starts at its
 *                      complex element n, the first n are unused;
 *   work vector        max(N0, N1[, N2]) complex elements.
 *
 * Packed spectrum of a real array (every extent even), X being the
 * unnormalised forward DFT with the negative exponent:
 *   rank 1: X(0), X(n/2), Re X(1), Im X(1), ..., Re X(n/2-1), Im X(n/2-1);
 *   ranks 2, 3: read the reals as complex Z(k, j[, p]) = x(2k, j[, p]) +
 *     i x(2k+1, j[, p]), k < N0/2. Z(k, ...) = X(k, ...) for 1 <= k < N0/2.
 *     Rank 2: row 0 of Z, read as 2 N1 reals, is the rank-1 packed spectrum
 *     of X(0, .) followed by that of X(N0/2, .). Rank 3: Z(0, j, p) =
 *     X(0, j, p) and Z(0, N1/2 + j, p) = X(N0/2, j, p) for 1 <= j < N1/2;
 *     the line Z(0, 0, .) read as 2 N2 reals holds the packed spectra of
 *     X(0, 0, .) and X(0, N1/2, .), the line Z(0, N1/2, .) those of
 *     X(N0/2, 0, .) and X(N0/2, N1/2, .).
 *
 * Packing kernels (complex arrays of the member's precision):
 *   bstride2_(src, dst, n, m): complex column i of dst (n elements) :=
 *     real column 2i of src + i real column 2i+1, i < m/2;
 *   c2r_(n, z, out), n even, out != z: z the DFT of a + ib for real a, b of
 *     length n; out(0 .. n/2-1) := the packed spectrum of a, out(n/2 ..
 *     n-1) that of b (read as reals);
 *   c2r2_(in, out, n): the inverse of c2r_ for the same n, no factor;
 *   reshufle_(src, dst, n, m): c2r_ on each of the m/2 complex columns of
 *     n elements of src into the same column of dst. */
#ifndef VRENK_RCFFT_LOCAL_H
#define VRENK_RCFFT_LOCAL_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* X(P, R, C): P is empty for float and z for double, R the real type and
 * C the complex type of the member. */
#define VRENK_RCFFT_LOCAL_DECLS(P, R, C)                                                         \
  void P##bstride2_(const R *src, C *dst, const int *n, const int *m);                           \
  void P##reshufle_(const C *src, C *dst, const int *n, const int *m);                           \
  void P##c2r_(const int *n, const C *z, C *out);                                                \
  void P##c2r2_(const C *in, C *out, const int *n);                                              \
                                                                                                 \
  /* Real transforms, by address: forward (rh) real to packed, inverse (hr) back. */             \
  void sp_##P##fft1drh_(const int *n, R *x, R *table);                                           \
  void sp_##P##fft1dhr_(const int *n, R *x, R *table);                                           \
  void sp_##P##fft2drh_(R *x, const int *n0, const int *n1, C *t0, C *t1, C *w1, C *w2);         \
  void sp_##P##fft2dhr_(R *x, const int *n0, const int *n1, C *t0, C *t1, C *w1, C *w2);         \
  void sp_##P##fft3drh_(R *x, const int *n0, const int *n1, const int *n2, C *t0, C *t1, C *t2,  \
                        C *w1, C *w2);                                                           \
  void sp_##P##fft3dhr_(R *x, const int *n0, const int *n1, const int *n2, C *t0, C *t1, C *t2,  \
                        C *w1, C *w2);                                                           \
  /* The passes along axis 1 (rows of the complex m x n1 view, direction -1                      \
   * forward, +1 inverse) and along axis 2 (lines of the m x n1 x n2 view),                      \
   * with the split or merge of the lines that carry two real sequences. */                     \
  void sp_##P##bfft2_(C *x, const int *m, const int *n1, C *w1, C *w2, C *t1, const int *dir);   \
  void sp_##P##bfft3_(C *x, const int *m, const int *n1, const int *n2, C *t2, C *w1, C *w2,     \
                      const int *dir);                                                           \
                                                                                                 \
  /* Complex transforms in place (f forward, b backward), any extents >= 1. */                   \
  void sp_##P##fft1df_(const int *n, C *x, C *table);                                            \
  void sp_##P##fft1db_(const int *n, C *x, C *table);                                            \
  void sp_##P##fft2df_(C *x, const int *n0, const int *n1, C *t0, C *t1, C *w);                  \
  void sp_##P##fft2db_(C *x, const int *n0, const int *n1, C *t0, C *t1, C *w);                  \
  void sp_##P##fft3df_(C *x, const int *n0, const int *n1, const int *n2, C *t0, C *t1, C *t2,   \
                       C *w);                                                                    \
  void sp_##P##fft3db_(C *x, const int *n0, const int *n1, const int *n2, C *t0, C *t1, C *t2,   \
                       C *w);                                                                    \
  /* The full spectrum (every X) from a packed real spectrum, even extents. */                   \
  void sp_##P##hc1d_(const R *packed, C *full, const int *n);                                    \
  void sp_##P##hc2d_(const R *packed, C *full, const int *n0, const int *n1);                    \
  void sp_##P##hc3d_(const R *packed, C *full, const int *n0, const int *n1, const int *n2);     \
                                                                                                 \
  /* The same with the extents by value. */                                                      \
  void sp_##P##fft1drh(int n, R *x, R *table);                                                   \
  void sp_##P##fft1dhr(int n, R *x, R *table);                                                   \
  void sp_##P##fft2drh(R *x, int n0, int n1, C *t0, C *t1, C *w1, C *w2);                        \
  void sp_##P##fft2dhr(R *x, int n0, int n1, C *t0, C *t1, C *w1, C *w2);                        \
  void sp_##P##fft3drh(R *x, int n0, int n1, int n2, C *t0, C *t1, C *t2, C *w1, C *w2);         \
  void sp_##P##fft3dhr(R *x, int n0, int n1, int n2, C *t0, C *t1, C *t2, C *w1, C *w2);         \
  void sp_##P##fft1df(int n, C *x, C *table);                                                    \
  void sp_##P##fft1db(int n, C *x, C *table);                                                    \
  void sp_##P##fft2df(C *x, int n0, int n1, C *t0, C *t1, C *w);                                 \
  void sp_##P##fft2db(C *x, int n0, int n1, C *t0, C *t1, C *w);                                 \
  void sp_##P##fft3df(C *x, int n0, int n1, int n2, C *t0, C *t1, C *t2, C *w);                  \
  void sp_##P##fft3db(C *x, int n0, int n1, int n2, C *t0, C *t1, C *t2, C *w);                  \
  void sp_##P##hc1d(const R *packed, C *full, int n);                                            \
  void sp_##P##hc2d(const R *packed, C *full, int n0, int n1);                                   \
  void sp_##P##hc3d(const R *packed, C *full, int n0, int n1, int n2);                           \
                                                                                                 \
  /* Set-ups: the caller's slots, then the extents. Every slot is allocated                      \
   * first, then the tables are initialised axis by axis; a size of zero                         \
   * leaves its slot null; running out of memory ends the calling thread. */                     \
  void sp_##P##fft1drh_i(R **table, int n);                                                      \
  void sp_##P##fft2drh_i(C **t0, C **t1, C **w1, C **w2, int n0, int n1);                        \
  void sp_##P##fft3drh_i(C **t0, C **t1, C **t2, C **w1, C **w2, int n0, int n1, int n2);        \
  void sp_##P##fft1d_i(C **table, int n);                                                        \
  void sp_##P##fft2d_i(C **t0, C **t1, C **w, int n0, int n1);                                   \
  void sp_##P##fft3d_i(C **t0, C **t1, C **t2, C **w, int n0, int n1, int n2);

VRENK_RCFFT_LOCAL_DECLS(, float, KOV_cmpx8)
VRENK_RCFFT_LOCAL_DECLS(z, double, KOV_cmpx16)
#undef VRENK_RCFFT_LOCAL_DECLS

#ifdef __cplusplus
}
#endif

#endif /* VRENK_RCFFT_LOCAL_H */
