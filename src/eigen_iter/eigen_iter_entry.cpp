// The iterative eigen entry: handle translation, V's and D's locks (request
// level 0) before the safety scope, the cross-process section of site 1001
// around the whole computation (the ARPACK routines keep their state in
// static storage, so one thread per process at a time may run them), the
// argument checks in their order, and the driver on one matrix or on every
// instance of a higher-rank dense operand.
//
// Beyond the checks of the table, refused before any work with D and V
// untouched: a sparse A with V of rank above 2 (13 at V's position), an
// axis outside its operand's rank (32 at that axis's position) and operands
// with different numbers of instances (53).
#include <cstdint>
#include <optional>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "vrenk_eigen_iter.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_intervals.h"
#include "vrenk_thread_comm.h"

namespace {

constexpr int kPosA = 1, kPosNev = 2, kPosNcv = 3, kPosV = 6, kPosARow = 10, kPosVRow = 12, kPosD = 14;

VRENK_mutex_t eigen_iter_mutex = PTHREAD_MUTEX_INITIALIZER;

bool floating(int type) {
  return type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8 || type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16;
}

int extent_of(void *A, int axis) {
  int e = 0;
  KOV_get_attribute(A, KOV_EXTENT, axis, &e);
  return e;
}

struct Refusal {
  int code = 0, position = -1;
};

// The checks in their order; the first failure.
Refusal check(void *A, int akind, int nev, int ncv, int kind, VRENK_descriptor_p V, VRENK_descriptor_p D,
              const int axes[5], int *n) {
  auto at = [](int code, int position) { return Refusal{code, position}; };
  if (V->rank < 2) return at(KOV_ERR_ARG_RANK, kPosV);
  const bool loop = V->rank > 2;
  if (loop && akind == KOV_DESC_KIND_SPARSE) return at(KOV_ERR_ARG_RANK, kPosV);
  if (loop && akind == KOV_DESC_KIND_DENSE) {
    const int arank = static_cast<VRENK_descriptor_p>(A)->rank;
    const int ranks[5] = {arank, arank, V->rank, V->rank, D->rank};
    const bool two_d = kind == KOV_EIGEN_GEN && (V->type == KOV_TYPE_REAL4 || V->type == KOV_TYPE_REAL8);
    for (int k = 0; k < 5; ++k) {
      const int last = axes[k] + (k == 4 && two_d ? 1 : 0);
      if (axes[k] < 0 || last >= ranks[k]) return at(KOV_ERR_ARG_AXISNUM, kPosARow + k);
    }
  }
  const int vrow = loop ? axes[2] : 0;
  const int64_t rows = V->extents[vrow], twice = 2 * int64_t(nev);
  const bool sym_like = kind == KOV_EIGEN_SYM || kind == KOV_EIGEN_SVD;
  *n = static_cast<int>(rows);
  if (sym_like) {
    if (ncv < twice || ncv > rows) return at(KOV_ERR_PARAM_INVALID, kPosNcv);
    if (nev > rows) return at(KOV_ERR_PARAM_INVALID, kPosNev);
  }
  if (kind == KOV_EIGEN_GEN) {
    if (ncv < twice || ncv > rows) return at(KOV_ERR_PARAM_INVALID, kPosNcv);
    if (nev > rows - 1) return at(KOV_ERR_PARAM_INVALID, kPosNev);
    if (akind != KOV_DESC_KIND_DENSE && akind != KOV_DESC_KIND_SPARSE) return at(KOV_ERR_PARAM_INVALID, kPosA);
    const int arow = loop ? axes[0] : 0, acol = loop ? axes[1] : 1;
    const int m = extent_of(A, arow);
    if (extent_of(A, acol) < m) return at(KOV_ERR_PARAM_INVALID, kPosA);
    *n = m;
  }
  if (kind < 0 || kind > 2) return at(KOV_ERR_EIGITER_MATCOD, -1);
  if ((akind == KOV_DESC_KIND_DENSE || akind == KOV_DESC_KIND_SPARSE) && !floating(V->type))
    return at(KOV_ERR_PARAM_INVALID, kPosV);
  if (akind != KOV_DESC_KIND_DENSE && akind != KOV_DESC_KIND_SPARSE) return at(KOV_ERR_PARAM_INVALID, kPosA);
  if (loop) {
    if (axes[0] >= axes[1]) return at(KOV_ERR_ARG_AXISNUM, kPosARow + 1);
    if (axes[2] >= axes[3]) return at(KOV_ERR_ARG_AXISNUM, kPosVRow + 1);
  }
  return {};
}

// The instance loop: each instance's sections into the slices, the driver
// on the aliases, the results back into their sections.
void run_instances(VRENK_descriptor_p A, int n, int nev, int ncv, int kind, const char *which, VRENK_descriptor_p V,
                   VRENK_descriptor_p D, int maxiter, void *tol, const int axes[5], int *position, int *code) {
  const bool two_d = kind == KOV_EIGEN_GEN && (V->type == KOV_TYPE_REAL4 || V->type == KOV_TYPE_REAL8);
  const int named_a[2] = {axes[0], axes[1]}, named_v[2] = {axes[2], axes[3]}, named_d[2] = {axes[4], axes[4] + 1};
  const int nd = two_d ? 2 : 1;
  slicedata sa, sv, sd;
  KOV_i_slicedata_init(A, 2, named_a, &sa);
  KOV_i_slicedata_init(V, 2, named_v, &sv);
  KOV_i_slicedata_init(D, nd, named_d, &sd);
  if (sa.n_instances != sv.n_instances || sa.n_instances != sd.n_instances) {
    *code = KOV_ERR_MATCH_EXTENTS;
    return;
  }
  VRENK_descriptor_p slice[3] = {}, alias[3] = {};
  KOV_i_create_aliased_array_slice(A, axes[0], 2, named_a, &slice[0], &alias[0]);
  KOV_i_create_aliased_array_slice(V, axes[2], 2, named_v, &slice[1], &alias[1]);
  KOV_i_create_aliased_array_slice(D, axes[4], nd, named_d, &slice[2], &alias[2]);
  int ones[VRENK_MAX_RANK];
  for (int &o : ones) o = 1;
  for (;;) {
    int rc = KOV_i_copy_array_detailed(A, slice[0], sa.lower, sa.upper, ones, sa.slice_lower, sa.slice_upper, ones,
                                       nullptr);
    if (rc) KOV_i_perror(rc);
    // D's section goes into its slice first, so that the entries beyond
    // the nev values the driver writes come back unchanged.
    rc = KOV_i_copy_array_detailed(D, slice[2], sd.lower, sd.upper, ones, sd.slice_lower, sd.slice_upper, ones,
                                   nullptr);
    if (rc) KOV_i_perror(rc);
    KOV_eigen_iter_select(alias[0], n, nev, ncv, KOV_DESC_KIND_DENSE, V->type, kind, which, alias[1], alias[2],
                          maxiter, tol, position, code, 0);
    if (*code != KOV_ERR_EIGITER_AUPD) {
      rc = KOV_i_copy_array_detailed(slice[1], V, sv.slice_lower, sv.slice_upper, ones, sv.lower, sv.upper, ones,
                                     nullptr);
      if (rc) KOV_i_perror(rc);
      rc = KOV_i_copy_array_detailed(slice[2], D, sd.slice_lower, sd.slice_upper, ones, sd.lower, sd.upper, ones,
                                     nullptr);
      if (rc) KOV_i_perror(rc);
    }
    if (!KOV_i_do_next_instance(&sa) || !KOV_i_do_next_instance(&sv) || !KOV_i_do_next_instance(&sd)) break;
  }
  for (int k = 0; k < 3; ++k) KOV_i_free_aliased_array_slice(&slice[k], &alias[k]);
}

}  // namespace

extern "C" {

void KOV_i_eigen_iter(void *A, int nev, int ncv, int akind, int kind, const char *which, VRENK_descriptor_p V,
                      VRENK_descriptor_p D, int maxiter, void *tol, int a_row_axis, int a_col_axis, int v_row_axis,
                      int v_col_axis, int d_axis, int *position, int *code) {
  *position = -1;
  *code = 0;
  const int axes[5] = {a_row_axis, a_col_axis, v_row_axis, v_col_axis, d_axis};
  int n = 0;
  const Refusal r = check(A, akind, nev, ncv, kind, V, D, axes, &n);
  if (r.code) {
    *code = r.code;
    *position = r.position;
    return;
  }
  if (akind == KOV_DESC_KIND_SPARSE || V->rank == 2)
    KOV_eigen_iter_select(A, n, nev, ncv, akind, V->type, kind, which, V, D, maxiter, tol, position, code, 0);
  else
    run_instances(static_cast<VRENK_descriptor_p>(A), n, nev, ncv, kind, which, V, D, maxiter, tol, axes, position,
                  code);
}

int KOV_eigen_iter(KOV_array_t A, int nev, int ncv, KOV_eigen_iter_type kind, const char *which, KOV_array_t V,
                   KOV_array_t D, int maxiter, void *tol, int a_row_axis, int a_col_axis, int v_row_axis,
                   int v_col_axis, int d_axis) {
  int position = -1, code = 0;
  {
    std::optional<kov::NameScope> name(std::in_place, "KOV_eigen_iter");
    VRENK_descriptor_p dv = VRENK_i_translate_to_vrenk_desc(V);
    VRENK_descriptor_p dd = VRENK_i_translate_to_vrenk_desc(D);
    kov::DescLock locks(VRENK_PGRID_LOCK_ALL, dv, dd);
    void *record = nullptr;
    const int akind = KOV_i_translate_desc(A, &record);
    name.reset();
    std::optional<kov::SafetyScope> scope(std::in_place, "KOV_eigen_iter");
    MPI_Comm world = MPI_COMM_NULL;
    VRENK_i_MPI_get_comm_world(&world);
    KOV_thread_global_mutex_lock(&eigen_iter_mutex, VRENK_COMM_WORLD, world, KOV_GMUTEX_EIGEN_ITER);
    code = kov::guarded([&] {
      KOV_i_eigen_iter(record, nev, ncv, akind, kind, which, dv, dd, maxiter, tol, a_row_axis, a_col_axis,
                       v_row_axis, v_col_axis, d_axis, &position, &code);
      return code;
    });
    locks.release();
    scope.reset();
    KOV_thread_global_mutex_unlock(&eigen_iter_mutex, VRENK_COMM_WORLD, world);
  }
  if (code != 0) {
    const kov::NameScope name("KOV_eigen_iter");
    if (position >= 0)
      KOV_i_perror_args(code, 1, &position);
    else
      KOV_i_perror(code);
  }
  return code;
}

}  // extern "C"
