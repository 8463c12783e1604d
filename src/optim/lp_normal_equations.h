// The normal equations of the sparse linear-programming solver: the
// state one call keeps (A in compressed rows on every process, the pattern
// of A Aᵀ, the current A D Aᵀ on process 0 and the back end's factors),
// its formation in row blocks and its direct solve. Internal.
#pragma once

#include <vector>

#include "vrenk_optim_backend.h"

namespace kov::lp {

struct lp_solver_state {
  // A in compressed rows, 0-based, columns ascending within a row (every
  // process).
  int m = 0, n = 0;
  std::vector<double> a_values;
  std::vector<int> a_row_start, a_cols;
  // The pattern of A Aᵀ, columns ascending within a row (every process).
  std::vector<int> pattern_cols, pattern_row_start;
  // The current A D Aᵀ after exact zeros are dropped (process 0).
  std::vector<double> adat_values;
  std::vector<int> adat_cols, adat_row_start;
  void *setup = nullptr;
  int factor = 1, new_structure = 1, nnz = 0;
  bool formed = false;  // A D Aᵀ formed at least once
  kov_sparse_direct_binding binding{};
};

// The pattern of A Aᵀ from A's compressed rows (m rows, n columns):
// row pointers (m + 1) and column indices, unsorted within a row. 0.
int struct_ata(int n, int m, int nnz, const int *row_start, const int *cols, int *count,
               std::vector<int> *pattern_row_start, std::vector<int> *pattern_cols);

// Σ values1[a]·d[k]·values2[b] over the indices k both sorted lists hold.
double sparse_inner_prod(int len1, const int *idx1, const double *v1, int len2, const int *idx2,
                         const double *v2, const double *d);

// Forms A D Aᵀ on process 0 (D: n doubles read on process 0). first = 1
// gathers A to process 0 and spreads its compressed rows and the pattern
// to every process. *changed (process 0) is 1 when the pattern differs
// from the previous one. Collective. 0.
int form_adat1(void *A, const double *D, int first, int *nnz, lp_solver_state *s, int *changed);

// A new state holding A's compressed rows and the pattern of A Aᵀ on
// every process (A gathered to process 0 first). Collective. 0.
int make_solver_state(void *A, const kov_sparse_direct_binding &binding, lp_solver_state **state);

// r (m doubles on process 0) := the solution of (A D Aᵀ) y = r; the state
// is made on the first call. reuse 1 solves with the kept factors. The
// back end's result, the same on every process. Collective.
int direct_solveADAt(void *A, const double *D, double *r, int reuse, lp_solver_state **state,
                     const kov_sparse_direct_binding &binding);

// y = A (D ∘ (Aᵀ v)) on process 0 from the state's copy of A.
void sparse_mult_ADAt(const lp_solver_state &s, const double *D, const double *v, double *y);

// Releases the state's factors and the state; *state is cleared. 0.
int free_solver_state(lp_solver_state **state);

}  // namespace kov::lp
