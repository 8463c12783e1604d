/* The iterative eigenvalue and singular value drivers over PARPACK's
 * reverse-communication routines, and the entry's internal pieces.
 * Internal to the library.
 *
 * Every driver takes the same arguments:
 *   A             the operator's handle (or its record): a dense n x n array
 *                 (m x n for the singular values) or a sparse matrix
 *   n             the operator's order, the length of every basis vector
 *   nev, ncv      wanted values and basis vectors (ARPACK's NEV and NCV)
 *   operand_kind  1 dense, 2 sparse
 *   type          the element type code (KOV_TYPE_REAL4 ... KOV_TYPE_CMPX16)
 *   which         two characters naming the wanted part of the spectrum,
 *                 passed unchanged to ARPACK
 *   V             n x nev dense array: the vectors, one per column
 *   D             dense array of the values (nev x 2 reals for the real
 *                 nonsymmetric driver: real parts in column 0, imaginary
 *                 parts in column 1)
 *   maxiter       the largest number of restarts
 *   tol           address of the tolerance, a float or a double by the
 *                 type's precision
 *   code          receives 0, 12 (a type the driver does not take, before
 *                 any collective call), 109 (maxiter taken), 312 (the
 *                 iteration step failed: D and V are not written), 313 (the
 *                 extraction step failed) or 314 (no shifts could be applied)
 *   diagnostics   0 in every call the library makes; otherwise ARPACK's own
 *                 trace and a run summary on process 0
 * They are collective over the calling thread's world communicator, every
 * process calling alike, and open no scope and take no lock: the ARPACK
 * routines keep their state in static storage, so the caller makes sure
 * that no other thread of the process runs one meanwhile. */
#ifndef VRENK_EIGEN_ITER_H
#define VRENK_EIGEN_ITER_H

#include <mpi.h>
#include <stdint.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KOV_EIGEN_ITER_DRIVER_ARGS                                                                    \
  void *A, int n, int nev, int ncv, int operand_kind, int type, const char *which, KOV_array_t V,     \
      KOV_array_t D, int maxiter, void *tol, int *code, int diagnostics

/* Real symmetric (Lanczos), real nonsymmetric (Arnoldi), complex (Arnoldi,
 * for Hermitian and general operators alike), and the singular values of a
 * real (A^T A, Lanczos) and a complex operator (A^H A, complex Arnoldi). */
void KOV_eigen_sym(KOV_EIGEN_ITER_DRIVER_ARGS);
void KOV_eigen_gen(KOV_EIGEN_ITER_DRIVER_ARGS);
void KOV_eigen_cmplx(KOV_EIGEN_ITER_DRIVER_ARGS);
void KOV_svd_sym(KOV_EIGEN_ITER_DRIVER_ARGS);
void KOV_svd_gen(KOV_EIGEN_ITER_DRIVER_ARGS);

/* The Lanczos loop on a work area the caller made: ARPACK's iteration step
 * until it stops asking for products, then its extraction step into d and
 * v. comm is the communicator of the processes that hold rows (null on the
 * others), y and x the views on workd's second and third slots, nloc the
 * local length, ldv v's leading dimension. info is ARPACK's (1 on entry:
 * start from resid); code receives 0, 312 or 313. */
void KOV_lanczos(MPI_Comm comm, void *A, int n, KOV_array_t y, KOV_array_t x, void *v, void *d, void *resid,
                 int *select, int ncv, int nloc, int ldv, int nev, int lworkl, void *workl, void *workd,
                 void *tol, int *info, const char *bmat, const char *which, int shift, int mode, int maxiter,
                 int operand_kind, int type, int *code, int diagnostics);

/* ARPACK's trace block: logfil 6, ndigit -3, and trace level 1 for the
 * symmetric, the nonsymmetric or the complex iteration step. */
void set_msaupd_(void);
void set_mnaupd_(void);
void set_mcaupd_(void);

/* The entry's checks and instance loop on translated operands: A's record
 * and its kind (1 dense, 2 sparse, 3 grid), V's and D's descriptors, the
 * five axes from 0. *position receives the refused argument's 1-based
 * position (-1 for none), *code the code. */
void KOV_i_eigen_iter(void *A, int nev, int ncv, int operand_kind, int kind, const char *which,
                      VRENK_descriptor_p V, VRENK_descriptor_p D, int maxiter, void *tol, int a_row_axis,
                      int a_col_axis, int v_row_axis, int v_col_axis, int d_axis, int *position, int *code);

/* The driver of kind and V's element type on one problem of order n. */
void KOV_eigen_iter_select(void *A, int n, int nev, int ncv, int operand_kind, int type, int kind,
                           const char *which, KOV_array_t V, KOV_array_t D, int maxiter, void *tol, int *position,
                           int *code, int diagnostics);

/* The walk over one operand's instances: the section the current instance
 * occupies in the operand and in its slice, bounds inclusive. */
typedef struct slicedata {
  int32_t rank, instance, n_instances;
  int32_t lower[31], upper[31];
  int32_t slice_lower[31], slice_upper[31];
  int32_t is_instance_axis[31];
  int32_t n_instance_axes;
  int32_t coords[31];
  int32_t instance_extents[31];
} slicedata;

/* The slice (the operand's rank, extent 1 on every instance axis, the
 * first named axis spread in blocks of ceil(extent / P) over a grid of its
 * own) and the alias (the named axes alone, over the slice's storage) of
 * one operand. 0. */
int KOV_i_create_aliased_array_slice(VRENK_descriptor_p array, int distributed_axis, int n_named,
                                     const int *named, VRENK_descriptor_p *slice, VRENK_descriptor_p *alias);
/* Frees both and their grids. */
void KOV_i_free_aliased_array_slice(VRENK_descriptor_p *slice, VRENK_descriptor_p *alias);
void KOV_i_slicedata_init(VRENK_descriptor_p array, int n_named, const int *named, slicedata *s);
/* 1 while there is another instance, 0 at the end. */
int KOV_i_do_next_instance(slicedata *s);

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include <cmath>
#include <complex>

namespace kov::eigen_iter {

// The singular value of an eigenvalue z of the normal operator, its
// principal square root taken in double precision and rounded back: the
// real one clamped at 0 (rounding can leave an eigenvalue of A^T A
// slightly negative, whose root would be NaN); the complex one
// r = |z|, (sqrt((r + a) / 2), s sqrt((r - a) / 2)) with s the sign of b
// (+1 for b = 0).
template <class T>
T singular_value(T z) {
  if constexpr (std::is_floating_point_v<T>) {
    const double v = static_cast<double>(z);
    return static_cast<T>(v > 0 ? std::sqrt(v) : 0.0);
  } else {
    using R = typename T::value_type;
    const double a = z.real(), b = z.imag();
    const double r = std::sqrt(a * a + b * b);
    const double re = std::sqrt((r + a) * 0.5), im = (b < 0 ? -1 : 1) * std::sqrt((r - a) * 0.5);
    return T(static_cast<R>(re), static_cast<R>(im));
  }
}

}  // namespace kov::eigen_iter
#endif

#endif /* VRENK_EIGEN_ITER_H */
