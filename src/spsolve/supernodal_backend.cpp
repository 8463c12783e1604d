// The supernodal package as a back end of the direct solve: the target
// the optimisers call with compressed columns of their own, and the path
// of the public entry, which gathers the matrix to process 0 first.
//
// Phase 1 orders, factorises symbolically and numerically and solves; a
// setup the caller's pointer already holds is released first, and a
// factorisation that fails releases the new setup again, so that nothing
// is left behind. Phase 3 takes new values for the pattern the setup was
// made for: process 0 compares the order, entry count and pattern with
// the ones it recorded and broadcasts the verdict, so that every process
// refuses another matrix alike (33). Phase 2 solves with the kept
// factors.
#include <cstring>

#include <kov/kov_errno-c.h>

#include "backend_records.h"
#include "spsolve_common.h"
#include "vrenk_spsolve.h"

namespace {

using kov::spsolve::SplusSetup;

// Whether the compressed columns are those the setup was made for, on
// every process as process 0 finds.
bool same_pattern(const SplusSetup *s, const int *row_index, const int *col_start, int n, int nnz) {
  int same = 1;
  if (kov::spsolve::rank() == 0) {
    const SP_SparseMatrix *m = s->matrix;
    same = m && m->n == n && m->nnz == nnz &&
           std::memcmp(m->col_start, col_start, sizeof(int) * (static_cast<std::size_t>(n) + 1)) == 0 &&
           (nnz == 0 || std::memcmp(m->row_index, row_index, sizeof(int) * static_cast<std::size_t>(nnz)) == 0);
  }
  MPI_Bcast(&same, 1, MPI_INT, 0, kov::spsolve::world());
  return same == 1;
}

int factor_anew(double *values, int *row_index, int *col_start, int n, int nnz, KOV_array_t b, void **setup) {
  if (*setup) KOV_sp_free_setup(setup);
  if (int rc = KOV_sp_ordermmd0(values, row_index, col_start, n, nnz, setup)) return rc;
  int rc = KOV_sp_symfac(*setup);
  if (!rc) rc = KOV_sp_numfac(*setup);
  if (rc) {
    KOV_sp_free_setup(setup);
    return rc;
  }
  return KOV_sp_solve(*setup, b);
}

int refactor(double *values, int *row_index, int *col_start, int n, int nnz, KOV_array_t b, void *setup) {
  if (!same_pattern(static_cast<SplusSetup *>(setup), row_index, col_start, n, nnz)) return KOV_ERR_ARG_SETUP;
  int rc = KOV_sp_symfac(setup);
  if (!rc) rc = KOV_sp_numfac0(setup, values);
  return rc ? rc : KOV_sp_solve(setup, b);
}

}  // namespace

extern "C" {

int kov_sp_setup_get_data(void *setup, int *order, int *kind) {
  if (!setup) return -1;
  const auto *h = static_cast<const kov::spsolve::BackendHead *>(setup);
  *order = h->order;
  *kind = h->kind;
  return 0;
}

int kov_splus_solve0(double *values, int *row_index, int *col_start, int n, int nnz, KOV_array_t b,
                     int *options, void **setup) {
  switch (options[0]) {
    case 1: return factor_anew(values, row_index, col_start, n, nnz, b, setup);
    case 2: return *setup ? KOV_sp_solve(*setup, b) : KOV_ERR_ARG_SETUP;
    case 3: return *setup ? refactor(values, row_index, col_start, n, nnz, b, *setup) : KOV_ERR_ARG_SETUP;
    default: return -1;
  }
}

int kov_splus_free(void **setup) { return KOV_sp_free_setup(setup); }

int kov_splus_solve(KOV_array_t A, KOV_array_t b, int *options, void **setup) {
  if (options[0] == 2) return kov_splus_solve0(nullptr, nullptr, nullptr, 0, 0, b, options, setup);
  kov::spsolve::Columns c(A);
  return kov_splus_solve0(c.values, c.rows, c.col_start, c.n, c.nnz, b, options, setup);
}

}  // extern "C"
