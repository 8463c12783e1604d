// The records of the two back ends of the sparse direct solve. Both begin
// with the same three fields, which the solve's checks read on process 0:
// the kind (0 the supernodal package, 1 the platform solver), the order
// and the entry count of the matrix the setup was made for.
#pragma once

#include "vrenk_splus.h"

namespace kov::spsolve {

struct BackendHead {
  int kind;
  int order;
  int nnz;
};

// The supernodal package's setup, on every process. Process 0 holds the
// matrix (its own copy of the compressed columns: the pattern the setup
// was made for and the current values), the permutations, the
// elimination forest and the symbolic structure; every process holds its
// supernodal block matrix and the pivot vector of the last numeric
// factorisation. usable is 0 after a factorisation that met a zero pivot
// (no pivot vector then), on every process alike, until one succeeds.
struct SplusSetup {
  BackendHead head;
  SP_SparseMatrix *matrix;
  int *col_perm;
  int *row_perm;
  SP_SNmatrix *sn;
  SP_Pivot *pivots;
  SP_Eforest *eforest;
  SP_Matrix *symfac;
  int usable;
};

// The platform solver's setup, on process 0 alone; the arrays one-based,
// copies of the caller's.
struct BlkSetup {
  BackendHead head;
  double *values;
  int *row_index;
  int *col_start;
  long long handle[150];
  char pivoting[4];
  char matrix_type[4];
  char ordering[4];
  int message_level;
  int output_unit;
  int nrhs;
  int leading_dim;
};

}  // namespace kov::spsolve
