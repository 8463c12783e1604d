// The package's drivers: its set-up stages in order over every process of
// SPLUS_COMM_WORLD (grid, record, then on process 0 the symbolic
// factorisation, supernode partition, block structure and global block
// index; then everywhere the index broadcast, its localisation and the
// last-child table), and the complete solve.
#include <cstdlib>

#include "vrenk_splus.h"

namespace {

// Everything after the symbolic factorisation, on every process.
void structure(SP_SNmatrix *sn, const SP_Eforest *eforest, const SP_Matrix *symfac) {
  if (SP_me_no == 0) {
    sn->n = symfac->n;
    SP_SnodePA_p(sn, symfac, eforest, static_cast<float>(SP_Relax));
    SP_Matrix *blocks = SP_SnodeMatrix(sn, symfac);
    SP_AllocIndex1(sn);
    SP_GenIndex1(sn, blocks, symfac);
    SP_BcastIndex1(sn);
    SP_GenIndex2(sn);
    SP_GenSnodeChild(sn, eforest);
    SP_FreeMatrix(blocks);
  } else {
    SP_AllocIndex1(sn);
    SP_BcastIndex1(sn);
    SP_GenIndex2(sn);
    SP_GenSnodeChild(sn, nullptr);
  }
}

SP_Eforest *new_forest(int n) {
  return static_cast<SP_Eforest *>(SP_MallocArray(static_cast<size_t>(n) + 1, sizeof(SP_Eforest)));
}

}  // namespace

void SP_Initialize1(const SP_SparseMatrix *matrix, int rank, int nproc, const int *col_perm, const int *row_perm,
                    SP_SNmatrix **sn, SP_Eforest **eforest, SP_Matrix **symfac) {
  SP_SetGrid(rank, nproc);
  *sn = SP_NewSNmatrix();
  if (SP_me_no == 0 && !*eforest) {
    *eforest = new_forest(matrix->n);
    *symfac = SP_SymFac(matrix, *eforest, col_perm, row_perm);
  }
  structure(*sn, SP_me_no == 0 ? *eforest : nullptr, SP_me_no == 0 ? *symfac : nullptr);
}

void SP_Initialize0(const SP_SparseMatrix *matrix, int rank, int nproc, const int *col_perm, const int *row_perm,
                    SP_SNmatrix **sn) {
  SP_Eforest *eforest = nullptr;
  SP_Matrix *symfac = nullptr;
  SP_Initialize1(matrix, rank, nproc, col_perm, row_perm, sn, &eforest, &symfac);
  if (SP_me_no == 0) {
    _FreeEforest(eforest, matrix->n);
    SP_FreeMatrix(symfac);
  }
}

void SP_Initialize(const SP_SparseMatrix *matrix, int rank, int nproc, const int *col_perm, const int *row_perm,
                   SP_SNmatrix **sn) {
  SP_Initialize0(matrix, rank, nproc, col_perm, row_perm, sn);
  SP_InitData(*sn, matrix, col_perm, row_perm);
}

int SP_Solve(const SP_SparseMatrix *matrix, SP_DenseMatrix *rhs, const int *col_perm, const int *row_perm, int rank,
             int nproc) {
  SP_SNmatrix *sn = nullptr;
  SP_Initialize(matrix, rank, nproc, col_perm, row_perm, &sn);
  SP_Pivot *pivots = nullptr;
  int status = 0;
  SP_LUP(sn, &pivots, &status);
  // After a zero pivot there are no pivots to solve with (status agrees on
  // every process): the right-hand side keeps its values.
  const int result = status != 0 ? 1 : SP_TR_Solve(sn, pivots, rhs, col_perm, row_perm);
  std::free(pivots);
  _DestroySNmatrix(sn);
  return result;
}
