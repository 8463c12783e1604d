/* The library's one-dimensional FFTs in the FFTPACK calling form, run on
 * FFTW, and the local scaled transposes. Every routine but rffti and dffti
 * takes its arguments by address. None is exported from the library: a
 * program with an FFTPACK of its own keeps it, and tables never pass
 * between the two.
 *
 * Complex (c: float, z: double): the table is the address of complex
 * element n of an area of 4n + 128 elements whose first n the caller keeps
 * as scratch; the routines use at most 3n + 128 elements from the table on
 * and never the n in front of it. The forward routine computes in place
 * c(j) := sum over k of c(k) exp(-2 pi i jk / n), the backward one the same
 * with +2 pi i; neither scales.
 *
 * Real (r: float, d: double): the table is 2n + 15 reals. The forward
 * routine leaves X(0), then Re X(k), Im X(k) for k = 1 .. (n - 1) / 2, and
 * X(n / 2) last when n is even; the backward one reads that order. A real
 * transform uses its table's storage as scratch, so one real table serves
 * one thread at a time.
 *
 * A table serves only transforms of the length, precision and kind it was
 * made for; handed to any other it is an internal error. n <= 0 does
 * nothing.
 *
 * strans_, dtrans_: b (n x m, leading dimension n) := scale times the
 * transpose of the column-major m x n matrix a; place is "O" (out of
 * place), of which one character is read. */
#ifndef VRENK_FFTPACK_H
#define VRENK_FFTPACK_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

void cffti_(const int *n, KOV_cmpx8 *table);
void cfftf_(const int *n, KOV_cmpx8 *c, KOV_cmpx8 *table);
void cfftb_(const int *n, KOV_cmpx8 *c, KOV_cmpx8 *table);
void zffti_(const int *n, KOV_cmpx16 *table);
void zfftf_(const int *n, KOV_cmpx16 *c, KOV_cmpx16 *table);
void zfftb_(const int *n, KOV_cmpx16 *c, KOV_cmpx16 *table);

void rffti_(const int *n, float *table);
void rffti(int n, float *table);
void rfftf_(const int *n, float *r, float *table);
void rfftb_(const int *n, float *r, float *table);
void dffti_(const int *n, double *table);
void dffti(int n, double *table);
void dfftf_(const int *n, double *r, double *table);
void dfftb_(const int *n, double *r, double *table);

/* Callers may pass place's length as a seventh argument; it is not read. */
void strans_(const char *place, const float *scale, const float *a, const int *m, const int *n,
             float *b);
void dtrans_(const char *place, const double *scale, const double *a, const int *m, const int *n,
             double *b);

/* The 64-bit-length members are not provided: declared weak, they resolve
 * to null inside the library, so its callers take the routines above. */
#ifdef __GNUC__
#define VRENK_FFTPACK_ABSENT __attribute__((weak, visibility("hidden")))
#else
#define VRENK_FFTPACK_ABSENT
#endif
void cffti_64_(const long *n, KOV_cmpx8 *table) VRENK_FFTPACK_ABSENT;
void cfftf_64_(const long *n, KOV_cmpx8 *c, KOV_cmpx8 *table) VRENK_FFTPACK_ABSENT;
void cfftb_64_(const long *n, KOV_cmpx8 *c, KOV_cmpx8 *table) VRENK_FFTPACK_ABSENT;
void zffti_64_(const long *n, KOV_cmpx16 *table) VRENK_FFTPACK_ABSENT;
void zfftf_64_(const long *n, KOV_cmpx16 *c, KOV_cmpx16 *table) VRENK_FFTPACK_ABSENT;
void zfftb_64_(const long *n, KOV_cmpx16 *c, KOV_cmpx16 *table) VRENK_FFTPACK_ABSENT;

#ifdef __cplusplus
}
#endif

#endif /* VRENK_FFTPACK_H */
