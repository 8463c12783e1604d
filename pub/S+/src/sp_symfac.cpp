// The static symbolic factorisation: from the permuted pattern alone, a
// structure of L and U that holds every entry any sequence of row
// interchanges could create, and the LU elimination forest.
//
// At column i every row that could become its pivot is interchangeable:
// the rows met for the first time at i (its new rows) and the candidate
// rows its children in the forest pass on. L(i) collects them, and U(i)
// the union of their row structures, so whichever row wins, the structure
// holds it. The parent of i is the smallest column above i in U(i): the
// first later column that i's candidate rows touch.
#include <cstdlib>

#include "vrenk_splus.h"

SP_Matrix *_FormatMatrix(const SP_SparseMatrix *matrix, const int *col_perm, const int *row_perm) {
  const int n = matrix->n;
  SP_Matrix *m = SP_NewMatrix(n);
  for (int i = 1; i <= n; ++i) {
    m->col[i] = SP_NewInterval(i, i, nullptr);
    m->row[i] = SP_NewInterval(i, i, nullptr);
    m->col_count[i] = m->row_count[i] = 1;
  }
  for (int c = 0; c < n; ++c) {
    const int cp = col_perm[c] + 1;
    for (int k = matrix->col_start[c]; k < matrix->col_start[c + 1]; ++k) {
      const int rp = row_perm[matrix->row_index[k]] + 1;
      if (rp >= cp) m->col_count[cp] += SP_InsertToColumn(&m->col[cp], rp, rp);
      m->row_count[rp] += SP_InsertToColumn(&m->row[rp], cp, cp);
    }
  }
  return m;
}

namespace {

// The part of list at or after index i, sharing list's nodes: a node that
// straddles i is replaced by a new one starting at i. *dropped counts the
// indices left out.
SP_Interval *tail_from(SP_Interval *list, int i, int *dropped) {
  *dropped = 0;
  while (list && list->last < i) {
    *dropped += list->last - list->first + 1;
    list = list->next;
  }
  if (list && list->first < i) {
    *dropped += i - list->first;
    return SP_NewInterval(i, list->last, list->next);
  }
  return list;
}

// Merges every interval of src that reaches i, cut to start at i, into dst.
int merge_from(SP_Interval **dst, const SP_Interval *src, int i) {
  int added = 0;
  for (; src; src = src->next)
    if (src->last >= i) added += SP_InsertToColumn(dst, src->first < i ? i : src->first, src->last);
  return added;
}

}  // namespace

SP_Matrix *SP_SymFac(const SP_SparseMatrix *matrix, SP_Eforest *eforest, const int *col_perm,
                     const int *row_perm) {
  SP_Matrix *in = _FormatMatrix(matrix, col_perm, row_perm);
  const int n = in->n;
  SP_Matrix *out = SP_NewMatrix(n);
  char *used = static_cast<char *>(SP_MallocArray(static_cast<size_t>(n) + 1, 1));
  for (int j = 0; j <= n; ++j) used[j] = 0;
  for (int p = 0; p <= n; ++p) eforest[p] = nullptr;

  for (int i = 1; i <= n; ++i) {
    bool new_rows = false;
    for (const SP_Interval *iv = in->col[i]; iv; iv = iv->next) {
      for (int j = iv->first; j <= iv->last; ++j) {
        if (used[j]) continue;
        new_rows = true;
        out->col_count[i] += SP_InsertToColumn(&out->col[i], j, j);
        for (const SP_Interval *r = in->row[j]; r; r = r->next)
          out->row_count[i] += SP_InsertToColumn(&out->row[i], r->first, r->last);
        SP_ReleaseList(&in->row[j]);
        used[j] = 1;
      }
    }
    SP_ReleaseList(&in->col[i]);

    const SP_EforestNode *child = eforest[i];
    if (!new_rows && child && !child->next) {
      // One child and nothing new: the child's structures less the child.
      const int k = child->col;
      int dropped = 0;
      out->col[i] = tail_from(out->col[k], i, &dropped);
      out->col_count[i] = out->col_count[k] - dropped;
      out->row[i] = tail_from(out->row[k], i, &dropped);
      out->row_count[i] = out->row_count[k] - dropped;
    } else {
      for (; child; child = child->next) {
        out->col_count[i] += merge_from(&out->col[i], out->col[child->col], i);
        out->row_count[i] += merge_from(&out->row[i], out->row[child->col], i);
      }
    }

    if (out->col_count[i] > 1) {
      for (const SP_Interval *u = out->row[i]; u; u = u->next) {
        if (u->last > i) {
          const int parent = u->first > i + 1 ? u->first : i + 1;
          auto *node = static_cast<SP_EforestNode *>(SP_Malloc(sizeof(SP_EforestNode)));
          node->col = i;
          node->next = eforest[parent];
          eforest[parent] = node;
          break;
        }
      }
    }
  }
  std::free(used);
  SP_FreeMatrix(in);
  return out;
}

void _FreeEforest(SP_Eforest *eforest, int n) {
  if (!eforest) return;
  for (int p = 1; p <= n; ++p) {
    SP_EforestNode *node = eforest[p];
    while (node) {
      SP_EforestNode *next = node->next;
      std::free(node);
      node = next;
    }
  }
  std::free(eforest);
}
