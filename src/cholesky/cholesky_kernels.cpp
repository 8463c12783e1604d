// Cholesky kernels on one instance (see vrenk_cholesky.h). The triangle is
// "U" throughout: LAPACK and ScaLAPACK read and write the upper triangle
// only, and the inverse's lower triangle is filled here from the upper.
#include <complex>
#include <cstddef>
#include <cstdint>

#include "vrenk_cholesky.h"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"

extern "C" {
void spotrf_(const char *, const int *, void *, const int *, int *, std::size_t);
void dpotrf_(const char *, const int *, void *, const int *, int *, std::size_t);
void cpotrf_(const char *, const int *, void *, const int *, int *, std::size_t);
void zpotrf_(const char *, const int *, void *, const int *, int *, std::size_t);
void spotri_(const char *, const int *, void *, const int *, int *, std::size_t);
void dpotri_(const char *, const int *, void *, const int *, int *, std::size_t);
void cpotri_(const char *, const int *, void *, const int *, int *, std::size_t);
void zpotri_(const char *, const int *, void *, const int *, int *, std::size_t);
void spotrs_(const char *, const int *, const int *, const void *, const int *, void *, const int *,
             int *, std::size_t);
void dpotrs_(const char *, const int *, const int *, const void *, const int *, void *, const int *,
             int *, std::size_t);
void cpotrs_(const char *, const int *, const int *, const void *, const int *, void *, const int *,
             int *, std::size_t);
void zpotrs_(const char *, const int *, const int *, const void *, const int *, void *, const int *,
             int *, std::size_t);
void pspotrf_(const char *, const int *, void *, const int *, const int *, const int *, int *, std::size_t);
void pdpotrf_(const char *, const int *, void *, const int *, const int *, const int *, int *, std::size_t);
void pcpotrf_(const char *, const int *, void *, const int *, const int *, const int *, int *, std::size_t);
void pzpotrf_(const char *, const int *, void *, const int *, const int *, const int *, int *, std::size_t);
void pspotri_(const char *, const int *, void *, const int *, const int *, const int *, int *, std::size_t);
void pdpotri_(const char *, const int *, void *, const int *, const int *, const int *, int *, std::size_t);
void pcpotri_(const char *, const int *, void *, const int *, const int *, const int *, int *, std::size_t);
void pzpotri_(const char *, const int *, void *, const int *, const int *, const int *, int *, std::size_t);
void pspotrs_(const char *, const int *, const int *, const void *, const int *, const int *, const int *,
              void *, const int *, const int *, const int *, int *, std::size_t);
void pdpotrs_(const char *, const int *, const int *, const void *, const int *, const int *, const int *,
              void *, const int *, const int *, const int *, int *, std::size_t);
void pcpotrs_(const char *, const int *, const int *, const void *, const int *, const int *, const int *,
              void *, const int *, const int *, const int *, int *, std::size_t);
void pzpotrs_(const char *, const int *, const int *, const void *, const int *, const int *, const int *,
              void *, const int *, const int *, const int *, int *, std::size_t);
// C := beta C + alpha A^T (A^H for the complex ones).
void pstran_(const int *, const int *, const void *, const void *, const int *, const int *, const int *,
             const void *, void *, const int *, const int *, const int *);
void pdtran_(const int *, const int *, const void *, const void *, const int *, const int *, const int *,
             const void *, void *, const int *, const int *, const int *);
void pctranc_(const int *, const int *, const void *, const void *, const int *, const int *, const int *,
              const void *, void *, const int *, const int *, const int *);
void pztranc_(const int *, const int *, const void *, const void *, const int *, const int *, const int *,
              const void *, void *, const int *, const int *, const int *);
}

namespace {

using SerialFac = void (*)(const char *, const int *, void *, const int *, int *, std::size_t);
using SerialSolve = void (*)(const char *, const int *, const int *, const void *, const int *, void *,
                             const int *, int *, std::size_t);
using ParFac = void (*)(const char *, const int *, void *, const int *, const int *, const int *, int *,
                        std::size_t);
using ParTran = void (*)(const int *, const int *, const void *, const void *, const int *, const int *,
                         const int *, const void *, void *, const int *, const int *, const int *);
using ParSolve = void (*)(const char *, const int *, const int *, const void *, const int *, const int *,
                          const int *, void *, const int *, const int *, const int *, int *, std::size_t);

template <class T>
struct Routines;
template <>
struct Routines<float> {
  static constexpr SerialFac potrf = spotrf_, potri = spotri_;
  static constexpr SerialSolve potrs = spotrs_;
  static constexpr ParFac ppotrf = pspotrf_, ppotri = pspotri_;
  static constexpr ParSolve ppotrs = pspotrs_;
  static constexpr ParTran ptran = pstran_;
};
template <>
struct Routines<double> {
  static constexpr SerialFac potrf = dpotrf_, potri = dpotri_;
  static constexpr SerialSolve potrs = dpotrs_;
  static constexpr ParFac ppotrf = pdpotrf_, ppotri = pdpotri_;
  static constexpr ParSolve ppotrs = pdpotrs_;
  static constexpr ParTran ptran = pdtran_;
};
template <>
struct Routines<std::complex<float>> {
  static constexpr SerialFac potrf = cpotrf_, potri = cpotri_;
  static constexpr SerialSolve potrs = cpotrs_;
  static constexpr ParFac ppotrf = pcpotrf_, ppotri = pcpotri_;
  static constexpr ParSolve ppotrs = pcpotrs_;
  static constexpr ParTran ptran = pctranc_;
};
template <>
struct Routines<std::complex<double>> {
  static constexpr SerialFac potrf = zpotrf_, potri = zpotri_;
  static constexpr SerialSolve potrs = zpotrs_;
  static constexpr ParFac ppotrf = pzpotrf_, ppotri = pzpotri_;
  static constexpr ParSolve ppotrs = pzpotrs_;
  static constexpr ParTran ptran = pztranc_;
};

template <class T>
T mirrored(T x) {
  return x;
}
template <class R>
std::complex<R> mirrored(std::complex<R> x) {
  return std::conj(x);
}

bool serial_grid(VRENK_descriptor_p s) {
  const int32_t *g = s->procgrid_descriptor->grid_extents;
  return g[0] == 1 && g[1] == 1;
}

bool holds_whole(VRENK_descriptor_p s) {
  return s->subgrid_sizes[0] == s->extents[0] && s->subgrid_sizes[1] == s->extents[1];
}

bool in_grid(VRENK_descriptor_p s) {
  const int32_t *c = s->procgrid_descriptor->grid_coor;
  return c[0] >= 0 && c[1] >= 0;
}

// ScaLAPACK refuses a local leading dimension of 0 (a process holding no
// rows): it is raised to 1 for the call and put back after it.
class LeadingDimension {
 public:
  explicit LeadingDimension(VRENK_descriptor_p d) : d_(d), was_(d->pblas_descriptor->lld_a) {
    if (was_ == 0) d_->pblas_descriptor->lld_a = 1;
  }
  ~LeadingDimension() { d_->pblas_descriptor->lld_a = was_; }
  const int *desc() const { return reinterpret_cast<const int *>(d_->pblas_descriptor); }

 private:
  VRENK_descriptor_p d_;
  int was_;
};

// The calling thread talks to ScaLAPACK over the instance grid's
// communicator for the duration of one call.
class BlacsComm {
 public:
  explicit BlacsComm(VRENK_descriptor_p s) { KOV_i_MPI_set_blacs_comm(VRENK_desc_pgrid_all_comm(s)); }
  ~BlacsComm() { KOV_i_MPI_reset_blacs_comm(); }
};

template <class T>
int facinv_serial(VRENK_descriptor_p s, int invert) {
  if (!holds_whole(s)) return 0;
  const int n = s->extents[0];
  T *a = static_cast<T *>(s->local_data_address);
  int info = 0;
  Routines<T>::potrf("U", &n, a, &n, &info, 1);
  if (info < 0) KOV_i_error_internal("cholesky", 201);
  if (info > 0) return KOV_ERR_FACTOR_FAIL;
  if (!invert) return 0;
  Routines<T>::potri("U", &n, a, &n, &info, 1);
  if (info < 0) KOV_i_error_internal("cholesky", 206);
  if (info > 0) return KOV_ERR_FACTOR_SING;
  for (std::ptrdiff_t j = 0; j + 1 < n; ++j)
    for (std::ptrdiff_t k = j + 1; k < n; ++k) a[k + j * n] = mirrored(a[j + k * n]);
  return 0;
}

template <class T>
int facinv_distributed(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w, int32_t **owners) {
  if (!in_grid(s)) return 0;
  const int n = s->extents[0], one = 1;
  T *a = static_cast<T *>(s->local_data_address);
  int info = 0;
  BlacsComm comm(s);
  LeadingDimension lda(s);
  Routines<T>::ppotrf("U", &n, a, &one, &one, lda.desc(), &info, 1);
  if (info < 0) KOV_i_error_internal("cholesky", 231);
  if (info > 0) return KOV_ERR_FACTOR_FAIL;
  if (!invert) return 0;
  Routines<T>::ppotri("U", &n, a, &one, &one, lda.desc(), &info, 1);
  if (info < 0) KOV_i_error_internal("cholesky", 236);
  if (info > 0) return KOV_ERR_FACTOR_SING;
  // W := S^H in S's own layout, so one local position names the same
  // global element in both. The transpose runs over the instance's grid
  // alone: instances on other grids go their own pace.
  {
    LeadingDimension ldw(w);
    const T unit(1), zero(0);
    Routines<T>::ptran(&n, &n, &unit, a, &one, &one, lda.desc(), &zero, w->local_data_address, &one, &one,
                       ldw.desc());
  }
  const T *t = static_cast<const T *>(w->local_data_address);
  const int32_t *coor = s->procgrid_descriptor->grid_coor;
  std::size_t p = 0;
  for (int c = 0; c < n; ++c) {
    if (owners[1][c] != coor[1]) continue;
    for (int r = 0; r < n; ++r) {
      if (owners[0][r] != coor[0]) continue;
      if (r > c) a[p] = t[p];
      ++p;
    }
  }
  return 0;
}

template <class T>
int facinv(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w, int32_t **owners) {
  return serial_grid(s) ? facinv_serial<T>(s, invert) : facinv_distributed<T>(s, invert, w, owners);
}

template <class T>
int solve(VRENK_descriptor_p s, VRENK_descriptor_p t) {
  const int n = s->extents[0], nrhs = t->extents[1], one = 1;
  int info = 0;
  if (serial_grid(s)) {
    if (!holds_whole(s)) return 0;
    Routines<T>::potrs("U", &n, &nrhs, s->local_data_address, &n, t->local_data_address, &n, &info, 1);
    return info;
  }
  if (!in_grid(s)) return 0;
  BlacsComm comm(s);
  LeadingDimension lda(s), ldb(t);
  Routines<T>::ppotrs("U", &n, &nrhs, s->local_data_address, &one, &one, lda.desc(),
                      t->local_data_address, &one, &one, ldb.desc(), &info, 1);
  return info;
}

}  // namespace

extern "C" {

int KOV_i_cholesky_facinv_float(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w,
                                int32_t **owners) {
  return facinv<float>(s, invert, w, owners);
}
int KOV_i_cholesky_facinv_double(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w,
                                 int32_t **owners) {
  return facinv<double>(s, invert, w, owners);
}
int KOV_i_cholesky_facinv_complex(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w,
                                  int32_t **owners) {
  return facinv<std::complex<float>>(s, invert, w, owners);
}
int KOV_i_cholesky_facinv_double_complex(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w,
                                         int32_t **owners) {
  return facinv<std::complex<double>>(s, invert, w, owners);
}

int KOV_i_cholesky_solve_float(VRENK_descriptor_p s, VRENK_descriptor_p t) { return solve<float>(s, t); }
int KOV_i_cholesky_solve_double(VRENK_descriptor_p s, VRENK_descriptor_p t) { return solve<double>(s, t); }
int KOV_i_cholesky_solve_complex(VRENK_descriptor_p s, VRENK_descriptor_p t) {
  return solve<std::complex<float>>(s, t);
}
int KOV_i_cholesky_solve_double_complex(VRENK_descriptor_p s, VRENK_descriptor_p t) {
  return solve<std::complex<double>>(s, t);
}

}  // extern "C"
