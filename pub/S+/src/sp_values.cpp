// The matrix values on their block owners: the block arrays and the buffer
// sizes of the numeric phase, the element lookup in the compressed block
// storage and the collective read-back of one element. The distribution
// itself is in sp_value_distribution.cpp.
#include <cstdio>
#include <cstdlib>

#include "sp_block_slot.h"
#include "vrenk_splus.h"

int SP_cbufsize = 0, SP_rbufsize = 0, SP_ibufsize = 0;
int SP_maxNumColSendBlks = 0, SP_maxNumRowSendBlks = 0;

namespace {

// The last block found, so that a column's run of entries in one block
// needs one search.
struct LookupCache {
  const SP_SNmatrix *sn = nullptr;
  int I = 0, J = 0, pos = -1;
} cache;

bool owns_row(int I) { return (I - 1) % SP_rp == SP_me_rno; }
bool owns_col(int J) { return (J - 1) % SP_cp == SP_me_cno; }

}  // namespace

void _AllocSpace(SP_SNmatrix *sn) {
  const int nl = sn->l_colptr[sn->n_lbcols], nu = sn->u_rowptr[sn->n_lbrows];
  // A new factorisation of the same structure starts from empty blocks.
  if (sn->l_blocks)
    for (int b = 0; b < nl; ++b) std::free(sn->l_blocks[b]);
  if (sn->u_blocks)
    for (int b = 0; b < nu; ++b) std::free(sn->u_blocks[b]);
  std::free(sn->l_blocks);
  std::free(sn->u_blocks);
  sn->l_blocks = static_cast<double **>(SP_MallocArray(static_cast<size_t>(nl) + 1, sizeof(double *)));
  sn->u_blocks = static_cast<double **>(SP_MallocArray(static_cast<size_t>(nu) + 1, sizeof(double *)));
  for (int b = 0; b <= nl; ++b) sn->l_blocks[b] = nullptr;
  for (int b = 0; b <= nu; ++b) sn->u_blocks[b] = nullptr;

  SP_cbufsize = SP_rbufsize = SP_maxNumColSendBlks = SP_maxNumRowSendBlks = 0;
  for (int j = 0; j < sn->n_lbcols; ++j) {
    const int J = j * SP_cp + SP_me_cno + 1, w = SP_SnodeWidth(sn, J);
    const int first = sn->l_colptr[j], count = sn->l_colptr[j + 1] - first;
    if (count > 0 && sn->l_brow[first] == J)
      sn->l_blocks[first] = SP_MallocElem(static_cast<size_t>(w) * static_cast<size_t>(w));
    if (count > SP_maxNumColSendBlks) SP_maxNumColSendBlks = count;
    const long long values = static_cast<long long>(sn->l_colrows[j]) * w;
    if (values > SP_cbufsize) SP_cbufsize = static_cast<int>(values);
  }
  SP_ibufsize = 1;
  for (int i = 0; i < sn->n_lbrows; ++i) {
    const int I = i * SP_rp + SP_me_rno + 1, w = SP_SnodeWidth(sn, I);
    const int count = sn->u_rowptr[i + 1] - sn->u_rowptr[i];
    if (count > SP_maxNumRowSendBlks) SP_maxNumRowSendBlks = count;
    const long long values = static_cast<long long>(sn->u_rowcols[i]) * w;
    if (values > SP_rbufsize) SP_rbufsize = static_cast<int>(values);
    // One packed row: a block column slot, a flag slot and the values of
    // each of the row's L and U blocks, and the closing slot.
    long long slots = 1;
    for (int t = sn->l_rowptr[i]; t < sn->l_rowptr[i + 1]; ++t) slots += SP_SnodeWidth(sn, sn->l_row_bcol[t]) + 2;
    for (int b = sn->u_rowptr[i]; b < sn->u_rowptr[i + 1]; ++b) slots += SP_SnodeWidth(sn, sn->u_bcol[b]) + 2;
    if (slots > SP_ibufsize) SP_ibufsize = static_cast<int>(slots);
  }
}

double *_FindElem(SP_SNmatrix *sn, int row, int column, int allocate, int reset) {
  if (reset) {
    cache = LookupCache{};
    return nullptr;
  }
  const auto refuse = [allocate]() -> double * {
    if (allocate) sp_errno = -2;
    return nullptr;
  };
  if (row < 1 || row > sn->n || column < 1 || column > sn->n) return refuse();
  const int I = SP_SnodeOf(sn, row), J = SP_SnodeOf(sn, column);
  if (!owns_row(I) || !owns_col(J)) return refuse();
  const bool upper = I < J;
  int pos = -1;
  if (cache.sn == sn && cache.I == I && cache.J == J && cache.pos >= 0) {
    pos = cache.pos;
  } else if (upper) {
    const int i = (I - 1) / SP_rp;
    pos = SP_FindSorted(sn->u_bcol, sn->u_rowptr[i], sn->u_rowptr[i + 1], J);
  } else {
    const int j = (J - 1) / SP_cp;
    pos = SP_FindSorted(sn->l_brow, sn->l_colptr[j], sn->l_colptr[j + 1], I);
  }
  if (pos < 0) return refuse();
  cache = LookupCache{sn, I, J, pos};
  const int r = row - sn->snode_start[I], c = column - sn->snode_start[J];
  return upper ? splus::u_slot(sn, pos, r, c, SP_SnodeWidth(sn, I), allocate)
               : splus::l_slot(sn, pos, r, c, SP_SnodeWidth(sn, J), allocate);
}

double _EntryValue(SP_SNmatrix *sn, int row, int column, int root) {
  if (row < 1 || row > sn->n || column < 1 || column > sn->n) return 0.0;
  const int owner = SP_BlockOwner(SP_SnodeOf(sn, row), SP_SnodeOf(sn, column));
  double value = 0.0;
  if (SP_me_no == owner) {
    if (const double *at = _FindElem(sn, row, column, 0, 0)) value = *at;
    if (owner != root) MPI_Send(&value, 1, ELEMTYPE_MPI, root, SP_MSG_TAG, SPLUS_COMM_WORLD);
  } else if (SP_me_no == root) {
    MPI_Recv(&value, 1, ELEMTYPE_MPI, owner, SP_MSG_TAG, SPLUS_COMM_WORLD, MPI_STATUS_IGNORE);
  }
  return SP_me_no == root ? value : 0.0;
}

void SP_PrintInternalMatrix(SP_SNmatrix *sn, int root) {
  for (int r = 1; r <= sn->n; ++r) {
    if (SP_me_no == root) std::printf("Row %d:", r);
    for (int c = 1; c <= sn->n; ++c) {
      const double v = _EntryValue(sn, r, c, root);
      if (SP_me_no == root) std::printf(" %3.3f", v);
    }
    if (SP_me_no == root) std::printf("\n");
  }
  if (SP_me_no == 0) std::fflush(stdout);
}
