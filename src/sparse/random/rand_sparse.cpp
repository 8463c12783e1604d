// The random sparse matrix entry: the checks, computed alike on every
// process from the arguments alone (so every process returns the same
// code without a message), and the builds of each form. COO matrices
// keep the drawn arrays' layout; CSR and CSC matrices are built from the
// whole entries replicated on every process, the form their declarations
// take; VBR matrices draw a block pattern and fill every stored block.
#include <cmath>
#include <climits>
#include <vector>

#include <kov/kov_errno-c.h>

#include "element_type.h"
#include "rand_sparse.h"
#include "sparse_memory.h"
#include "sparse_records.h"
#include "vrenk_entry.hpp"
#include "vrenk_index.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_files.h"
#include "vrenk_sparse_kernels.h"

namespace {

using namespace kov::sparse;
using kov::sparse::random::Entries;

// The power iterations of the positive-definite shift before the Lanczos
// driver is tried.
constexpr int kPowerLimit = 50;

bool density_ok(float density) {
  const double d = density;
  return d > 0.0 && d <= 1.0;  // a NaN fails both
}

// The checks of the COO, CSR and CSC forms, in their order.
int check(int stype, int kind, int m, int n, float density, int type) {
  if (stype != KOV_SPARSE_COO && stype != KOV_SPARSE_CSR && stype != KOV_SPARSE_CSC)
    return KOV_ERR_SPARSE_FORMAT;
  if (kind < KOV_SPARSE_RAND || kind > KOV_SPARSE_DSPD || kind == KOV_SPARSE_PDSYM)
    return KOV_ERR_SPARSE_PATTERN;
  if (n < 1 || m < 1) return KOV_ERR_ARG_EXTENTS;
  if (!density_ok(density)) return KOV_ERR_DENSITY;
  if (kind == KOV_SPARSE_DSPD && type != KOV_TYPE_REAL4 && type != KOV_TYPE_REAL8)
    return KOV_ERR_ARG_DTYPE;
  if (m != n && kind != KOV_SPARSE_RAND) return KOV_ERR_ARRNOTSQ;
  return 0;
}

VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

int rand_matrix(KOV_array_t *A, int stype, int kind, int m, int n, float density, int type, int seed) {
  KOV_CALL(check(stype, kind, m, n, density, type));
  Entries e;
  KOV_CALL(kov::sparse::random::draw(m, n, density, type, seed, kind, true, kPowerLimit, &e));
  if (stype == KOV_SPARSE_COO)
    return KOV_i_declare_coo(A, m, n, desc(e.values), desc(e.rows), desc(e.cols), 1);
  const int nnz = e.nnz(), size = desc(e.values)->size;
  auto rows = scratch<int32_t>(nnz), cols = scratch<int32_t>(nnz);
  auto values = scratch_bytes(nnz, size);
  replicate(desc(e.rows), rows.get());
  replicate(desc(e.cols), cols.get());
  replicate(desc(e.values), values.get());
  sparse_index_record coo{m, n, nnz, rows.get(), cols.get(), values.get()};
  VRENK_procgrid_desc_p grid = desc(e.values)->procgrid_descriptor;
  if (stype == KOV_SPARSE_CSR) {
    Sparse_index_t *csr = new_index_record(m, n, nnz, int64_t{m} + 1, size);
    int rc = coo_to_csr(type, &coo, csr);
    if (rc == 0) rc = KOV_i_declare_rep_csr(A, type, csr, grid);
    free_index_record(csr);
    return rc;
  }
  Sparse_index_t *csc = new_index_record(m, n, nnz, int64_t{n} + 1, size);
  int rc = KOV_i_coo_to_csc(type, &coo, csc);
  if (rc == 0) rc = KOV_i_declare_rep_csc(A, type, csc, grid);
  if (rc) free_index_record(csc);  // on success the matrix keeps it
  return rc;
}

// A partition of count parts from 0, non-decreasing.
bool partition_ok(const int *p, int count) {
  if (p[0] != 0) return false;
  for (int i = 0; i < count; ++i)
    if (p[i + 1] < p[i]) return false;
  return true;
}

int rand_vbr(KOV_array_t *A, int mb, int nb, float density, int type, int seed, int kind,
             const int *rpntr, const int *cpntr) {
  if (nb < 1 || mb < 1) return KOV_ERR_ARG_EXTENTS;
  if (!density_ok(density)) return KOV_ERR_DENSITY;
  if (kind != KOV_SPARSE_RAND && kind != KOV_SPARSE_DRND) return KOV_ERR_SPARSE_PATTERN;
  // The diagonal of a non-square block pattern would name block columns
  // past the last.
  if (kind == KOV_SPARSE_DRND && mb != nb) return KOV_ERR_ARRNOTSQ;
  if (!partition_ok(rpntr, mb) || !partition_ok(cpntr, nb)) return KOV_ERR_ARG_RANGE_INV;
  int size = 0, rc = 0;
  VRENK_sizeof(type, &size, &rc);
  if (rc) return rc;
  Entries e;
  KOV_CALL(kov::sparse::random::draw(mb, nb, density, type, seed, kind, false, 0, &e));
  // The block pattern as block rows: the entries come column by column,
  // so placing them in that order keeps each block row's columns
  // ascending.
  const int nnzb = e.nnz();
  auto br = scratch<int32_t>(nnzb), bc = scratch<int32_t>(nnzb);
  replicate(desc(e.rows), br.get());
  replicate(desc(e.cols), bc.get());
  std::vector<int32_t> bpntr(static_cast<size_t>(mb) + 1, 0), bindx(nnzb), indx(static_cast<size_t>(nnzb) + 1);
  for (int k = 0; k < nnzb; ++k) ++bpntr[br.get()[k] + 1];
  for (int I = 0; I < mb; ++I) bpntr[I + 1] += bpntr[I];
  std::vector<int32_t> next(bpntr.begin(), bpntr.end() - 1);
  for (int k = 0; k < nnzb; ++k) bindx[next[br.get()[k]]++] = bc.get()[k];
  int64_t at = 0;
  indx[0] = 0;
  for (int I = 0; I < mb; ++I)
    for (int k = bpntr[I]; k < bpntr[I + 1]; ++k) {
      at += int64_t{rpntr[I + 1] - rpntr[I]} * (cpntr[bindx[k] + 1] - cpntr[bindx[k]]);
      if (at > INT_MAX) return KOV_ERR_ARG_EXTENTS;
      indx[k + 1] = static_cast<int32_t>(at);
    }
  const int nnz = static_cast<int>(at);
  std::vector<int32_t> rp(rpntr, rpntr + mb + 1), cp(cpntr, cpntr + nb + 1);
  auto val = scratch_bytes(nnz, size);
  // The values: process 0 fills them as one array held whole, then every
  // process receives them.
  KOV_array_t held = nullptr;
  int extent = std::max(nnz, 1);
  VRENK_attach_desc_to_local(&held, 1, &extent, type, 0, val.get());
  if (nnz > 0) KOV_rand_lcg(held, seed);
  VRENK_detach_desc_from_local(&held);
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  const ElementType elem(size);
  MPI_Bcast(val.get(), nnz, elem, 0, world);
  sparse_vbr_record r{mb, nb, nnzb, nnz, rp.data(), cp.data(), bpntr.data(), bindx.data(), indx.data(), val.get()};
  VRENK_procgrid_desc_p grid = VRENK_set_procgrid_desc(1, VRENK_MAJOR_COLUMN, nullptr);
  return KOV_i_declare_rep_vbr(A, type, grid, rpntr[mb], cpntr[nb], &r);
}

int rand_any(KOV_array_t *A, int stype, int kind, int m, int n, float density, int type, int seed,
             const int *rpntr, const int *cpntr, int base, int null_code) {
  if (!A) return KOV_ERR_ARG_NULL;
  KOV_array_t made = nullptr;
  int rc = 0;
  if (stype == KOV_SPARSE_VBR) {
    if (!rpntr || !cpntr) return null_code;
    if (m < 1 || n < 1) return KOV_ERR_ARG_EXTENTS;
    // The twin's 1-based partitions, as 0-based copies: the caller's stay
    // as they are.
    std::vector<int> rp(rpntr, rpntr + m + 1), cp(cpntr, cpntr + n + 1);
    if (base == 0) {
      for (int &v : rp) --v;
      for (int &v : cp) --v;
    }
    rc = rand_vbr(&made, m, n, density, type, seed, kind, rp.data(), cp.data());
  } else {
    rc = rand_matrix(&made, stype, kind, m, n, density, type, seed);
  }
  if (rc == 0) *A = made;
  return rc;
}

}  // namespace

extern "C" {

int KOV_i_rand_sparse_based(KOV_array_t *A, int stype, int kind, int m, int n, float density,
                            int type, int seed, const int *rpntr, const int *cpntr, int base,
                            int null_code, int open) {
  // No code is reported: the caller receives it.
  constexpr kov::Road scoped{.start = kov::Start::when_down, .report = kov::Report::none};
  constexpr kov::Road bare{.start = kov::Start::when_down, .open = kov::Open::never,
                           .report = kov::Report::none};
  auto body = [&]() -> int {
    return rand_any(A, stype, kind, m, n, density, type, seed, rpntr, cpntr, base, null_code);
  };
  return open ? kov::entry<scoped>("KOV_rand_sparse", body) : kov::entry<bare>("KOV_rand_sparse", body);
}

KOV_API int KOV_rand_sparse(KOV_array_t *A, KOV_sparse_storage_t stype, KOV_sparse_rand_t kind,
                            int m, int n, float density, KOV_data_type type, int seed, int *rpntr,
                            int *cpntr) {
  return KOV_i_rand_sparse_based(A, stype, kind, m, n, density, type, seed, rpntr, cpntr, 1,
                                 KOV_ERR_ARG_NULL, 1);
}

}  // extern "C"
