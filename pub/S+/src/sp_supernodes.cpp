// The relaxed supernode partition and the block structure between
// supernodes, both on process 0.
#include <cstdlib>

#include "vrenk_errors.h"
#include "vrenk_splus.h"

// Groups consecutive columns of the symbolic factorisation into supernodes, then lifts its
// structure from entries to blocks. SP_SnodePA_p must run first, as SP_SnodeMatrix reads the
// partition it stores in sn. The two totals receive the block counts, with diagonal blocks counted
// in L only.
int _totalLblk = 0, _totalUblk = 0;

void SP_SnodePA_p(SP_SNmatrix *sn, const SP_Matrix *symfac, const SP_Eforest *eforest, float relax) {
  const int n = symfac->n;
  sn->n = n;
  std::free(sn->snode_of);
  std::free(sn->snode_start);
  sn->snode_of = static_cast<int *>(SP_MallocArray(static_cast<size_t>(n) + 1, sizeof(int)));
  int *of = sn->snode_of;
  of[0] = 0;
  int nsuper = 0;
  if (n >= 1) {
    nsuper = 1;
    of[1] = 1;
    int b = 1;
    float sum = static_cast<float>(symfac->col_count[1] + symfac->row_count[1] - 1);
    for (int l = 2; l <= n; ++l) {
      const int lc = symfac->col_count[l], uc = symfac->row_count[l];
      // SP_SymFac prepends children in ascending order, so the head of the list is l - 1 whenever
      // l - 1 is a child of l.
      bool join = l - b < SP_BlkSize && eforest[l] && eforest[l]->col == l - 1;
      if (join) {
        // The zeros a merge adds, relative to the entries the columns hold:
        // the merged block is w wide and as tall as column l's structures.
        const float w = static_cast<float>(l - b + 1);
        // With counts 3 and 3 in both columns 1 and 2, sum is 5 and s is 10; the merged block
        // holds 2 * (0 + 6) = 12, so the ratio is 0.2 and a relax of 0.3 joins them.
        const float s = sum + static_cast<float>(lc + uc - 1);
        join = (w * (w - 2.0f + static_cast<float>(lc + uc)) - s) / s <= relax;
      }
      if (join) {
        // Zero or negative marks a later column, as its distance back to the first; only first
        // columns hold a positive supernode number.
        of[l] = b - l;
        sum += static_cast<float>(lc + uc - 1);
      } else {
        of[l] = ++nsuper;
        b = l;
        sum = static_cast<float>(lc + uc - 1);
      }
    }
  }
  sn->nsuper = nsuper;
  sn->snode_start = static_cast<int *>(SP_MallocArray(static_cast<size_t>(nsuper) + 2, sizeof(int)));
  int *start = sn->snode_start;
  start[0] = nsuper;
  start[nsuper + 1] = n + 1;
  for (int c = n; c >= 1; --c)
    if (of[c] > 0) start[of[c]] = c;
}

SP_Matrix *SP_SnodeMatrix(SP_SNmatrix *sn, const SP_Matrix *symfac) {
  const int nsuper = sn->nsuper;
  SP_Matrix *blocks = SP_NewMatrix(nsuper);
  long long total_l = 0, total_u = 0;
  for (int s = 1; s <= nsuper; ++s) {
    // The last column stands for the whole supernode: each column is a child of the next, which
    // takes over its structure.
    const int c = sn->snode_start[s + 1] - 1;
    blocks->col_count[s] += SP_InsertToColumn(&blocks->col[s], s, s);
    for (const SP_Interval *iv = symfac->col[c]; iv; iv = iv->next)
      blocks->col_count[s] +=
          SP_InsertToColumn(&blocks->col[s], SP_SnodeOf(sn, iv->first), SP_SnodeOf(sn, iv->last));
    for (const SP_Interval *iv = symfac->row[c]; iv; iv = iv->next) {
      const int first = iv->first <= c ? c + 1 : iv->first;
      if (first > iv->last) continue;
      blocks->row_count[s] +=
          SP_InsertToColumn(&blocks->row[s], SP_SnodeOf(sn, first), SP_SnodeOf(sn, iv->last));
    }
    total_l += blocks->col_count[s];
    total_u += blocks->row_count[s];
  }
  if (total_l > 2147483647LL || total_u > 2147483647LL) KOV_i_error_malloc();
  _totalLblk = static_cast<int>(total_l);
  _totalUblk = static_cast<int>(total_u);
  return blocks;
}
