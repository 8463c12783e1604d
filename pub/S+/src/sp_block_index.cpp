// The global block index: built on process 0 from the block structure and
// the column structures, then broadcast whole to every process.
//
// Every process makes the same collective calls in the same order: the
// sizes, then the arrays in a fixed sequence, all from process 0.
#include <cstdlib>

#include "vrenk_splus.h"

namespace {

int *alloc_ints(long long count) {
  return static_cast<int *>(SP_MallocArray(static_cast<size_t>(count > 0 ? count : 1), sizeof(int)));
}

// Sets in pattern[] the bits of the indices of list that lie above after,
// block by block: blocks[0..count) are the ascending supernodes of the
// blocks, list the ascending index intervals. An interval sets a run of
// bits in each supernode it crosses.
void mark_pattern(const SP_SNmatrix *sn, const SP_Interval *list, int after, const int *blocks, int count,
                  SP_pattern_t *pattern) {
  int b = 0;
  for (; list; list = list->next) {
    int r = list->first > after ? list->first : after + 1;
    while (r <= list->last) {
      const int s = SP_SnodeOf(sn, r), base = sn->snode_start[s];
      const int end = sn->snode_start[s + 1] - 1 < list->last ? sn->snode_start[s + 1] - 1 : list->last;
      while (b < count && blocks[b] < s) ++b;
      if (b < count && blocks[b] == s) {
        // Bits r - base .. end - base.
        const unsigned hi = end - base == 31 ? ~0u : (1u << (end - base + 1)) - 1u;
        pattern[b] |= static_cast<SP_pattern_t>(hi & ~((1u << (r - base)) - 1u));
      }
      r = end + 1;
    }
  }
}

// A pattern of at least the dense share of its width is stored whole.
void finish_block(const SP_SNmatrix *sn, int s, SP_pattern_t *pattern, int *count) {
  const int width = SP_SnodeWidth(sn, s);
  *count = SP_OrderOfInt(*pattern);
  if (*count >= SP_DenseThresh * width) {
    *pattern = static_cast<SP_pattern_t>((1u << width) - 1u);
    *count = width;
  }
}

}  // namespace

void SP_AllocIndex1(SP_SNmatrix *sn) {
  int sizes[4] = {sn->n, sn->nsuper, _totalLblk, _totalUblk};
  MPI_Bcast(sizes, 4, INDEXTYPE_MPI, 0, SPLUS_COMM_WORLD);
  sn->n = sizes[0];
  sn->nsuper = sizes[1];
  _totalLblk = sizes[2];
  _totalUblk = sizes[3];
  const long long nsuper = sn->nsuper;
  if (SP_me_no != 0) {
    sn->snode_start = alloc_ints(nsuper + 2);
    sn->snode_of = alloc_ints(static_cast<long long>(sn->n) + 1);
  }
  sn->l_colptr = alloc_ints(nsuper + 2);
  sn->l_brow = alloc_ints(_totalLblk);
  sn->l_pattern = alloc_ints(_totalLblk);
  sn->l_nrows = alloc_ints(_totalLblk);
  sn->l_colrows = alloc_ints(nsuper + 1);
  sn->u_rowptr = alloc_ints(nsuper + 2);
  sn->u_bcol = alloc_ints(_totalUblk);
  sn->u_pattern = alloc_ints(_totalUblk);
  sn->u_ncols = alloc_ints(_totalUblk);
  sn->u_rowcols = alloc_ints(nsuper + 1);
}

void SP_GenIndex1(SP_SNmatrix *sn, const SP_Matrix *blocks, const SP_Matrix *symfac) {
  const int nsuper = sn->nsuper;
  int pos = 0;
  sn->l_colptr[0] = 0;
  sn->l_colrows[0] = 0;
  for (int s = 1; s <= nsuper; ++s) {
    sn->l_colptr[s] = pos;
    const int first = pos;
    for (const SP_Interval *iv = blocks->col[s]; iv; iv = iv->next)
      for (int I = iv->first; I <= iv->last; ++I) {
        sn->l_brow[pos] = I;
        sn->l_pattern[pos] = 0;
        ++pos;
      }
    // The diagonal block holds every row; the others hold the rows of the
    // last column's structure.
    const int width = SP_SnodeWidth(sn, s), last = sn->snode_start[s + 1] - 1;
    sn->l_pattern[first] = static_cast<SP_pattern_t>((1u << width) - 1u);
    sn->l_nrows[first] = width;
    mark_pattern(sn, symfac->col[last], last, sn->l_brow + first + 1, pos - first - 1,
                 sn->l_pattern + first + 1);
    int rows = width;
    for (int b = first + 1; b < pos; ++b) {
      finish_block(sn, sn->l_brow[b], &sn->l_pattern[b], &sn->l_nrows[b]);
      rows += sn->l_nrows[b];
    }
    sn->l_colrows[s] = rows;
  }
  sn->l_colptr[nsuper + 1] = pos;

  pos = 0;
  sn->u_rowptr[0] = 0;
  sn->u_rowcols[0] = 0;
  for (int s = 1; s <= nsuper; ++s) {
    sn->u_rowptr[s] = pos;
    const int first = pos;
    for (const SP_Interval *iv = blocks->row[s]; iv; iv = iv->next)
      for (int J = iv->first; J <= iv->last; ++J) {
        sn->u_bcol[pos] = J;
        sn->u_pattern[pos] = 0;
        ++pos;
      }
    const int last = sn->snode_start[s + 1] - 1;
    mark_pattern(sn, symfac->row[last], last, sn->u_bcol + first, pos - first, sn->u_pattern + first);
    int cols = 0;
    for (int b = first; b < pos; ++b) {
      finish_block(sn, sn->u_bcol[b], &sn->u_pattern[b], &sn->u_ncols[b]);
      cols += sn->u_ncols[b];
    }
    sn->u_rowcols[s] = cols;
  }
  sn->u_rowptr[nsuper + 1] = pos;
}

void SP_BcastIndex1(SP_SNmatrix *sn) {
  const int nsuper = sn->nsuper;
  MPI_Comm comm = SPLUS_COMM_WORLD;
  MPI_Bcast(sn->snode_start, nsuper + 2, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->snode_of, sn->n + 1, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->l_colptr, nsuper + 2, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->l_brow, _totalLblk, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->l_pattern, _totalLblk, PATTYPE_MPI, 0, comm);
  MPI_Bcast(sn->l_nrows, _totalLblk, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->l_colrows, nsuper + 1, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->u_rowptr, nsuper + 2, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->u_bcol, _totalUblk, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->u_pattern, _totalUblk, PATTYPE_MPI, 0, comm);
  MPI_Bcast(sn->u_ncols, _totalUblk, INDEXTYPE_MPI, 0, comm);
  MPI_Bcast(sn->u_rowcols, nsuper + 1, INDEXTYPE_MPI, 0, comm);
}
