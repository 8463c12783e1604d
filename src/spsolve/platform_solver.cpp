// The platform math library's general sparse solver as a back end of the
// direct solve, found at run time: its five routines are looked up by name
// in the running program, so that a platform that has them takes this
// path and one that has not answers 101 (KOV_ERR_NOTSUPPORT). Process 0
// alone analyses, factorises and solves; the other processes only take
// part in the gathers and copies.
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <kov/kov_errno-c.h>

#include "backend_records.h"
#include "spsolve_common.h"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_solver_helpers.h"
#include "vrenk_spsolve.h"

namespace {

using kov::spsolve::BlkSetup;

// Every argument by address, arrays one-based, strings as 4-character
// fields.
using dgssin_t = void (*)(char *, char *, int *, int *, int *, int *, int *, long long *, int *);
using dgssor_t = void (*)(char *, long long *, int *);
using dgssfa_t = void (*)(int *, int *, int *, double *, long long *, int *);
using dgsssl_t = void (*)(int *, double *, int *, long long *, int *);
using dgssda_t = void (*)(long long *, int *);

struct Platform {
  dgssin_t dgssin = nullptr;
  dgssor_t dgssor = nullptr;
  dgssfa_t dgssfa = nullptr;
  dgsssl_t dgsssl = nullptr;
  dgssda_t dgssda = nullptr;
};

Platform platform;
std::once_flag looked_up;

// Records the five addresses (once per process); true when dgssin_ is
// there, the one routine tested.
bool present() {
  std::call_once(looked_up, [] {
    platform.dgssin = reinterpret_cast<dgssin_t>(dlsym(RTLD_DEFAULT, "dgssin_"));
    platform.dgssor = reinterpret_cast<dgssor_t>(dlsym(RTLD_DEFAULT, "dgssor_"));
    platform.dgssfa = reinterpret_cast<dgssfa_t>(dlsym(RTLD_DEFAULT, "dgssfa_"));
    platform.dgsssl = reinterpret_cast<dgsssl_t>(dlsym(RTLD_DEFAULT, "dgsssl_"));
    platform.dgssda = reinterpret_cast<dgssda_t>(dlsym(RTLD_DEFAULT, "dgssda_"));
  });
  return platform.dgssin != nullptr;
}

void field(char *to, const char *text) {
  std::memset(to, ' ', 4);
  std::memcpy(to, text, std::strlen(text));
}

void release(BlkSetup *s) {
  std::free(s->values);
  std::free(s->row_index);
  std::free(s->col_start);
  int status = 0;
  if (platform.dgssda) platform.dgssda(s->handle, &status);
  std::free(s);
}

// The one-based arrays of the setup from the caller's 0-based ones: the
// whole matrix (types 0 and 2), or its lower triangle (type 1), rebuilt
// also in phase 3. Only the values are taken in phase 3 of types 0 and 2.
void take_matrix(BlkSetup *s, const double *values, const int *rows, const int *cols, int n,
                 int nnz, int type, int phase) {
  if (type != 1) {
    if (nnz > 0) std::memcpy(s->values, values, sizeof(double) * static_cast<std::size_t>(nnz));
    if (phase != 3) {
      for (int k = 0; k < nnz; ++k) s->row_index[k] = rows[k] + 1;
      for (int j = 0; j <= n; ++j) s->col_start[j] = cols[j] + 1;
    }
    field(s->matrix_type, type == 0 ? "uu" : "su");
    return;
  }
  s->col_start[0] = 1;
  int put = 0;
  for (int j = 0; j < n; ++j) {
    for (int k = cols[j]; k < cols[j + 1]; ++k)
      if (rows[k] >= j) {
        s->values[put] = values[k];
        s->row_index[put] = rows[k] + 1;
        ++put;
      }
    s->col_start[j + 1] = put + 1;
  }
  field(s->matrix_type, "ss");
}

}  // namespace

extern "C" {

int check_kalvixlib60(void) { return present() ? 1 : 0; }

int kov_blk_get_data(void *setup, int *order, int *kind) {
  if (!setup) return -1;
  const auto *h = static_cast<const kov::spsolve::BackendHead *>(setup);
  *order = h->order;
  *kind = h->kind;
  return 0;
}

int kov_blk_solve0(double *values, int *row_index, int *col_start, int n, int nnz, KOV_array_t b,
                   int *options, void **setup) {
  if (!present()) return KOV_ERR_NOTSUPPORT;
  const int phase = options[0];
  kov::spsolve::RootCopy rhs(b);
  if (rhs.rc) return rhs.rc;
  if (kov::spsolve::rank() == 0 && rhs.data) {
    BlkSetup *s = static_cast<BlkSetup *>(*setup);
    if (phase == 1) {
      s = static_cast<BlkSetup *>(std::calloc(1, sizeof(BlkSetup)));
      if (!s) KOV_i_error_malloc();
      s->head = {KOV_SPSOLVE_PLATFORM, n, nnz};
      s->values = kov::spsolve::fresh<double>(nnz);
      s->row_index = kov::spsolve::fresh<int>(nnz);
      s->col_start = kov::spsolve::fresh<int>(n + 1);
      *setup = s;
    }
    if (phase != 2) {
      take_matrix(s, values, row_index, col_start, n, nnz, options[2], phase);
      field(s->pivoting, options[3] == 1 ? "p" : "n");
      field(s->ordering, "mmd");
      s->message_level = 0;
      s->output_unit = 6;
      s->leading_dim = n;
      int status = 0;
      if (phase == 1) {
        platform.dgssin(s->matrix_type, s->pivoting, &s->head.order, s->col_start, s->row_index,
                        &s->output_unit, &s->message_level, s->handle, &status);
        platform.dgssor(s->ordering, s->handle, &status);
      }
      platform.dgssfa(&s->head.order, s->col_start, s->row_index, s->values, s->handle, &status);
    }
    int status = 0;
    s->nrhs = rhs.columns;
    int ld = n;
    platform.dgsssl(&s->nrhs, static_cast<double *>(rhs.data), &ld, s->handle, &status);
  }
  return rhs.write_back();
}

int kov_blk_solve_free(void **setup) {
  if (!present()) return KOV_ERR_NOTSUPPORT;
  int status = 0;
  if (kov::spsolve::rank() == 0 && *setup) release(static_cast<BlkSetup *>(*setup));
  *setup = nullptr;
  return status;
}

// The public entry's platform path: phase 2 takes the arrays the setup
// keeps, the others gather A to process 0 in compressed columns.
int kov_blk_solve(KOV_array_t A, KOV_array_t b, int *options, void * /*extra*/, void **setup) {
  if (!present()) return KOV_ERR_NOTSUPPORT;
  if (options[0] == 2) {
    int n = 0;
    if (kov::spsolve::rank() == 0 && *setup) n = static_cast<BlkSetup *>(*setup)->head.order;
    MPI_Bcast(&n, 1, MPI_INT, 0, kov::spsolve::world());
    return kov_blk_solve0(nullptr, nullptr, nullptr, n, 0, b, options, setup);
  }
  kov::spsolve::Columns c(A);
  return kov_blk_solve0(c.values, c.rows, c.col_start, c.n, c.nnz, b, options, setup);
}

}  // extern "C"
