/* PARPACK's ISO-C wrappers: the reverse-communication iteration and
 * extraction steps of the symmetric, nonsymmetric and complex families and
 * the setter of ARPACK's trace block. The communicator travels as its
 * Fortran handle (MPI_Comm_c2f), scalars by value, the one- and two-letter
 * strings as plain characters with no hidden lengths. The dependency's own
 * header is used where the packages install it (KOV_HAVE_PARPACK_H);
 * otherwise the wrappers are declared here to the same prototypes, for the
 * 32-bit integer build. Internal to the library. */
#ifndef VRENK_PARPACK_H
#define VRENK_PARPACK_H

#include <mpi.h>

#if defined(KOV_HAVE_PARPACK_H) && defined(KOV_HAVE_DEBUG_C_H)
#include <parpack.h>
/* The trace accessor's header declares it without C linkage for C++. */
#ifdef __cplusplus
extern "C" {
#endif
#include <debug_c.h>
#ifdef __cplusplus
}
#endif
#else

#ifdef __cplusplus
extern "C" {
#endif

/* Start with *ido = 0 and call again until it is 99. At -1 or 1, apply the operator to workd +
   ipntr[0] - 1 and store at workd + ipntr[1] - 1, as the offsets count from 1. n is the local row
   count. */
void pssaupd_c(MPI_Fint comm, int *ido, char const *bmat, int n, char const *which, int nev, float tol,
               float *resid, int ncv, float *v, int ldv, int *iparam, int *ipntr, float *workd,
               float *workl, int lworkl, int *info);
/* lworkl must be at least ncv * (ncv + 8), so 560 for ncv = 20. A nonzero *info on the first call
   says that resid already holds the starting vector. */
void pdsaupd_c(MPI_Fint comm, int *ido, char const *bmat, int n, char const *which, int nev, double tol,
               double *resid, int ncv, double *v, int ldv, int *iparam, int *ipntr, double *workd,
               double *workl, int lworkl, int *info);
/* Call after pssaupd_c has finished, with the arguments from bmat to lworkl unchanged, since the
   factorization lives in those arrays. With rvec 0 only eigenvalues are formed. */
void psseupd_c(MPI_Fint comm, int rvec, char const *howmny, int const *select, float *d, float *z, int ldz,
               float sigma, char const *bmat, int n, char const *which, int nev, float tol, float *resid,
               int ncv, float *v, int ldv, int *iparam, int *ipntr, float *workd, float *workl, int lworkl,
               int *info);
/* iparam[4] counts the converged values, which may be fewer than nev; only that many entries of d
   are results. */
void pdseupd_c(MPI_Fint comm, int rvec, char const *howmny, int const *select, double *d, double *z,
               int ldz, double sigma, char const *bmat, int n, char const *which, int nev, double tol,
               double *resid, int ncv, double *v, int ldv, int *iparam, int *ipntr, double *workd,
               double *workl, int lworkl, int *info);

/* The nonsymmetric workspace is larger: lworkl is at least 3 * ncv * ncv + 6 * ncv, so 1320 for
   ncv = 20. */
void psnaupd_c(MPI_Fint comm, int *ido, char const *bmat, int n, char const *which, int nev, float tol,
               float *resid, int ncv, float *v, int ldv, int *iparam, int *ipntr, float *workd,
               float *workl, int lworkl, int *info);
/* ncv must exceed nev by at least 2, which leaves room to keep a conjugate pair together. */
void pdnaupd_c(MPI_Fint comm, int *ido, char const *bmat, int n, char const *which, int nev, double tol,
               double *resid, int ncv, double *v, int ldv, int *iparam, int *ipntr, double *workd,
               double *workl, int lworkl, int *info);
/* dr and di need nev + 1 entries, because a conjugate pair at the end of the wanted set is kept
   whole. */
void psneupd_c(MPI_Fint comm, int rvec, char const *howmny, int const *select, float *dr, float *di,
               float *z, int ldz, float sigmar, float sigmai, float *workev, char const *bmat, int n,
               char const *which, int nev, float tol, float *resid, int ncv, float *v, int ldv,
               int *iparam, int *ipntr, float *workd, float *workl, int lworkl, int *info);
/* A pair 2 + 3i, 2 - 3i comes back as dr = 2, 2 and di = 3, -3. Its two columns of z hold the real
   and imaginary parts of the first vector; the second is its conjugate. */
void pdneupd_c(MPI_Fint comm, int rvec, char const *howmny, int const *select, double *dr, double *di,
               double *z, int ldz, double sigmar, double sigmai, double *workev, char const *bmat, int n,
               char const *which, int nev, double tol, double *resid, int ncv, double *v, int ldv,
               int *iparam, int *ipntr, double *workd, double *workl, int lworkl, int *info);

/* Here lworkl is at least 3 * ncv * ncv + 5 * ncv, so 1300 for ncv = 20. */
void pcnaupd_c(MPI_Fint comm, int *ido, char const *bmat, int n, char const *which, int nev, float tol,
               float _Complex *resid, int ncv, float _Complex *v, int ldv, int *iparam, int *ipntr,
               float _Complex *workd, float _Complex *workl, int lworkl, float _Complex *rwork, int *info);
/* tol stays real; zero or less selects machine precision. */
void pznaupd_c(MPI_Fint comm, int *ido, char const *bmat, int n, char const *which, int nev, double tol,
               double _Complex *resid, int ncv, double _Complex *v, int ldv, int *iparam, int *ipntr,
               double _Complex *workd, double _Complex *workl, int lworkl, double _Complex *rwork,
               int *info);
/* Eigenvalues are complex in d, so no split into dr and di is needed; workev takes 2 * ncv
   entries, against 3 * ncv in the real family. */
void pcneupd_c(MPI_Fint comm, int rvec, char const *howmny, int const *select, float _Complex *d,
               float _Complex *z, int ldz, float _Complex sigma, float _Complex *workev, char const *bmat,
               int n, char const *which, int nev, float tol, float _Complex *resid, int ncv,
               float _Complex *v, int ldv, int *iparam, int *ipntr, float _Complex *workd,
               float _Complex *workl, int lworkl, float _Complex *rwork, int *info);
/* z may be the array v if the Schur basis is not needed afterwards. */
void pzneupd_c(MPI_Fint comm, int rvec, char const *howmny, int const *select, double _Complex *d,
               double _Complex *z, int ldz, double _Complex sigma, double _Complex *workev,
               char const *bmat, int n, char const *which, int nev, double tol, double _Complex *resid,
               int ncv, double _Complex *v, int ldv, int *iparam, int *ipntr, double _Complex *workd,
               double _Complex *workl, int lworkl, double _Complex *rwork, int *info);

/* Sets trace levels shared by all solves in the process, not by one problem. logfil is a Fortran
   unit number, and a level of 0 silences its routine. The arguments are all int, so only their
   order tells them apart. */
void debug_c(int logfil, int ndigit, int mgetv0, int msaupd, int msaup2, int msaitr, int mseigt, int msapps,
             int msgets, int mseupd, int mnaupd, int mnaup2, int mnaitr, int mneigh, int mnapps, int mngets,
             int mneupd, int mcaupd, int mcaup2, int mcaitr, int mceigh, int mcapps, int mcgets, int mceupd);

#ifdef __cplusplus
}
#endif

#endif /* KOV_HAVE_PARPACK_H */

#endif /* VRENK_PARPACK_H */
