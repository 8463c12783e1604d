// The ScaLAPACK, PBLAS and PB-BLAS routines the library calls, as typed
// overloads in kov::la: pgetrs(..., double *) calls pdgetrs_, ptranc(...,
// std::complex<float> *) pctranc_. The arguments are those of the routine,
// without the Fortran string lengths (the PBLAS, written in C, take none).
// The real and the complex members share the complex names (pungqr,
// punmqr, pheevx, pgeru, pdotu, ptranc); prscl and pnrm2 take and give the
// real type. Internal to the library.
#pragma once

#include "vrenk_la_base.hpp"

namespace kov::la {

// PBLAS.
#define KOV_LA_PBLAS1(L, N, T)                                                                     \
  KOV_LA_FN(void, pamax, p##L##amax_,                                                              \
            (const int *n, T *amax, int *indx, const T *x, const int *ix, const int *jx,          \
             const int *descx, const int *incx),                                                   \
            (n, amax, indx, x, ix, jx, descx, incx))                                               \
  KOV_LA_FN(void, pswap, p##L##swap_,                                                              \
            (const int *n, T *x, const int *ix, const int *jx, const int *descx, const int *incx, \
             T *y, const int *iy, const int *jy, const int *descy, const int *incy),               \
            (n, x, ix, jx, descx, incx, y, iy, jy, descy, incy))                                   \
  KOV_LA_FN(void, pscal, p##L##scal_,                                                              \
            (const int *n, const T *alpha, T *x, const int *ix, const int *jx, const int *descx,  \
             const int *incx),                                                                     \
            (n, alpha, x, ix, jx, descx, incx))                                                    \
  KOV_LA_FN(void, pdotu, KOV_LA_CAT5(p, L, dot, KOV_LA_U_##L, _),                                   \
            (const int *n, T *dot, const T *x, const int *ix, const int *jx, const int *descx,    \
             const int *incx, const T *y, const int *iy, const int *jy, const int *descy,         \
             const int *incy),                                                                     \
            (n, dot, x, ix, jx, descx, incx, y, iy, jy, descy, incy))                              \
  KOV_LA_FN(void, pnrm2, KOV_LA_CAT(p, KOV_LA_N2_##L, nrm2_, ),                                    \
            (const int *n, KOV_LA_R(T) *norm, const T *x, const int *ix, const int *jx,           \
             const int *descx, const int *incx),                                                   \
            (n, norm, x, ix, jx, descx, incx))
// The level 2 members, a matrix times a vector and the rank-one update. Each entry lists its
// parameters twice, once with types and once as bare names for the call. Both lists must keep one
// order, since nearly all integer arguments are const int * and a swap would compile. In pgemv, m
// and n are the extents of A before trans acts: for a 5 by 3 matrix, "N" reads 3 entries of x and
// updates 5 of y, while "T" reads 5 and updates 3. In pgeru the factor y is not conjugated: with
// alpha = 1 and x = y = i, it adds -1, not 1.
#define KOV_LA_PBLAS2(L, N, T)                                                                     \
  KOV_LA_FN(void, pgemv, p##L##gemv_,                                                              \
            (const char *trans, const int *m, const int *n, const T *alpha, const T *a,           \
             const int *ia, const int *ja, const int *desca, const T *x, const int *ix,           \
             const int *jx, const int *descx, const int *incx, const T *beta, T *y, const int *iy, \
             const int *jy, const int *descy, const int *incy),                                    \
            (trans, m, n, alpha, a, ia, ja, desca, x, ix, jx, descx, incx, beta, y, iy, jy, descy, \
             incy))                                                                                \
  KOV_LA_FN(void, pgeru, KOV_LA_CAT5(p, L, ger, KOV_LA_U_##L, _),                                   \
            (const int *m, const int *n, const T *alpha, const T *x, const int *ix, const int *jx, \
             const int *descx, const int *incx, const T *y, const int *iy, const int *jy,         \
             const int *descy, const int *incy, T *a, const int *ia, const int *ja,               \
             const int *desca),                                                                    \
            (m, n, alpha, x, ix, jx, descx, incx, y, iy, jy, descy, incy, a, ia, ja, desca))
// The level 3 members. In pgemm, k is the extent summed over: op(A) is m by k, op(B) k by n and C
// m by n. In ptrsm the solution overwrites b, and A is m by m for side "L" or n by n for "R"; the
// routine has no info argument, so a zero pivot is not reported. In ptranc, m and n measure the
// result C, not A: turning a 5 by 3 matrix takes m = 3 and n = 5. Its suffix goes through
// KOV_LA_CAT5 so that KOV_LA_C_##L is expanded before pasting, which gives pdtran_ for d and
// pctranc_ for c.
#define KOV_LA_PBLAS3(L, N, T)                                                                     \
  KOV_LA_FN(void, pgemm, p##L##gemm_,                                                              \
            (const char *ta, const char *tb, const int *m, const int *n, const int *k,            \
             const T *alpha, const T *a, const int *ia, const int *ja, const int *desca,          \
             const T *b, const int *ib, const int *jb, const int *descb, const T *beta, T *c,     \
             const int *ic, const int *jc, const int *descc),                                      \
            (ta, tb, m, n, k, alpha, a, ia, ja, desca, b, ib, jb, descb, beta, c, ic, jc, descc))  \
  KOV_LA_FN(void, ptrsm, p##L##trsm_,                                                              \
            (const char *side, const char *uplo, const char *ta, const char *diag, const int *m,  \
             const int *n, const T *alpha, const T *a, const int *ia, const int *ja,              \
             const int *desca, T *b, const int *ib, const int *jb, const int *descb),             \
            (side, uplo, ta, diag, m, n, alpha, a, ia, ja, desca, b, ib, jb, descb))              \
  KOV_LA_FN(void, ptranc, KOV_LA_CAT5(p, L, tran, KOV_LA_C_##L, _),                                 \
            (const int *m, const int *n, const T *alpha, const T *a, const int *ia, const int *ja, \
             const int *desca, const T *beta, T *c, const int *ic, const int *jc,                 \
             const int *descc),                                                                    \
            (m, n, alpha, a, ia, ja, desca, beta, c, ic, jc, descc))
// Each list macro is expanded over the element types, with L the routine's type letter and T the
// C++ type, so one entry yields a family of overloads: for z, pgemv binds pzgemv_, pdotu binds
// pzdotu_ and pnrm2 binds pdznrm2_. KOV_LA_MATH takes a name alone, so it stands once per name and
// after the expansion that declares the overloads. The PBLAS entries use KOV_LA_FN even where they
// take characters. The Fortran routines with character arguments use KOV_LA_FNS, whose leading
// number counts those arguments: 2 for punmqr with side and trans, 4 for platrs. Adding a
// character argument to such an entry means raising that number.
KOV_FLOATING_TYPES(KOV_LA_PBLAS1)
KOV_FLOATING_TYPES(KOV_LA_PBLAS2)
KOV_FLOATING_TYPES(KOV_LA_PBLAS3)
KOV_LA_MATH(pamax)
KOV_LA_MATH(pswap)
KOV_LA_MATH(pscal)
KOV_LA_MATH(pdotu)
KOV_LA_MATH(pnrm2)
KOV_LA_MATH(pgemv)
KOV_LA_MATH(pgeru)
KOV_LA_MATH(pgemm)
KOV_LA_MATH(ptrsm)
KOV_LA_MATH(ptranc)

// PB-BLAS: the block add and the block transposition.
#define KOV_LA_PBBLAS(L, N, T)                                                                     \
  KOV_LA_FNS(1, void, pbmatadd, pb##L##matadd_,                                                    \
             (const int *ictxt, const char *mode, const int *m, const int *n, const T *alpha,     \
              const T *a, const int *lda, const T *beta, T *b, const int *ldb),                    \
             (ictxt, mode, m, n, alpha, a, lda, beta, b, ldb))                                     \
  KOV_LA_FNS(2, void, pbtran, pb##L##tran_,                                                        \
             (const int *ictxt, const char *adist, const char *trans, const int *m, const int *n, \
              const int *nb, T *a, const int *lda, const T *beta, T *c, const int *ldc,           \
              const int *iarow, const int *iacol, const int *icrow, const int *iccol, T *work),   \
             (ictxt, adist, trans, m, n, nb, a, lda, beta, c, ldc, iarow, iacol, icrow, iccol, work))
KOV_FLOATING_TYPES(KOV_LA_PBBLAS)
KOV_LA_MATH(pbmatadd)
KOV_LA_MATH(pbtran)

// The general redistribution of a sub-matrix between two descriptors.
#define KOV_LA_PGEMR2D(L, N, T)                                                                    \
  KOV_LA_FN(void, pgemr2d, p##L##gemr2d_,                                                          \
            (const int *m, const int *n, const T *a, const int *ia, const int *ja,                \
             const int *desca, T *b, const int *ib, const int *jb, const int *descb,              \
             const int *ictxt),                                                                    \
            (m, n, a, ia, ja, desca, b, ib, jb, descb, ictxt))
KOV_FLOATING_TYPES(KOV_LA_PGEMR2D)

// LU and the norms and solves of the condition estimate.
#define KOV_LA_PGETRF(L, N, T)                                                                     \
  KOV_LA_FN(void, pgetrf, p##L##getrf_,                                                            \
            (const int *m, const int *n, T *a, const int *ia, const int *ja, const int *desca,    \
             int *ipiv, int *info),                                                                \
            (m, n, a, ia, ja, desca, ipiv, info))                                                  \
  KOV_LA_FN(void, pgetf2, p##L##getf2_,                                                            \
            (const int *m, const int *n, T *a, const int *ia, const int *ja, const int *desca,    \
             int *ipiv, int *info),                                                                \
            (m, n, a, ia, ja, desca, ipiv, info))                                                  \
  KOV_LA_FNS(1, void, pgetrs, p##L##getrs_,                                                        \
             (const char *trans, const int *n, const int *nrhs, const T *a, const int *ia,        \
              const int *ja, const int *desca, const int *ipiv, T *b, const int *ib, const int *jb, \
              const int *descb, int *info),                                                        \
             (trans, n, nrhs, a, ia, ja, desca, ipiv, b, ib, jb, descb, info))                     \
  KOV_LA_FN(void, pgetri, p##L##getri_,                                                            \
            (const int *n, T *a, const int *ia, const int *ja, const int *desca, const int *ipiv, \
             T *work, const int *lwork, int *iwork, const int *liwork, int *info),                 \
            (n, a, ia, ja, desca, ipiv, work, lwork, iwork, liwork, info))                         \
  KOV_LA_FNS(2, void, plaswp, p##L##laswp_,                                                        \
             (const char *direc, const char *rowcol, const int *n, T *a, const int *ia,           \
              const int *ja, const int *desca, const int *k1, const int *k2, const int *ipiv),     \
             (direc, rowcol, n, a, ia, ja, desca, k1, k2, ipiv))
#define KOV_LA_PLANGE(L, N, T)                                                                     \
  KOV_LA_FNS(1, KOV_LA_R(T), plange, p##L##lange_,                                                 \
             (const char *norm, const int *m, const int *n, const T *a, const int *ia,            \
              const int *ja, const int *desca, KOV_LA_R(T) *work),                                 \
             (norm, m, n, a, ia, ja, desca, work))                                                 \
  KOV_LA_FNS(4, void, platrs, p##L##latrs_,                                                        \
             (const char *uplo, const char *trans, const char *diag, const char *normin,          \
              const int *n, const T *a, const int *ia, const int *ja, const int *desca, T *x,     \
              const int *ix, const int *jx, const int *descx, KOV_LA_R(T) *scale,                 \
              KOV_LA_R(T) *cnorm, T *work),                                                        \
             (uplo, trans, diag, normin, n, a, ia, ja, desca, x, ix, jx, descx, scale, cnorm, work)) \
  KOV_LA_FN(void, prscl, KOV_LA_CAT(p, L, KOV_LA_RS_##L, rscl_),                                   \
            (const int *n, const KOV_LA_R(T) *sa, T *sx, const int *ix, const int *jx,            \
             const int *descx, const int *incx),                                                   \
            (n, sa, sx, ix, jx, descx, incx))
KOV_FLOATING_TYPES(KOV_LA_PGETRF)
KOV_FLOATING_TYPES(KOV_LA_PLANGE)
KOV_LA_MATH(pgetrf)
KOV_LA_MATH(pgetf2)
KOV_LA_MATH(pgetrs)
KOV_LA_MATH(pgetri)
KOV_LA_MATH(plaswp)
KOV_LA_MATH(plange)
KOV_LA_MATH(platrs)
KOV_LA_MATH(prscl)

// QR, least squares and the copy of a part of a matrix.
#define KOV_LA_PGEQRF(L, N, T)                                                                     \
  KOV_LA_FN(void, pgeqrf, p##L##geqrf_,                                                            \
            (const int *m, const int *n, T *a, const int *ia, const int *ja, const int *desca,    \
             T *tau, T *work, const int *lwork, int *info),                                        \
            (m, n, a, ia, ja, desca, tau, work, lwork, info))                                      \
  KOV_LA_FN(void, pungqr, KOV_LA_CAT(p, L, KOV_LA_UN_##L, gqr_),                                   \
            (const int *m, const int *n, const int *k, T *a, const int *ia, const int *ja,        \
             const int *desca, const T *tau, T *work, const int *lwork, int *info),                \
            (m, n, k, a, ia, ja, desca, tau, work, lwork, info))                                   \
  KOV_LA_FNS(2, void, punmqr, KOV_LA_CAT(p, L, KOV_LA_UN_##L, mqr_),                               \
             (const char *side, const char *trans, const int *m, const int *n, const int *k,      \
              const T *a, const int *ia, const int *ja, const int *desca, const T *tau, T *c,     \
              const int *ic, const int *jc, const int *descc, T *work, const int *lwork,          \
              int *info),                                                                          \
             (side, trans, m, n, k, a, ia, ja, desca, tau, c, ic, jc, descc, work, lwork, info))   \
  KOV_LA_FNS(1, void, placpy, p##L##lacpy_,                                                        \
             (const char *uplo, const int *m, const int *n, const T *a, const int *ia,            \
              const int *ja, const int *desca, T *b, const int *ib, const int *jb,                \
              const int *descb),                                                                   \
             (uplo, m, n, a, ia, ja, desca, b, ib, jb, descb))                                     \
  KOV_LA_FNS(1, void, pgels, p##L##gels_,                                                          \
             (const char *trans, const int *m, const int *n, const int *nrhs, T *a, const int *ia, \
              const int *ja, const int *desca, T *b, const int *ib, const int *jb,                \
              const int *descb, T *work, const int *lwork, int *info),                             \
             (trans, m, n, nrhs, a, ia, ja, desca, b, ib, jb, descb, work, lwork, info))
KOV_FLOATING_TYPES(KOV_LA_PGEQRF)
KOV_LA_MATH(pgeqrf)
KOV_LA_MATH(pungqr)
KOV_LA_MATH(punmqr)
KOV_LA_MATH(placpy)
KOV_LA_MATH(pgels)

// Singular values (the real members).
#define KOV_LA_PGESVD(L, T)                                                                        \
  KOV_LA_FNS(2, void, pgesvd, p##L##gesvd_,                                                        \
             (const char *jobu, const char *jobvt, const int *m, const int *n, T *a, const int *ia, \
              const int *ja, const int *desca, T *s, T *u, const int *iu, const int *ju,          \
              const int *descu, T *vt, const int *ivt, const int *jvt, const int *descvt, T *work, \
              const int *lwork, int *info),                                                        \
             (jobu, jobvt, m, n, a, ia, ja, desca, s, u, iu, ju, descu, vt, ivt, jvt, descvt, work, \
              lwork, info))
KOV_LA_PGESVD(s, float)
KOV_LA_PGESVD(d, double)

// Banded and tridiagonal.
#define KOV_LA_PGBTRF(L, N, T)                                                                     \
  KOV_LA_FN(void, pgbtrf, p##L##gbtrf_,                                                            \
            (const int *n, const int *bwl, const int *bwu, T *a, const int *ja, const int *desca, \
             int *ipiv, T *af, const int *laf, T *work, const int *lwork, int *info),              \
            (n, bwl, bwu, a, ja, desca, ipiv, af, laf, work, lwork, info))                         \
  KOV_LA_FNS(1, void, pgbtrs, p##L##gbtrs_,                                                        \
             (const char *trans, const int *n, const int *bwl, const int *bwu, const int *nrhs,   \
              T *a, const int *ja, const int *desca, int *ipiv, T *b, const int *ib,              \
              const int *descb, T *af, const int *laf, T *work, const int *lwork, int *info),      \
             (trans, n, bwl, bwu, nrhs, a, ja, desca, ipiv, b, ib, descb, af, laf, work, lwork, info)) \
  KOV_LA_FN(void, pdttrf, p##L##dttrf_,                                                            \
            (const int *n, T *dl, T *d, T *du, const int *ja, const int *desca, T *af,            \
             const int *laf, T *work, const int *lwork, int *info),                                \
            (n, dl, d, du, ja, desca, af, laf, work, lwork, info))                                 \
  KOV_LA_FNS(1, void, pdttrs, p##L##dttrs_,                                                        \
             (const char *trans, const int *n, const int *nrhs, T *dl, T *d, T *du, const int *ja, \
              const int *desca, T *b, const int *ib, const int *descb, T *af, const int *laf,     \
              T *work, const int *lwork, int *info),                                               \
             (trans, n, nrhs, dl, d, du, ja, desca, b, ib, descb, af, laf, work, lwork, info))
KOV_FLOATING_TYPES(KOV_LA_PGBTRF)
KOV_LA_MATH(pgbtrf)
KOV_LA_MATH(pgbtrs)
KOV_LA_MATH(pdttrf)
KOV_LA_MATH(pdttrs)

// Cholesky.
#define KOV_LA_PPOTRF(L, N, T)                                                                     \
  KOV_LA_FNS(1, void, ppotrf, p##L##potrf_,                                                        \
             (const char *uplo, const int *n, T *a, const int *ia, const int *ja, const int *desca, \
              int *info),                                                                          \
             (uplo, n, a, ia, ja, desca, info))                                                    \
  KOV_LA_FNS(1, void, ppotri, p##L##potri_,                                                        \
             (const char *uplo, const int *n, T *a, const int *ia, const int *ja, const int *desca, \
              int *info),                                                                          \
             (uplo, n, a, ia, ja, desca, info))                                                    \
  KOV_LA_FNS(1, void, ppotrs, p##L##potrs_,                                                        \
             (const char *uplo, const int *n, const int *nrhs, const T *a, const int *ia,         \
              const int *ja, const int *desca, T *b, const int *ib, const int *jb,                \
              const int *descb, int *info),                                                        \
             (uplo, n, nrhs, a, ia, ja, desca, b, ib, jb, descb, info))
KOV_FLOATING_TYPES(KOV_LA_PPOTRF)
KOV_LA_MATH(ppotrf)
KOV_LA_MATH(ppotri)
KOV_LA_MATH(ppotrs)

// Selected eigenvalues and eigenvectors of a symmetric (Hermitian) matrix;
// the complex members take a real workspace besides.
#define KOV_LA_PHEEVX_REAL(L, T)                                                                   \
  KOV_LA_FNS(3, void, pheevx, p##L##syevx_,                                                        \
             (const char *jobz, const char *range, const char *uplo, const int *n, T *a,          \
              const int *ia, const int *ja, const int *desca, const T *vl, const T *vu,           \
              const int *il, const int *iu, const T *abstol, int *m, int *nz, T *w,               \
              const T *orfac, T *z, const int *iz, const int *jz, const int *descz, T *work,      \
              const int *lwork, int *iwork, const int *liwork, int *ifail, int *iclustr, T *gap,  \
              int *info),                                                                          \
             (jobz, range, uplo, n, a, ia, ja, desca, vl, vu, il, iu, abstol, m, nz, w, orfac, z,  \
              iz, jz, descz, work, lwork, iwork, liwork, ifail, iclustr, gap, info))
#define KOV_LA_PHEEVX_COMPLEX(L, T, R)                                                             \
  KOV_LA_FNS(3, void, pheevx, p##L##heevx_,                                                        \
             (const char *jobz, const char *range, const char *uplo, const int *n, T *a,          \
              const int *ia, const int *ja, const int *desca, const R *vl, const R *vu,           \
              const int *il, const int *iu, const R *abstol, int *m, int *nz, R *w,               \
              const R *orfac, T *z, const int *iz, const int *jz, const int *descz, T *work,      \
              const int *lwork, R *rwork, const int *lrwork, int *iwork, const int *liwork,       \
              int *ifail, int *iclustr, R *gap, int *info),                                        \
             (jobz, range, uplo, n, a, ia, ja, desca, vl, vu, il, iu, abstol, m, nz, w, orfac, z,  \
              iz, jz, descz, work, lwork, rwork, lrwork, iwork, liwork, ifail, iclustr, gap, info))
KOV_LA_PHEEVX_REAL(s, float)
KOV_LA_PHEEVX_REAL(d, double)
KOV_LA_PHEEVX_COMPLEX(c, KOV_cmpx8, float)
KOV_LA_PHEEVX_COMPLEX(z, KOV_cmpx16, double)
KOV_LA_MATH(pheevx)

}  // namespace kov::la

// ScaLAPACK's untyped tools: local extents, index arithmetic and the
// argument checks of the distributed routines.
extern "C" {
// Number of rows or columns of a block-cyclic dimension that process iproc stores. Process
// coordinates count from 0, and isrcproc is the one holding the first block. With n = 10, nb = 3,
// two processes and source 0, the blocks have 3, 3, 3 and 1 entries: process 0 holds the first and
// third, so 6, and process 1 the others, so 4. A process that receives no block gets 0, yet a
// descriptor's local leading dimension must still be at least 1, so callers take the maximum of
// the two. nb and nprocs must be positive, as both divide.
int numroc_(const int *n, const int *nb, const int *iproc, const int *isrcproc, const int *nprocs);
// Integer quotient rounded up, for counting blocks that include a partial last one: 10 over 3
// gives 4, 9 over 3 gives 3 and 0 over 3 gives 0. It serves a nonnegative inum and a positive
// idenom. The rounding adds idenom - 1 before the division, so inum must stay that far below the
// largest int. As with the other Fortran tools here, arguments go by address, so a constant needs
// a variable to hold it.
int iceil_(const int *inum, const int *idenom);
// Least common multiple of two positive integers, as in 4 and 6 giving 12. For a process grid it
// is the period after which the pairing of row owners and column owners repeats along the block
// diagonal: on a 2 by 3 grid, diagonal blocks 0 and 6 belong to the same process, because 6 is a
// multiple of both extents. Transposition and workspace formulas of the distributed routines are
// built on this period. Neither argument may be zero.
int ilcm_(const int *m, const int *n);
// Maps a global entry to its owner (rsrc, csrc) and to local indices, without communication.
// Global and local indices count from 1, process coordinates from 0. With row blocks of 3, two
// process rows and source 0, global row 8 lies in the third block, so rsrc is 0 and lrindx is 5
// there, after rows 1, 2, 3 and 7. On process row 1 lrindx is 4, the place of its next row, global
// row 10. Off the owner the index may thus point past the local part: compare rsrc and csrc with
// myrow and mycol before reading the entry.
void infog2l_(const int *grindx, const int *gcindx, const int *desc, const int *nprow, const int *npcol,
              const int *myrow, const int *mycol, int *lrindx, int *lcindx, int *rsrc, int *csrc);
// Checks one matrix's extents, indices and descriptor on the calling process alone. mpos, npos and
// dpos are the places of those arguments in the caller's own list, and ia and ja are taken to
// stand just before the descriptor. For pgetrf's list (m, n, a, ia, ja, desca) they are 1, 2 and
// 6: ia = 0 gives info = -4, and a bad row block size, the descriptor's fifth entry, gives -605.
// info is read as well as written, so that an error found earlier can be kept; it must be set,
// normally to 0, before the call.
void chk1mat_(const int *m, const int *mpos, const int *n, const int *npos, const int *ia, const int *ja,
              const int *desc, const int *dpos, int *info);
// Adds to the checks of chk1mat_ a comparison of the arguments across the grid, so every process
// of the descriptor's context has to call it, or the others wait. ex holds nextra further integers
// that must agree everywhere, and expos their places in the caller's argument list; a character
// option is passed as its integer code. For ppotrf's list (uplo, n, a, ia, ja, desca), uplo goes
// in as one extra with place 1, so processes that disagree on it get info = -1. A failure on one
// process is reported on all, which lets them leave together rather than block in later
// communication.
void pchk1mat_(const int *m, const int *mpos, const int *n, const int *npos, const int *ia, const int *ja,
               const int *desc, const int *dpos, const int *nextra, const int *ex, const int *expos, int *info);
}
