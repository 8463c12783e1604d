// PARPACK's routines as typed overloads, one name per step and family:
//   saupd / seupd  symmetric Lanczos        (float, double)
//   naupd / neupd  nonsymmetric Arnoldi     (float, double)
//   naupd / neupd  complex Arnoldi          (std::complex<float>, <double>)
// so that one driver template calls the routine of its element type. The
// complex wrappers take C's complex type; std::complex<R> holds the same two
// reals in the same order, and these overloads are the one place the
// drivers' pointers change representation. Internal to the library.
#pragma once

#include <complex>

#include "vrenk_parpack.h"

namespace kov::la::arpack {

namespace detail {
template <class R>
using c_complex = std::conditional_t<std::is_same_v<R, float>, float _Complex, double _Complex>;
template <class R>
c_complex<R> *c(std::complex<R> *p) {
  return reinterpret_cast<c_complex<R> *>(p);
}
}  // namespace detail

// The arguments every iteration step takes, in ARPACK's order after the
// communicator.
#define KOV_ARPACK_AUPD_ARGS(T, R) \
  MPI_Fint comm, int *ido, const char *bmat, int n, const char *which, int nev, R tol, T *resid, int ncv, T *v, \
      int ldv, int *iparam, int *ipntr, T *workd, T *workl, int lworkl
#define KOV_ARPACK_AUPD_PASS comm, ido, bmat, n, which, nev, tol, resid, ncv, v, ldv, iparam, ipntr, workd, workl, lworkl
// The tail of every extraction step, after its family's own arguments.
#define KOV_ARPACK_EUPD_TAIL(T, R) \
  const char *bmat, int n, const char *which, int nev, R tol, T *resid, int ncv, T *v, int ldv, int *iparam, \
      int *ipntr, T *workd, T *workl, int lworkl
#define KOV_ARPACK_EUPD_TAIL_PASS bmat, n, which, nev, tol, resid, ncv, v, ldv, iparam, ipntr, workd, workl, lworkl

inline void saupd(KOV_ARPACK_AUPD_ARGS(float, float), int *info) { pssaupd_c(KOV_ARPACK_AUPD_PASS, info); }
inline void saupd(KOV_ARPACK_AUPD_ARGS(double, double), int *info) { pdsaupd_c(KOV_ARPACK_AUPD_PASS, info); }
inline void naupd(KOV_ARPACK_AUPD_ARGS(float, float), int *info) { psnaupd_c(KOV_ARPACK_AUPD_PASS, info); }
inline void naupd(KOV_ARPACK_AUPD_ARGS(double, double), int *info) { pdnaupd_c(KOV_ARPACK_AUPD_PASS, info); }

inline void seupd(MPI_Fint comm, int rvec, const char *howmny, const int *select, float *d, float *z, int ldz,
                  float sigma, KOV_ARPACK_EUPD_TAIL(float, float), int *info) {
  psseupd_c(comm, rvec, howmny, select, d, z, ldz, sigma, KOV_ARPACK_EUPD_TAIL_PASS, info);
}
inline void seupd(MPI_Fint comm, int rvec, const char *howmny, const int *select, double *d, double *z, int ldz,
                  double sigma, KOV_ARPACK_EUPD_TAIL(double, double), int *info) {
  pdseupd_c(comm, rvec, howmny, select, d, z, ldz, sigma, KOV_ARPACK_EUPD_TAIL_PASS, info);
}
inline void neupd(MPI_Fint comm, int rvec, const char *howmny, const int *select, float *dr, float *di, float *z,
                  int ldz, float sigmar, float sigmai, float *workev, KOV_ARPACK_EUPD_TAIL(float, float),
                  int *info) {
  psneupd_c(comm, rvec, howmny, select, dr, di, z, ldz, sigmar, sigmai, workev, KOV_ARPACK_EUPD_TAIL_PASS, info);
}
inline void neupd(MPI_Fint comm, int rvec, const char *howmny, const int *select, double *dr, double *di,
                  double *z, int ldz, double sigmar, double sigmai, double *workev,
                  KOV_ARPACK_EUPD_TAIL(double, double), int *info) {
  pdneupd_c(comm, rvec, howmny, select, dr, di, z, ldz, sigmar, sigmai, workev, KOV_ARPACK_EUPD_TAIL_PASS, info);
}

// The complex family: rwork holds ncv reals (ARPACK's RWORK), which the C
// header types as complex.
template <class R>
void naupd(KOV_ARPACK_AUPD_ARGS(std::complex<R>, R), R *rwork, int *info) {
  using detail::c;
  auto *rw = reinterpret_cast<detail::c_complex<R> *>(rwork);
  if constexpr (std::is_same_v<R, float>)
    pcnaupd_c(comm, ido, bmat, n, which, nev, tol, c(resid), ncv, c(v), ldv, iparam, ipntr, c(workd), c(workl),
              lworkl, rw, info);
  else
    pznaupd_c(comm, ido, bmat, n, which, nev, tol, c(resid), ncv, c(v), ldv, iparam, ipntr, c(workd), c(workl),
              lworkl, rw, info);
}
template <class R>
void neupd(MPI_Fint comm, int rvec, const char *howmny, const int *select, std::complex<R> *d, std::complex<R> *z,
           int ldz, std::complex<R> *workev, KOV_ARPACK_EUPD_TAIL(std::complex<R>, R), R *rwork, int *info) {
  using detail::c;
  auto *rw = reinterpret_cast<detail::c_complex<R> *>(rwork);
  const detail::c_complex<R> sigma = 0;  // no part in mode 1
  if constexpr (std::is_same_v<R, float>)
    pcneupd_c(comm, rvec, howmny, select, c(d), c(z), ldz, sigma, c(workev), bmat, n, which, nev, tol, c(resid), ncv,
              c(v), ldv, iparam, ipntr, c(workd), c(workl), lworkl, rw, info);
  else
    pzneupd_c(comm, rvec, howmny, select, c(d), c(z), ldz, sigma, c(workev), bmat, n, which, nev, tol, c(resid), ncv,
              c(v), ldv, iparam, ipntr, c(workd), c(workl), lworkl, rw, info);
}

#undef KOV_ARPACK_AUPD_ARGS
#undef KOV_ARPACK_AUPD_PASS
#undef KOV_ARPACK_EUPD_TAIL
#undef KOV_ARPACK_EUPD_TAIL_PASS

}  // namespace kov::la::arpack
