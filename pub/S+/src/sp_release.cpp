// Creation and release of the package's records.
#include <cstdlib>
#include <cstring>

#include "vrenk_splus.h"

// Releases matrix records member by member, then the record itself; a null record is ignored. An
// SNmatrix starts zeroed, so one abandoned half-built can be released too.
void SP_DestroySparseMatrix(SP_SparseMatrix *matrix) {
  if (!matrix) return;
  std::free(matrix->values);
  std::free(matrix->row_index);
  std::free(matrix->col_start);
  std::free(matrix);
}

SP_SNmatrix *SP_NewSNmatrix(void) {
  auto *sn = static_cast<SP_SNmatrix *>(SP_Malloc(sizeof(SP_SNmatrix)));
  // Null block arrays make the release skip its loops, and freeing a null index array does
  // nothing.
  std::memset(sn, 0, sizeof(SP_SNmatrix));
  return sn;
}

void _DestroySNmatrix(SP_SNmatrix *sn) {
  if (!sn) return;
  // The block arrays hold the local blocks only: they are made after the
  // index is localised.
  if (sn->l_blocks) {
    // The last column pointer is the block count: pointers 0, 2, 5 free blocks 0 to 4. Blocks
    // dropped as tiny are null here.
    for (int b = 0; b < sn->l_colptr[sn->n_lbcols]; ++b) std::free(sn->l_blocks[b]);
    std::free(sn->l_blocks);
  }
  if (sn->u_blocks) {
    for (int b = 0; b < sn->u_rowptr[sn->n_lbrows]; ++b) std::free(sn->u_blocks[b]);
    std::free(sn->u_blocks);
  }
  int *arrays[] = {sn->snode_of,   sn->snode_start, sn->last_child,  sn->l_colptr,  sn->l_brow,
                   sn->l_pattern,  sn->l_nrows,     sn->l_colrows,   sn->l_rowptr,  sn->l_row_bcol,
                   sn->l_row_blk,  sn->l_rowcursor, sn->u_rowptr,    sn->u_bcol,    sn->u_pattern,
                   sn->u_ncols,    sn->u_rowcols,   sn->u_colptr,    sn->u_col_brow, sn->u_col_blk};
  // Last, since the block loops above read l_colptr and u_rowptr.
  for (int *a : arrays) std::free(a);
  std::free(sn);
}
