// Each process keeps the part of the global block index its blocks need
// under the two-dimensional block-cyclic map, with the row-wise list of its
// L blocks and the column-wise list of its U blocks, and the last-child
// table of its block columns.
#include <cstdlib>

#include "vrenk_splus.h"

namespace {

// A count of zero or less still requests one int, so a process that holds no blocks asks for a
// nonempty array. Callers set the entries themselves.
int *alloc_ints(long long count) {
  return static_cast<int *>(SP_MallocArray(static_cast<size_t>(count > 0 ? count : 1), sizeof(int)));
}

// Counts the lines me + 1, me + 1 + dim, ... up to nsuper: for nsuper 10, me 1, dim 3 these are 2,
// 5 and 8, and 8 / 3 + 1 = 3. The guard is needed because a negative numerator truncates towards
// zero and would give 1.
int local_count(int nsuper, int me, int dim) { return nsuper > me ? (nsuper - 1 - me) / dim + 1 : 0; }

// Compacts the blocks of the lines this process keeps (line - 1 = me mod
// line_dim) whose other index qualifies (other - 1 = other_me mod
// other_dim) to the front of the arrays; ptr and sums become local.
int compact(int nsuper, int me, int line_dim, int other_me, int other_dim, int *ptr, int *other,
            SP_pattern_t *pattern, int *count, int *sums) {
  // Compacting in place works because pos never passes b and local stays below line, so no entry
  // is overwritten before it is read. The line pointers go from 1-based global to 0-based local.
  int pos = 0, local = 0;
  for (int line = me + 1; line <= nsuper; line += line_dim, ++local) {
    const int begin = ptr[line], end = ptr[line + 1];
    ptr[local] = pos;
    int sum = 0;
    for (int b = begin; b < end; ++b) {
      if ((other[b] - 1) % other_dim != other_me) continue;
      other[pos] = other[b];
      pattern[pos] = pattern[b];
      count[pos] = count[b];
      sum += count[b];
      ++pos;
    }
    sums[local] = sum;
  }
  ptr[local] = pos;
  return local;
}

}  // namespace

// A counting sort of the L blocks by local block row. It visits block columns in ascending order,
// so each row's list comes out ascending, as the sorted searches and cursor walks of the
// interchanges require.
void _GenRowIndexInL(SP_SNmatrix *sn) {
  const int rows = sn->n_lbrows, nblocks = sn->l_colptr[sn->n_lbcols];
  sn->l_rowptr = alloc_ints(static_cast<long long>(rows) + 1);
  sn->l_rowcursor = alloc_ints(static_cast<long long>(rows) + 1);
  sn->l_row_bcol = alloc_ints(nblocks);
  sn->l_row_blk = alloc_ints(nblocks);
  for (int i = 0; i <= rows; ++i) sn->l_rowptr[i] = 0;
  // Counts go one entry late so that the running sum yields starts: rows with 2, 0 and 3 blocks
  // give 0, 2, 2, 5.
  for (int b = 0; b < nblocks; ++b) ++sn->l_rowptr[(sn->l_brow[b] - 1) / SP_rp + 1];
  for (int i = 0; i < rows; ++i) sn->l_rowptr[i + 1] += sn->l_rowptr[i];
  for (int i = 0; i <= rows; ++i) sn->l_rowcursor[i] = sn->l_rowptr[i];
  for (int j = 0; j < sn->n_lbcols; ++j)
    for (int b = sn->l_colptr[j]; b < sn->l_colptr[j + 1]; ++b) {
      const int slot = sn->l_rowcursor[(sn->l_brow[b] - 1) / SP_rp]++;
      // Local column back to global: j = 2 with SP_cp = 3 and SP_me_cno = 1 gives 8.
      sn->l_row_bcol[slot] = j * SP_cp + SP_me_cno + 1;
      sn->l_row_blk[slot] = b;
    }
  // Filling left each cursor at the end of its row, so they are set back to the row starts.
  for (int i = 0; i <= rows; ++i) sn->l_rowcursor[i] = sn->l_rowptr[i];
}

void _GenColIndexInU(SP_SNmatrix *sn) {
  const int cols = sn->n_lbcols, nblocks = sn->u_rowptr[sn->n_lbrows];
  sn->u_colptr = alloc_ints(static_cast<long long>(cols) + 1);
  sn->u_col_brow = alloc_ints(nblocks);
  sn->u_col_blk = alloc_ints(nblocks);
  // Serves as the moving insert position, leaving u_colptr intact.
  int *fill = alloc_ints(static_cast<long long>(cols) + 1);
  for (int j = 0; j <= cols; ++j) sn->u_colptr[j] = 0;
  for (int b = 0; b < nblocks; ++b) ++sn->u_colptr[(sn->u_bcol[b] - 1) / SP_cp + 1];
  for (int j = 0; j < cols; ++j) sn->u_colptr[j + 1] += sn->u_colptr[j];
  for (int j = 0; j <= cols; ++j) fill[j] = sn->u_colptr[j];
  for (int i = 0; i < sn->n_lbrows; ++i)
    for (int b = sn->u_rowptr[i]; b < sn->u_rowptr[i + 1]; ++b) {
      const int slot = fill[(sn->u_bcol[b] - 1) / SP_cp]++;
      sn->u_col_brow[slot] = i * SP_rp + SP_me_rno + 1;
      sn->u_col_blk[slot] = b;
    }
  std::free(fill);
}

// Both compactions must come first: each index needs the local row count and the local column
// count, and these come from different calls.
void SP_GenIndex2(SP_SNmatrix *sn) {
  const int nsuper = sn->nsuper;
  sn->n_lbcols = compact(nsuper, SP_me_cno, SP_cp, SP_me_rno, SP_rp, sn->l_colptr, sn->l_brow, sn->l_pattern,
                         sn->l_nrows, sn->l_colrows);
  sn->n_lbrows = compact(nsuper, SP_me_rno, SP_rp, SP_me_cno, SP_cp, sn->u_rowptr, sn->u_bcol, sn->u_pattern,
                         sn->u_ncols, sn->u_rowcols);
  _GenRowIndexInL(sn);
  _GenColIndexInU(sn);
}

void SP_GenSnodeChild(SP_SNmatrix *sn, const SP_Eforest *eforest) {
  const int nsuper = sn->nsuper;
  std::free(sn->last_child);
  sn->last_child = alloc_ints(local_count(nsuper, SP_me_cno, SP_cp));
  MPI_Comm comm = SPLUS_COMM_WORLD;
  if (SP_me_no == 0) {
    for (int s = 1; s <= nsuper; ++s) {
      // Stays 0 when no column has a child in an earlier supernode, which lets the panel be
      // factored as soon as its turn for look-ahead comes.
      int last = 0;
      for (int c = sn->snode_start[s]; c < sn->snode_start[s + 1]; ++c)
        for (const SP_EforestNode *k = eforest[c]; k; k = k->next)
          if (k->col < sn->snode_start[s]) {
            const int child = SP_SnodeOf(sn, k->col);
            if (child > last) last = child;
            break;
          }
      // Every process of the owning grid column gets the value.
      const int column = (s - 1) % SP_cp;
      // Ranks run down the grid columns: with SP_rp = 2, column 1 is ranks 2 and 3.
      for (int q = column * SP_rp; q < (column + 1) * SP_rp; ++q) {
        if (q == 0)
          sn->last_child[(s - 1) / SP_cp] = last;
        else
          MPI_Send(&last, 1, INDEXTYPE_MPI, q, SP_MSG_TAG, comm);
      }
    }
  } else {
    // Ascending s matches the order of process 0's sends, which is what pairs values with
    // supernodes, as all messages share one tag.
    for (int s = SP_me_cno + 1; s <= nsuper; s += SP_cp)
      MPI_Recv(&sn->last_child[(s - 1) / SP_cp], 1, INDEXTYPE_MPI, 0, SP_MSG_TAG, comm, MPI_STATUS_IGNORE);
  }
}
