// The computation of a preconditioner, once per solve before the method.
//
// Jacobi and ILU gather the whole matrix (and its diagonal) onto every
// process and decide alike everywhere: a stored zero diagonal, or a row
// that stores no diagonal entry, refuses (283 Jacobi, 282 ILU), as does a
// zero pivot met by the factorisation.
//
// Block Jacobi copies and factors only this process's diagonal blocks, so
// a fault (a block row without a diagonal block or with a singular one:
// 106; a diagonal block that is not square: 53) is seen only where the
// block lies. One reduction agrees the outcome before anyone returns: the
// code of the lowest rank that failed.
#include <climits>
#include <cstring>
#include <vector>

#include <kov/kov_errno-c.h>

#include "pc_records.hpp"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"
#include "vrenk_la.hpp"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_sparse.h"

namespace {

bool every_row_has_diagonal(const std::vector<int32_t> &positions) {
  for (int32_t p : positions)
    if (p < 0) return false;
  return true;
}

// Copies the whole vector held alike by every process into v.
int spread_whole(void *whole, int extent, int type, VRENK_procgrid_desc_p grid,
                 VRENK_descriptor_p v) {
  KOV_array_t held = nullptr;
  if (int rc = VRENK_attach_desc_to_local(&held, 1, &extent, type, VRENK_procgrid_proc_table(grid, 0),
                                          whole))
    return rc;
  const int rc = VRENK_i_copy_array(static_cast<VRENK_descriptor_p>(held), v);
  VRENK_detach_desc_from_local(&held);
  return rc;
}

int jacobi(Sparse_desc_p A, KOV_array_t diag) {
  kov::iter::Buffer buffer;
  buffer.resize(A->m, A->size);
  std::vector<int32_t> positions(static_cast<std::size_t>(A->m), -1);
  if (KOV_i_gather_matrix_diags(A, nullptr, positions.data(), buffer.data()) ||
      !every_row_has_diagonal(positions))
    return KOV_ERR_JACOBI_ZRDIAG;
  return spread_whole(buffer.data(), A->m, A->dtype, A->pg, static_cast<VRENK_descriptor_p>(diag));
}

int ilu(Sparse_desc_p A, pc_ilu_s *r) {
  r->diag_pos.assign(r->diag_pos.size(), -1);
  if (KOV_i_gather_matrix_diags(A, &r->csr, r->diag_pos.data(), r->diag.data()) ||
      !every_row_has_diagonal(r->diag_pos))
    return KOV_ERR_ILU_ZRPVT;
  int info = 0, m = A->m;
  kov::dispatch_type<kov::FloatingTypes>(A->dtype, [&](auto e) {
    using T = typename decltype(e)::type;
#define VRENK_ILU_CALL(t, U)                                                                     \
  if constexpr (std::is_same_v<T, U>)                                                            \
    ilu0_##t##_(&m, r->csr.index1, r->csr.index2, static_cast<const U *>(r->csr.values),        \
                r->diag.as<U>(), r->diag_pos.data(), &info);
    VRENK_ILU_CALL(r4, float)
    VRENK_ILU_CALL(r8, double)
    VRENK_ILU_CALL(c8, KOV_cmpx8)
    VRENK_ILU_CALL(c16, KOV_cmpx16)
#undef VRENK_ILU_CALL
  });
  return info ? KOV_ERR_ILU_ZRPVT : 0;
}

// The agreed code: that of the lowest rank whose code is not 0.
int agree(int code, MPI_Comm comm) {
  if (comm == MPI_COMM_NULL) return code;
  constexpr int kCodes = 1024;  // every code is below this
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  int key = code ? rank * kCodes + code : INT_MAX;
  MPI_Allreduce(MPI_IN_PLACE, &key, 1, MPI_INT, MPI_MIN, comm);
  return key == INT_MAX ? 0 : key % kCodes;
}

}  // namespace

extern "C" {

int KOV_i_set_bjacobi(Sparse_desc_p A, void *record) {
  auto *r = static_cast<pc_bjacobi_s *>(record);
  const auto *v = static_cast<const spdescVBR *>(A->data);
  const sparse_vbr_record *l = v->local;
  int P = 1, me = 0;
  if (r->comm != MPI_COMM_NULL) {
    MPI_Comm_size(r->comm, &P);
    MPI_Comm_rank(r->comm, &me);
  }
  r->row_offsets.assign(v->row_offsets, v->row_offsets + P + 1);
  r->nblocks = l->mb;
  r->nrows = l->rpntr[l->mb];
  r->first_row = v->row_offsets[me];
  r->first_block_row = v->first_block_row;
  r->piece.resize(r->nrows, A->size);
  const auto *val = static_cast<const unsigned char *>(l->val);
  for (int i = 0; i < l->mb; ++i) {
    const int I = r->first_block_row + i, R = l->rpntr[i + 1] - l->rpntr[i];
    int k = l->bpntr[i];
    while (k < l->bpntr[i + 1] && l->bindx[k] != I) ++k;
    if (k == l->bpntr[i + 1]) return KOV_ERR_FACTOR_FAIL;  // no diagonal block
    const int C = l->cpntr[I + 1] - l->cpntr[I];
    if (R != C) return KOV_ERR_MATCH_EXTENTS;
    const int64_t count = int64_t{R} * C;
    r->blocks[i].resize(count, A->size);
    std::memcpy(r->blocks[i].data(), val + int64_t{l->indx[k]} * A->size,
                static_cast<std::size_t>(count * A->size));
    r->block_size[i] = R;
    r->nvalues += static_cast<int32_t>(count);
  }
  return 0;
}

int KOV_i_lu_diag(int type, void *record) {
  auto *r = static_cast<pc_bjacobi_s *>(record);
  return kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) -> int {
    using T = typename decltype(e)::type;
    for (int i = 0; i < r->nblocks; ++i) {
      int n = r->block_size[i], lda = n > 0 ? n : 1, info = 0;
      r->pivots[i].assign(static_cast<std::size_t>(n > 0 ? n : 1), 0);
      kov::la::getrf(&n, &n, r->blocks[i].template as<T>(), &lda, r->pivots[i].data(), &info);
      if (info) return KOV_ERR_FACTOR_FAIL;
    }
    return 0;
  });
}

int KOV_i_get_pc(Sparse_desc_p A, int pc, void *record) {
  switch (pc) {
    case KOV_jacobi: return jacobi(A, record);
    case KOV_ilu: return ilu(A, static_cast<pc_ilu_s *>(record));
    case KOV_bjacobi: {
      auto *r = static_cast<pc_bjacobi_s *>(record);
      int rc = KOV_i_set_bjacobi(A, r);
      if (!rc) rc = KOV_i_lu_diag(A->dtype, r);
      return agree(rc, r->comm);
    }
    default: return 0;
  }
}

}  // extern "C"
