// The fill-reducing column order (minimum degree on the structure of
// A^T A, which bounds L and U under any row pivoting) and the greedy row
// order that brings a non-zero onto the diagonal where it can.
#include <climits>
#include <cstdlib>
#include <vector>

#include "vrenk_errors.h"
#include "vrenk_splus.h"

void _construct_ata(int rows, int cols, int nnz, const int *col_start, const int *row_index, int *m,
                    int **ata_start, int **ata_adj) {
  // The transposed pattern: the columns of every row.
  std::vector<int> row_start(static_cast<size_t>(rows) + 1, 0), row_cols(static_cast<size_t>(nnz));
  for (int k = 0; k < nnz; ++k) ++row_start[row_index[k] + 1];
  for (int r = 0; r < rows; ++r) row_start[r + 1] += row_start[r];
  std::vector<int> fill(row_start.begin(), row_start.end() - 1);
  for (int j = 0; j < cols; ++j)
    for (int k = col_start[j]; k < col_start[j + 1]; ++k) row_cols[fill[row_index[k]]++] = j;

  // Two walks with one marker per column: count, then fill. visit(j, k)
  // sees each neighbour k of column j once, in the order found.
  std::vector<int> marker(static_cast<size_t>(cols), -1);
  auto walk = [&](auto &&visit) {
    for (int j = 0; j < cols; ++j) marker[j] = -1;
    for (int j = 0; j < cols; ++j) {
      marker[j] = j;
      for (int k = col_start[j]; k < col_start[j + 1]; ++k) {
        const int i = row_index[k];
        for (int t = row_start[i]; t < row_start[i + 1]; ++t)
          if (marker[row_cols[t]] != j) {
            marker[row_cols[t]] = j;
            visit(j, row_cols[t]);
          }
      }
    }
  };
  long long count = 0;
  walk([&](int, int) { ++count; });
  if (count > INT_MAX) KOV_i_error_malloc();
  *m = static_cast<int>(count);
  *ata_start = static_cast<int *>(SP_MallocArray(static_cast<size_t>(cols) + 1, sizeof(int)));
  *ata_adj = count > 0 ? static_cast<int *>(SP_MallocArray(static_cast<size_t>(count), sizeof(int))) : nullptr;
  int *start = *ata_start, *adj = *ata_adj;
  // Columns without neighbours keep the start of the next one.
  int pos = 0, filled = 0;
  walk([&](int j, int k) {
    while (filled <= j) start[filled++] = pos;
    adj[pos++] = k;
  });
  while (filled <= cols) start[filled++] = pos;
}

void _Min0Diagonal(const SP_SparseMatrix *matrix, const int *col_perm, int *row_perm) {
  const int n = matrix->n;
  std::vector<int> row_at(static_cast<size_t>(n)), column_at(static_cast<size_t>(n)),
      count(static_cast<size_t>(n), 0);
  std::vector<char> done(static_cast<size_t>(n), 0);
  int *position_of = row_perm;
  for (int r = 0; r < n; ++r) position_of[r] = row_at[r] = r;
  for (int c = 0; c < n; ++c) column_at[col_perm[c]] = c;
  for (int k = 0; k < matrix->col_start[n]; ++k) ++count[matrix->row_index[k]];

  for (int j = 0; j < n; ++j) {
    const int c = column_at[j];
    int best = n, chosen = j;
    for (int k = matrix->col_start[c]; k < matrix->col_start[c + 1]; ++k) {
      const int r = matrix->row_index[k];
      const int p = position_of[r];
      if (done[p]) continue;
      if (--count[r] < best) {
        best = count[r];
        chosen = p;
      }
    }
    // Every row of the column already sits at a finished position: the
    // position keeps its row and stays open.
    if (best == n) continue;
    if (chosen != j) {
      const int rj = row_at[j], rc = row_at[chosen];
      row_at[j] = rc;
      row_at[chosen] = rj;
      position_of[rc] = j;
      position_of[rj] = chosen;
    }
    done[j] = 1;
  }
}

void SP_Ordering(int mode, SP_SparseMatrix *matrix, int **col_perm, int **row_perm) {
  const int n = matrix->n;
  *col_perm = static_cast<int *>(SP_MallocArray(static_cast<size_t>(n), sizeof(int)));
  *row_perm = static_cast<int *>(SP_MallocArray(static_cast<size_t>(n), sizeof(int)));
  int *cp = *col_perm, *rp = *row_perm;
  if (mode == 0) {
    for (int i = 0; i < n; ++i) cp[i] = rp[i] = i;
    return;
  }
  if (mode != 1) {
    sp_errno = -1;
    return;
  }
  int m = 0;
  int *start = nullptr, *adj = nullptr;
  _construct_ata(n, n, matrix->col_start[n], matrix->col_start, matrix->row_index, &m, &start, &adj);
  if (m == 0) {
    for (int i = 0; i < n; ++i) cp[i] = i;
  } else {
    for (int j = 0; j <= n; ++j) ++start[j];
    for (int k = 0; k < m; ++k) ++adj[k];
    const size_t big = static_cast<size_t>(n > m ? n : m);
    std::vector<int> perm(big + 1), head(big + 1, 0), qsize(big + 1, 0), llist(big, 0), marker(big, 0);
    int neqns = n, delta = 1, maxint = INT_MAX, nofsub = 0;
    genmmd0_(&neqns, start, adj, cp, perm.data(), &delta, head.data(), qsize.data(), llist.data(), marker.data(),
             &maxint, &nofsub);
    for (int i = 0; i < n; ++i) --cp[i];
  }
  std::free(start);
  std::free(adj);
  _Min0Diagonal(matrix, cp, rp);
}
