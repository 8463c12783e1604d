// The BLAS and LAPACK routines the library calls, as typed overloads in
// kov::la: getrf(..., double *) calls dgetrf_, potrf(..., KOV_cmpx8 *) or
// potrf(..., std::complex<float> *) cpotrf_. The arguments are those of the
// Fortran routine, without its string lengths. The real and the complex
// members share the complex names (ungqr, unmqr, heevx, geru). Internal to
// the library.
#pragma once

#include "vrenk_la_base.hpp"

namespace kov::la {

// BLAS.
#define KOV_LA_AXPY(L, N, T)                                                                    \
  KOV_LA_FN(void, axpy, L##axpy_,                                                                \
            (const int *n, const T *alpha, const T *x, const int *incx, T *y, const int *incy), \
            (n, alpha, x, incx, y, incy))
// KOV_LA_FN fits here because copy has no character argument, so no string length follows incy.
// The extern "C" declaration lands inside kov::la, yet its C linkage makes it the same function as
// the global dcopy_ or its sibling. Counts and strides go by address as Fortran expects, so a
// caller needs a named int even for a stride of 1. With n = 3, incx = 2 reads x[0], x[2], x[4],
// while incx = -1 reads x[2], x[1], x[0], still from the pointer to the lowest element. Nothing is
// copied when n is 0 or less, and x and y must not overlap.
#define KOV_LA_COPY(L, N, T)                                                                          \
  KOV_LA_FN(void, copy, L##copy_, (const int *n, const T *x, const int *incx, T *y, const int *incy), \
            (n, x, incx, y, incy))
// Forms C = alpha op(A) op(B) + beta C, where m, n and k describe the operands after
// transposition, so the smallest valid lda depends on ta. With m = 4, n = 2, k = 3 and ta "T", A
// is stored 3 by 4 and lda may be 3; with "N" it is stored 4 by 3 and lda must be at least 4. For
// complex elements "T" and "C" differ, since only "C" conjugates. A beta of zero means C is not
// read and may start uninitialised. When k is 0 there is no product, but C is still scaled by
// beta. C must not overlap A or B.
#define KOV_LA_GEMM(L, N, T)                                                                          \
  KOV_LA_FNS(2, void, gemm, L##gemm_,                                                                 \
             (const char *ta, const char *tb, const int *m, const int *n, const int *k, const T *alpha, \
              const T *a, const int *lda, const T *b, const int *ldb, const T *beta, T *c,            \
              const int *ldc),                                                                        \
             (ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc))
// Here m and n are the shape of A as stored, whatever trans says, unlike gemm, so lda is at least
// max(1, m) in both cases and it is the vectors that change length. With m = 3 and n = 2, "N"
// reads 2 elements of x and updates 3 of y, while "T" reads 3 and updates 2. If m or n is 0 the
// reference routine returns at once and leaves y as it was, even for a beta of zero, so a caller
// who relies on y being cleared must do that itself. An incx equal to a matrix's leading dimension
// walks along one of its rows.
#define KOV_LA_GEMV(L, N, T)                                                                          \
  KOV_LA_FNS(1, void, gemv, L##gemv_,                                                                 \
             (const char *trans, const int *m, const int *n, const T *alpha, const T *a, const int *lda, \
              const T *x, const int *incx, const T *beta, T *y, const int *incy),                     \
             (trans, m, n, alpha, a, lda, x, incx, beta, y, incy))
// The rank-1 update: x y^T, unconjugated for the complex members.
#define KOV_LA_GERU(L, N, T)                                                                       \
  KOV_LA_FN(void, geru, KOV_LA_CAT(L, ger, KOV_LA_U_##L, _),                                        \
            (const int *m, const int *n, const T *alpha, const T *x, const int *incx, const T *y, \
             const int *incy, T *a, const int *lda),                                               \
            (m, n, alpha, x, incx, y, incy, a, lda))
// Solves op(A) X = alpha B for side "L" or X op(A) = alpha B for side "R" and leaves X in B. A has
// order m on the left and n on the right, which sets the minimum lda. The four options share one
// type, so the compiler cannot catch a swap. With diag "U" the stored diagonal is taken as 1 and
// not read, which lets L be used from the array where getrf packs both factors: for l21 = 3 and b
// = (2, 7), x is 2, then 7 - 3 * 2 = 1. There is no info argument, so a zero pivot goes
// unreported.
#define KOV_LA_TRSM(L, N, T)                                                                       \
  KOV_LA_FNS(4, void, trsm, L##trsm_,                                                              \
             (const char *side, const char *uplo, const char *ta, const char *diag, const int *m, \
              const int *n, const T *alpha, const T *a, const int *lda, T *b, const int *ldb),     \
             (side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb))
// Each expansion gives one overload per floating type, and they must precede the KOV_LA_MATH
// lines, whose templates find these names at their own definition. A call with a std::complex
// pointer enters the template, pass turns each such pointer into the struct's, and the inner call
// then holds no std::complex, so the constraint shuts the template out and the plain overload is
// taken instead of recursing. Struct and std::complex pointers of one precision may therefore be
// mixed in a call. For geru, letter c pastes c, ger, u and _ into cgeru_, while d has an empty
// third piece and gives dger_.
KOV_FLOATING_TYPES(KOV_LA_AXPY)
KOV_FLOATING_TYPES(KOV_LA_COPY)
KOV_FLOATING_TYPES(KOV_LA_GEMM)
KOV_FLOATING_TYPES(KOV_LA_GEMV)
KOV_FLOATING_TYPES(KOV_LA_GERU)
KOV_FLOATING_TYPES(KOV_LA_TRSM)
KOV_LA_FN(float, dot, sdot_, (const int *n, const float *x, const int *incx, const float *y, const int *incy),
          (n, x, incx, y, incy))
KOV_LA_FN(double, dot, ddot_, (const int *n, const double *x, const int *incx, const double *y, const int *incy),
          (n, x, incx, y, incy))
KOV_LA_MATH(axpy)
KOV_LA_MATH(copy)
KOV_LA_MATH(gemm)
KOV_LA_MATH(gemv)
KOV_LA_MATH(geru)
KOV_LA_MATH(trsm)

// The triangular product, the scaling of a vector and the inverse of a
// triangular matrix (the supernodal factorisation's block row and
// diagonal inverse).
#define KOV_LA_TRMM(L, N, T)                                                                       \
  KOV_LA_FNS(4, void, trmm, L##trmm_,                                                              \
             (const char *side, const char *uplo, const char *ta, const char *diag, const int *m, \
              const int *n, const T *alpha, const T *a, const int *lda, T *b, const int *ldb),     \
             (side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb))                                  \
  KOV_LA_FN(void, scal, L##scal_, (const int *n, const T *alpha, T *x, const int *incx), (n, alpha, x, incx)) \
  KOV_LA_FNS(2, void, trtri, L##trtri_,                                                            \
             (const char *uplo, const char *diag, const int *n, T *a, const int *lda, int *info),  \
             (uplo, diag, n, a, lda, info))
KOV_FLOATING_TYPES(KOV_LA_TRMM)
KOV_LA_MATH(trmm)
KOV_LA_MATH(scal)
KOV_LA_MATH(trtri)

// The triangular solve of one vector (the supernodal substitutions with a
// single right-hand side).
#define KOV_LA_TRSV(L, N, T)                                                                          \
  KOV_LA_FNS(3, void, trsv, L##trsv_,                                                                 \
             (const char *uplo, const char *ta, const char *diag, const int *n, const T *a, const int *lda, \
              T *x, const int *incx),                                                                 \
             (uplo, ta, diag, n, a, lda, x, incx))
KOV_FLOATING_TYPES(KOV_LA_TRSV)
KOV_LA_MATH(trsv)

// LU.
#define KOV_LA_GETRF(L, N, T)                                                                     \
  KOV_LA_FN(void, getrf, L##getrf_, (const int *m, const int *n, T *a, const int *lda, int *ipiv, int *info), \
            (m, n, a, lda, ipiv, info))                                                           \
  KOV_LA_FN(void, getf2, L##getf2_, (const int *m, const int *n, T *a, const int *lda, int *ipiv, int *info), \
            (m, n, a, lda, ipiv, info))
#define KOV_LA_GETRS(L, N, T)                                                                      \
  KOV_LA_FNS(1, void, getrs, L##getrs_,                                                            \
             (const char *trans, const int *n, const int *nrhs, const T *a, const int *lda,       \
              const int *ipiv, T *b, const int *ldb, int *info),                                   \
             (trans, n, nrhs, a, lda, ipiv, b, ldb, info))                                         \
  KOV_LA_FN(void, getri, L##getri_,                                                                \
            (const int *n, T *a, const int *lda, const int *ipiv, T *work, const int *lwork, int *info), \
            (n, a, lda, ipiv, work, lwork, info))
#define KOV_LA_LASWP(L, N, T)                                                                      \
  KOV_LA_FN(void, laswp, L##laswp_,                                                                \
            (const int *n, T *a, const int *lda, const int *k1, const int *k2, const int *ipiv,   \
             const int *incx),                                                                     \
            (n, a, lda, k1, k2, ipiv, incx))                                                       \
  KOV_LA_FNS(1, void, lacpy, L##lacpy_,                                                            \
             (const char *uplo, const int *m, const int *n, const T *a, const int *lda, T *b,     \
              const int *ldb),                                                                     \
             (uplo, m, n, a, lda, b, ldb))
KOV_FLOATING_TYPES(KOV_LA_GETRF)
KOV_FLOATING_TYPES(KOV_LA_GETRS)
KOV_FLOATING_TYPES(KOV_LA_LASWP)
KOV_LA_MATH(getrf)
KOV_LA_MATH(getf2)
KOV_LA_MATH(getrs)
KOV_LA_MATH(getri)
KOV_LA_MATH(laswp)
KOV_LA_MATH(lacpy)

// The robust complex quotient (a + ib) / (c + id) = p + iq in its
// subroutine form, for the iterative solvers' complex kernels.
KOV_LA_FN(void, ladiv, sladiv_,
          (const float *a, const float *b, const float *c, const float *d, float *p, float *q),
          (a, b, c, d, p, q))
KOV_LA_FN(void, ladiv, dladiv_,
          (const double *a, const double *b, const double *c, const double *d, double *p, double *q),
          (a, b, c, d, p, q))

// QR and least squares.
#define KOV_LA_GEQRF(L, N, T)                                                                      \
  KOV_LA_FN(void, geqrf, L##geqrf_,                                                                \
            (const int *m, const int *n, T *a, const int *lda, T *tau, T *work, const int *lwork, \
             int *info),                                                                           \
            (m, n, a, lda, tau, work, lwork, info))                                                \
  KOV_LA_FN(void, ungqr, KOV_LA_CAT(L, KOV_LA_UN_##L, gqr_, ),                                     \
            (const int *m, const int *n, const int *k, T *a, const int *lda, const T *tau, T *work, \
             const int *lwork, int *info),                                                         \
            (m, n, k, a, lda, tau, work, lwork, info))                                             \
  KOV_LA_FNS(2, void, unmqr, KOV_LA_CAT(L, KOV_LA_UN_##L, mqr_, ),                                 \
             (const char *side, const char *trans, const int *m, const int *n, const int *k,      \
              const T *a, const int *lda, const T *tau, T *c, const int *ldc, T *work,            \
              const int *lwork, int *info),                                                        \
             (side, trans, m, n, k, a, lda, tau, c, ldc, work, lwork, info))                       \
  KOV_LA_FNS(1, void, gels, L##gels_,                                                              \
             (const char *trans, const int *m, const int *n, const int *nrhs, T *a, const int *lda, \
              T *b, const int *ldb, T *work, const int *lwork, int *info),                         \
             (trans, m, n, nrhs, a, lda, b, ldb, work, lwork, info))
KOV_FLOATING_TYPES(KOV_LA_GEQRF)
KOV_LA_MATH(geqrf)
KOV_LA_MATH(ungqr)
KOV_LA_MATH(unmqr)
KOV_LA_MATH(gels)

// Singular values (the real members).
#define KOV_LA_GESVD(L, T)                                                                         \
  KOV_LA_FNS(2, void, gesvd, L##gesvd_,                                                            \
             (const char *jobu, const char *jobvt, const int *m, const int *n, T *a, const int *lda, \
              T *s, T *u, const int *ldu, T *vt, const int *ldvt, T *work, const int *lwork,       \
              int *info),                                                                          \
             (jobu, jobvt, m, n, a, lda, s, u, ldu, vt, ldvt, work, lwork, info))
KOV_LA_GESVD(s, float)
KOV_LA_GESVD(d, double)

// Banded and tridiagonal.
#define KOV_LA_GBTRF(L, N, T)                                                                      \
  KOV_LA_FN(void, gbtrf, L##gbtrf_,                                                                \
            (const int *m, const int *n, const int *kl, const int *ku, T *ab, const int *ldab,    \
             int *ipiv, int *info),                                                                \
            (m, n, kl, ku, ab, ldab, ipiv, info))                                                  \
  KOV_LA_FNS(1, void, gbtrs, L##gbtrs_,                                                            \
             (const char *trans, const int *n, const int *kl, const int *ku, const int *nrhs,     \
              const T *ab, const int *ldab, const int *ipiv, T *b, const int *ldb, int *info),     \
             (trans, n, kl, ku, nrhs, ab, ldab, ipiv, b, ldb, info))                               \
  KOV_LA_FN(void, gttrf, L##gttrf_, (const int *n, T *dl, T *d, T *du, T *du2, int *ipiv, int *info), \
            (n, dl, d, du, du2, ipiv, info))                                                       \
  KOV_LA_FN(void, gtts2, L##gtts2_,                                                                \
            (const int *itrans, const int *n, const int *nrhs, const T *dl, const T *d, const T *du, \
             const T *du2, const int *ipiv, T *b, const int *ldb),                                 \
            (itrans, n, nrhs, dl, d, du, du2, ipiv, b, ldb))                                       \
  /* ScaLAPACK's own no-pivot tridiagonal factor, the one p?dttrf runs on  \
     each process's part. */                                                                       \
  KOV_LA_FN(void, dttrf, L##dttrf_, (const int *n, T *dl, T *d, T *du, int *info), (n, dl, d, du, info))
KOV_FLOATING_TYPES(KOV_LA_GBTRF)
KOV_LA_MATH(gbtrf)
KOV_LA_MATH(gbtrs)
KOV_LA_MATH(gttrf)
KOV_LA_MATH(gtts2)
KOV_LA_MATH(dttrf)

// Cholesky.
#define KOV_LA_POTRF(L, N, T)                                                                      \
  KOV_LA_FNS(1, void, potrf, L##potrf_, (const char *uplo, const int *n, T *a, const int *lda, int *info), \
             (uplo, n, a, lda, info))                                                              \
  KOV_LA_FNS(1, void, potri, L##potri_, (const char *uplo, const int *n, T *a, const int *lda, int *info), \
             (uplo, n, a, lda, info))                                                              \
  KOV_LA_FNS(1, void, potrs, L##potrs_,                                                            \
             (const char *uplo, const int *n, const int *nrhs, const T *a, const int *lda, T *b,  \
              const int *ldb, int *info),                                                          \
             (uplo, n, nrhs, a, lda, b, ldb, info))
KOV_FLOATING_TYPES(KOV_LA_POTRF)
KOV_LA_MATH(potrf)
KOV_LA_MATH(potri)
KOV_LA_MATH(potrs)

// Selected eigenvalues and eigenvectors of a symmetric (Hermitian) matrix;
// the complex members take a real workspace besides.
#define KOV_LA_HEEVX_REAL(L, T)                                                                    \
  KOV_LA_FNS(3, void, heevx, L##syevx_,                                                            \
             (const char *jobz, const char *range, const char *uplo, const int *n, T *a, const int *lda, \
              const T *vl, const T *vu, const int *il, const int *iu, const T *abstol, int *m, T *w, \
              T *z, const int *ldz, T *work, const int *lwork, int *iwork, int *ifail, int *info),  \
             (jobz, range, uplo, n, a, lda, vl, vu, il, iu, abstol, m, w, z, ldz, work, lwork, iwork, \
              ifail, info))
#define KOV_LA_HEEVX_COMPLEX(L, T, R)                                                              \
  KOV_LA_FNS(3, void, heevx, L##heevx_,                                                            \
             (const char *jobz, const char *range, const char *uplo, const int *n, T *a, const int *lda, \
              const R *vl, const R *vu, const int *il, const int *iu, const R *abstol, int *m, R *w, \
              T *z, const int *ldz, T *work, const int *lwork, R *rwork, int *iwork, int *ifail,   \
              int *info),                                                                          \
             (jobz, range, uplo, n, a, lda, vl, vu, il, iu, abstol, m, w, z, ldz, work, lwork, rwork, \
              iwork, ifail, info))
KOV_LA_HEEVX_REAL(s, float)
KOV_LA_HEEVX_REAL(d, double)
KOV_LA_HEEVX_COMPLEX(c, KOV_cmpx8, float)
KOV_LA_HEEVX_COMPLEX(z, KOV_cmpx16, double)
KOV_LA_MATH(heevx)

}  // namespace kov::la

// LAPACK's untyped services: the block-size enquiry (its names are whole
// strings, so their lengths are passed) and the error report.
extern "C" {
// Called directly, with no overload to add the lengths, so the caller passes both after n4, in the
// order of the strings. Fortran does not look for a terminating null: "DGETRF" has length 6, and
// sizeof would give 7 and make the null part of the name. The name must carry its type letter,
// which routine_name<double, "", "GETRF"> supplies. With ispec 1 the answer is the block size to
// use, where 1 means that unblocked code is best, and a negative answer -k says that argument k
// was invalid. Dimensions that do not apply to the named routine are passed as -1.
int ilaenv_(const int *ispec, const char *name, const char *opts, const int *n1, const int *n2, const int *n3,
            const int *n4, std::size_t name_len, std::size_t opts_len);
// Takes the position of the bad argument as a positive number, whereas LAPACK routines return it
// negated in their own info. If lda, the fourth argument of getrf, is too small, info comes back
// as -4 and the value reported here is 4. The length counts the characters of srname without its
// null, so "PDGETRF" from routine_name goes with 7. The reference version prints a message and
// stops the program, while a linked library may put in one that returns, so a caller should set
// its own error result first and leave by itself afterwards. No BLACS context is passed, so the
// report concerns the calling process alone.
void xerbla_(const char *srname, const int *info, std::size_t srname_len);
}
