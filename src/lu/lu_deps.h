// What the LU drivers call of LAPACK and ScaLAPACK, and the small guards
// every distributed call goes through: the thread's BLACS communicator set
// to the operand grid's communicator for the call, and a local leading
// dimension of 0 passed as 1.
#pragma once

#include <cstddef>

#include <kov/kov-c.h>
#include "vrenk_errors.h"
#include "vrenk_pub_threads.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

extern "C" {

// No dgetrf_ stands beside these three: the double overload of getrf below calls vrenk_dgetrf_
// instead.
void sgetrf_(const int *m, const int *n, float *a, const int *lda, int *ipiv, int *info);
void cgetrf_(const int *m, const int *n, KOV_cmpx8 *a, const int *lda, int *ipiv, int *info);
void zgetrf_(const int *m, const int *n, KOV_cmpx16 *a, const int *lda, int *ipiv, int *info);

// The trailing size_t is the hidden length that Fortran compilers expect for the character
// argument trans. It goes by value after all the other arguments, and the wrappers below pass 1
// for a one-letter trans.
#define LU_GETRS(p, T)                                                                          \
  void p##getrs_(const char *trans, const int *n, const int *nrhs, const T *a, const int *lda, \
                 const int *ipiv, T *b, const int *ldb, int *info, size_t trans_len);
// The prefix is pasted onto the name, so s with float declares sgetrs_.
LU_GETRS(s, float)
LU_GETRS(d, double)
LU_GETRS(c, KOV_cmpx8)
LU_GETRS(z, KOV_cmpx16)
#undef LU_GETRS

#define LU_GETRI(p, T)                                                                      \
  void p##getri_(const int *n, T *a, const int *lda, const int *ipiv, T *work, const int *lwork, \
                 int *info);
LU_GETRI(s, float)
LU_GETRI(d, double)
LU_GETRI(c, KOV_cmpx8)
LU_GETRI(z, KOV_cmpx16)
#undef LU_GETRI

#define LU_PGETRS(p, T)                                                                         \
  void p##getrs_(const char *trans, const int *n, const int *nrhs, T *a, const int *ia,        \
                 const int *ja, const int *desca, const int *ipiv, T *b, const int *ib,         \
                 const int *jb, const int *descb, int *info, size_t trans_len);
LU_PGETRS(ps, float)
LU_PGETRS(pd, double)
LU_PGETRS(pc, KOV_cmpx8)
LU_PGETRS(pz, KOV_cmpx16)
#undef LU_PGETRS

#define LU_PGETRI(p, T)                                                                     \
  void p##getri_(const int *n, T *a, const int *ia, const int *ja, const int *desca,       \
                 const int *ipiv, T *work, const int *lwork, int *iwork, const int *liwork, \
                 int *info);
LU_PGETRI(ps, float)
LU_PGETRI(pd, double)
LU_PGETRI(pc, KOV_cmpx8)
LU_PGETRI(pz, KOV_cmpx16)
#undef LU_PGETRI

int ilcm_(const int *m, const int *n);
// Quotient rounded up: 10 and 4 give 3.
int iceil_(const int *inum, const int *idenom);

}  // extern "C"

namespace kov::lu {

// Sets the calling thread's BLACS communicator to the grid's communicator
// of all processes for one distributed call, and restores it after.
class BlacsComm {
 public:
  // Must be a named local that outlives the distributed call; an unnamed temporary would be
  // destroyed, and the communicator reset, before the call starts.
  explicit BlacsComm(VRENK_descriptor_p d) {
    MPI_Comm c = VRENK_desc_pgrid_all_comm(d);
    // A null communicator leaves the thread's setting untouched, and set_ stays false so that the
    // destructor does not reset what was not set here.
    if (c != MPI_COMM_NULL) {
      KOV_i_MPI_set_blacs_comm(c);
      set_ = true;
    }
  }
  ~BlacsComm() {
    // No earlier communicator is saved in this object; what the thread goes back to is decided by
    // the reset routine.
    if (set_) KOV_i_MPI_reset_blacs_comm();
  }
  // A copy would carry set_ along and reset a second time, possibly while the original still
  // covers a running call.
  BlacsComm(const BlacsComm &) = delete;
  BlacsComm &operator=(const BlacsComm &) = delete;

 private:
  bool set_ = false;
};

// A local leading dimension of 0 is passed as 1 and restored after.
class LldGuard {
 public:
  // ScaLAPACK demands a local leading dimension of at least 1, even on a process that holds no
  // rows, and reports an argument error otherwise. A null descriptor gives zero_ = false, so both
  // ends of the guard skip it; a value such as 5 is left alone.
  explicit LldGuard(VRENK_PBLAS_descriptor_p p) : p_(p), zero_(p && p->lld_a == 0) {
    // Changes the caller's descriptor in place, so it must stay alive until the guard ends.
    if (zero_) p_->lld_a = 1;
  }
  ~LldGuard() {
    if (zero_) p_->lld_a = 0;
  }
  // A copy that ended first would put the 0 back while the original still guards a call.
  LldGuard(const LldGuard &) = delete;
  LldGuard &operator=(const LldGuard &) = delete;

 private:
  VRENK_PBLAS_descriptor_p p_;
  bool zero_;
};

// The same memory seen as the integer array ScaLAPACK takes, not a copy: a leading dimension
// changed in that descriptor by LldGuard is what the routine reads.
inline int *desc_ints(VRENK_descriptor_p d) {
  return reinterpret_cast<int *>(d->pblas_descriptor);
}

}  // namespace kov::lu

namespace kov::lu {

// Runs f with a null pointer of the element type of the code: float,
// double, complex or double complex; 12 for any other type.
template <class F>
int by_type(int type, F &&f) {
  // The null pointer only carries the type and must not be dereferenced. f has to compile for all
  // four types, and its own return value is passed through unchanged.
  switch (type) {
    case KOV_TYPE_REAL4: return f(static_cast<float *>(nullptr));
    case KOV_TYPE_REAL8: return f(static_cast<double *>(nullptr));
    case KOV_TYPE_CMPX8: return f(static_cast<KOV_cmpx8 *>(nullptr));
    case KOV_TYPE_CMPX16: return f(static_cast<KOV_cmpx16 *>(nullptr));
    // f is not called here.
    default: return KOV_ERR_ARG_DTYPE;
  }
}

}  // namespace kov::lu

#include "vrenk_lu_update.h"

namespace kov::lu {

// The serial routines by element type; double factors with the library's
// own blocked LU.
inline void getrf(int m, int n, float *a, int lda, int *ipiv, int *info) {
  // The overload is chosen by the type of a, so generic code run under by_type needs no switch of
  // its own. Sizes come by value and their addresses go to Fortran.
  sgetrf_(&m, &n, a, &lda, ipiv, info);
}
inline void getrf(int m, int n, double *a, int lda, int *ipiv, int *info) {
  // Factors and ipiv must come back in LAPACK's form, because the double getrs and getri below
  // hand them to dgetrs_ and dgetri_.
  vrenk_dgetrf_(&m, &n, a, &lda, ipiv, info);
}
inline void getrf(int m, int n, KOV_cmpx8 *a, int lda, int *ipiv, int *info) {
  cgetrf_(&m, &n, a, &lda, ipiv, info);
}
inline void getrf(int m, int n, KOV_cmpx16 *a, int lda, int *ipiv, int *info) {
  zgetrf_(&m, &n, a, &lda, ipiv, info);
}

// getrs solves with the untransposed matrix only and overwrites b with the solution; getri
// overwrites the factors in a with the inverse, so no further solve can use them. With lwork = -1,
// getri only stores the best workspace size in work[0].
#define LU_SERIAL(p, T)                                                                       \
  inline void getrs(int n, int nrhs, const T *a, int lda, const int *ipiv, T *b, int ldb,    \
                    int *info) {                                                              \
    p##getrs_("N", &n, &nrhs, a, &lda, ipiv, b, &ldb, info, 1);                               \
  }                                                                                           \
  inline void getri(int n, T *a, int lda, const int *ipiv, T *work, int lwork, int *info) {  \
    p##getri_(&n, a, &lda, ipiv, work, &lwork, info);                                         \
  }
LU_SERIAL(s, float)
LU_SERIAL(d, double)
LU_SERIAL(c, KOV_cmpx8)
LU_SERIAL(z, KOV_cmpx16)
#undef LU_SERIAL

#define LU_PARALLEL(p, T)                                                                      \
  inline void pgetrs(const char *trans, int n, int nrhs, T *a, int *desca, const int *ipiv,   \
                     T *b, int *descb, int *info) {                                            \
    const int one = 1;                                                                         \
    p##getrs_(trans, &n, &nrhs, a, &one, &one, desca, ipiv, b, &one, &one, descb, info, 1);   \
  }                                                                                            \
  inline void pgetri(int n, T *a, int *desca, const int *ipiv, T *work, int lwork, int *iwork, \
                     int liwork, int *info) {                                                  \
    const int one = 1;                                                                         \
    p##getri_(&n, a, &one, &one, desca, ipiv, work, &lwork, iwork, &liwork, info);            \
  }
LU_PARALLEL(ps, float)
LU_PARALLEL(pd, double)
LU_PARALLEL(pc, KOV_cmpx8)
LU_PARALLEL(pz, KOV_cmpx16)
#undef LU_PARALLEL

}  // namespace kov::lu
