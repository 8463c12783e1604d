// The supernodal package as the direct solve reaches it: a table of its
// entries, filled once per process, and the start of every package run,
// which points the package's communicator at the calling thread's world.
#pragma once

#include "vrenk_splus.h"

namespace kov::spsolve {

struct SplusTable {
  void (*FreeEforest_ptr)(SP_Eforest *, int);
  void (*DestroySNmatrix_ptr)(SP_SNmatrix *);
  void (*SP_FreeMatrix_ptr)(SP_Matrix *);
  void (*SP_Ordering_ptr)(int, SP_SparseMatrix *, int **, int **);
  int (*SP_Solve_ptr)(const SP_SparseMatrix *, SP_DenseMatrix *, const int *, const int *, int, int);
  void (*SP_DestroySparseMatrix_ptr)(SP_SparseMatrix *);
  void (*SP_Initialize1_ptr)(const SP_SparseMatrix *, int, int, const int *, const int *, SP_SNmatrix **,
                             SP_Eforest **, SP_Matrix **);
  void (*SP_InitData_ptr)(SP_SNmatrix *, const SP_SparseMatrix *, const int *, const int *);
  void (*SP_LUP_ptr)(SP_SNmatrix *, SP_Pivot **, int *);
  int (*SP_TR_Solve_ptr)(SP_SNmatrix *, const SP_Pivot *, SP_DenseMatrix *, const int *, const int *);
};

// The filled table (after kov_sp_init has answered 0).
const SplusTable &splus();

// 0 and the package's communicator set to the calling thread's world, or
// 101 (KOV_ERR_NOTSUPPORT) when the table cannot be filled. Every run of
// the package starts here: a thread's run sends its messages on its own
// world, whichever thread ran the package before. The caller holds the
// solve's cross-process section (or, for the optimisers' targets, runs
// the package alone in the process).
int begin_package_run();

}  // namespace kov::spsolve
