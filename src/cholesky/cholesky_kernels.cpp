// Cholesky kernels on one instance (see vrenk_cholesky.h). The triangle is
// "U" throughout: LAPACK, the library's distributed factor and ScaLAPACK
// read and write the upper triangle only, and the inverse's lower triangle
// is filled here from the upper.
#include <complex>
#include <cstddef>
#include <cstdint>

#include "vrenk_cholesky.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_ppotrf.hpp"
#include "vrenk_pub_threads.h"

namespace {

using kov::cholesky::conj_of;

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

template <class T>
int facinv_serial(VRENK_descriptor_p s, int invert) {
  if (!holds_whole(s)) return 0;
  const int n = s->extents[0];
  T *a = static_cast<T *>(s->local_data_address);
  int info = 0;
  kov::la::potrf("U", &n, a, &n, &info);
  if (info < 0) KOV_i_error_internal("cholesky", 201);
  if (info > 0) return KOV_ERR_FACTOR_FAIL;
  if (!invert) return 0;
  kov::la::potri("U", &n, a, &n, &info);
  if (info < 0) KOV_i_error_internal("cholesky", 206);
  if (info > 0) return KOV_ERR_FACTOR_SING;
  for (std::ptrdiff_t j = 0; j + 1 < n; ++j)
    for (std::ptrdiff_t k = j + 1; k < n; ++k) a[k + j * n] = conj_of(a[j + k * n]);
  return 0;
}

template <class T>
int facinv_distributed(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w, int32_t **owners) {
  if (!in_grid(s)) return 0;
  const int n = s->extents[0], one = 1;
  T *a = static_cast<T *>(s->local_data_address);
  int info = 0;
  kov::la::BlacsComm comm(s);
  const kov::la::CallDesc lda(s);
  // The library's own kernel on the layouts it takes, ScaLAPACK's on the rest.
  if (kov::cholesky::kernel_covers(lda))
    kov::cholesky::ppotrf('U', n, a, lda, &info);
  else
    kov::la::ppotrf("U", &n, a, &one, &one, lda, &info);
  if (info < 0) KOV_i_error_internal("cholesky", 231);
  if (info > 0) return KOV_ERR_FACTOR_FAIL;
  if (!invert) return 0;
  kov::la::ppotri("U", &n, a, &one, &one, lda, &info);
  if (info < 0) KOV_i_error_internal("cholesky", 236);
  if (info > 0) return KOV_ERR_FACTOR_SING;
  // W := S^H in S's own layout, so one local position names the same
  // global element in both. The transpose runs over the instance's grid
  // alone: instances on other grids go their own pace.
  {
    const kov::la::CallDesc ldw(w);
    const T unit(1), zero(0);
    kov::la::ptranc(&n, &n, &unit, a, &one, &one, lda, &zero, static_cast<T *>(w->local_data_address), &one, &one,
                    ldw);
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
    kov::la::potrs("U", &n, &nrhs, static_cast<const T *>(s->local_data_address), &n,
                   static_cast<T *>(t->local_data_address), &n, &info);
    return info;
  }
  if (!in_grid(s)) return 0;
  kov::la::BlacsComm comm(s);
  const kov::la::CallDesc lda(s), ldb(t);
  kov::la::ppotrs("U", &n, &nrhs, static_cast<const T *>(s->local_data_address), &one, &one, lda,
                  static_cast<T *>(t->local_data_address), &one, &one, ldb, &info);
  return info;
}

}  // namespace

extern "C" {

int KOV_i_cholesky_facinv(VRENK_descriptor_p s, int invert, VRENK_descriptor_p w, int32_t **owners) {
  return kov::dispatch_type<kov::FloatingTypes>(s->type, [&](auto e) {
    return facinv<kov::math_t<typename decltype(e)::type>>(s, invert, w, owners);
  });
}

int KOV_i_cholesky_solve(VRENK_descriptor_p s, VRENK_descriptor_p t) {
  return kov::dispatch_type<kov::FloatingTypes>(s->type, [&](auto e) {
    return solve<kov::math_t<typename decltype(e)::type>>(s, t);
  });
}

}  // extern "C"
