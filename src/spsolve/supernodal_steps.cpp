// The supernodal package's steps on a setup of the direct solve: the
// ordering, the supernodal structure, the numeric factorisation, the
// substitutions and the release. Every step goes through the package's
// table and starts a package run on the calling thread's world.
//
// Process 0's record owns copies of the compressed columns it was given,
// so that the caller keeps and frees its own arrays. A factorisation that
// meets a zero pivot leaves no pivot vector; the record then says it is
// unusable (alike on every process, since the status agrees everywhere)
// and the substitutions answer 107 until a factorisation succeeds.
#include <cstdlib>

#include <kov/kov_errno-c.h>

#include "backend_records.h"
#include "spsolve_common.h"
#include "splus_table.h"
#include "vrenk_spsolve.h"

namespace {

using kov::spsolve::SplusSetup;
using kov::spsolve::splus;

int world_size() {
  int p = 1;
  MPI_Comm_size(kov::spsolve::world(), &p);
  return p;
}

}  // namespace

extern "C" {

int KOV_sp_ordermmd0(const double *values, const int *row_index, const int *col_start, int n, int nnz,
                     void **setup) {
  if (int rc = kov::spsolve::begin_package_run()) return rc;
  auto *s = static_cast<SplusSetup *>(std::calloc(1, sizeof(SplusSetup)));
  if (!s) KOV_i_error_malloc();
  s->head = {KOV_SPSOLVE_SPLUS, n, nnz};
  *setup = s;
  if (kov::spsolve::rank() != 0) return 0;
  auto *m = static_cast<SP_SparseMatrix *>(std::calloc(1, sizeof(SP_SparseMatrix)));
  if (!m) KOV_i_error_malloc();
  m->n = n;
  m->nnz = nnz;
  m->values = kov::spsolve::copy_of(values, nnz);
  m->row_index = kov::spsolve::copy_of(row_index, nnz);
  m->col_start = kov::spsolve::copy_of(col_start, static_cast<long long>(n) + 1);
  s->matrix = m;
  splus().SP_Ordering_ptr(1, m, &s->col_perm, &s->row_perm);
  return 0;
}

int KOV_sp_symfac(void *setup) {
  if (int rc = kov::spsolve::begin_package_run()) return rc;
  auto *s = static_cast<SplusSetup *>(setup);
  if (s->sn) splus().DestroySNmatrix_ptr(s->sn);
  s->sn = nullptr;
  splus().SP_Initialize1_ptr(s->matrix, kov::spsolve::rank(), world_size(), s->col_perm, s->row_perm, &s->sn,
                             &s->eforest, &s->symfac);
  return 0;
}

int KOV_sp_numfac(void *setup) {
  if (int rc = kov::spsolve::begin_package_run()) return rc;
  auto *s = static_cast<SplusSetup *>(setup);
  splus().SP_InitData_ptr(s->sn, s->matrix, s->col_perm, s->row_perm);
  std::free(s->pivots);
  s->pivots = nullptr;
  int status = 0;
  splus().SP_LUP_ptr(s->sn, &s->pivots, &status);
  s->usable = status == 0 && s->pivots;
  return status;
}

int KOV_sp_numfac0(void *setup, const double *values) {
  if (int rc = kov::spsolve::begin_package_run()) return rc;
  auto *s = static_cast<SplusSetup *>(setup);
  if (s->matrix && values != s->matrix->values) {
    double *fresh = kov::spsolve::copy_of(values, s->matrix->nnz);
    std::free(s->matrix->values);
    s->matrix->values = fresh;
  }
  return KOV_sp_numfac(setup);
}

int KOV_sp_solve(void *setup, KOV_array_t b) {
  if (int rc = kov::spsolve::begin_package_run()) return rc;
  auto *s = static_cast<SplusSetup *>(setup);
  if (!s->usable) return KOV_ERR_FACTOR_SING;
  kov::spsolve::RootCopy rhs(b);
  if (rhs.rc) return rhs.rc;
  SP_DenseMatrix dense{rhs.rows, rhs.columns, static_cast<double *>(rhs.data)};
  const bool zero = kov::spsolve::rank() == 0;
  splus().SP_TR_Solve_ptr(s->sn, s->pivots, zero ? &dense : nullptr, s->col_perm, s->row_perm);
  return rhs.write_back();
}

// The release sends nothing: it needs the table, not a package run.
int KOV_sp_free_setup(void **setup) {
  if (kov_sp_init() != 0) return KOV_ERR_NOTSUPPORT;
  auto *s = static_cast<SplusSetup *>(*setup);
  if (!s) return 0;
  std::free(s->pivots);
  std::free(s->col_perm);
  std::free(s->row_perm);
  if (s->matrix) {
    if (s->eforest) splus().FreeEforest_ptr(s->eforest, s->matrix->n);
    splus().SP_DestroySparseMatrix_ptr(s->matrix);
  }
  if (s->symfac) splus().SP_FreeMatrix_ptr(s->symfac);
  if (s->sn) splus().DestroySNmatrix_ptr(s->sn);
  std::free(s);
  *setup = nullptr;
  return 0;
}

}  // extern "C"

extern "C" {

// The same steps from a double coordinate matrix, gathered to process 0
// in compressed columns first; nothing in the library calls them.
int KOV_sp_ordermmd(KOV_array_t A, void **setup) {
  kov::spsolve::Columns c(A);
  return KOV_sp_ordermmd0(c.values, c.rows, c.col_start, c.n, c.nnz, setup);
}

int KOV_sp_factor(KOV_array_t A, void **setup) {
  int rc = KOV_sp_ordermmd(A, setup);
  if (!rc) rc = KOV_sp_symfac(*setup);
  if (!rc) rc = KOV_sp_numfac(*setup);
  return rc;
}

}  // extern "C"
