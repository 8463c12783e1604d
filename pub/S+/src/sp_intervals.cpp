// Sorted lists of disjoint, non-adjacent index intervals, recycled through
// one process-wide free list, and the interval matrix they make.
//
// Lists of different columns may share a tail. Releasing a list therefore
// stops at the first node that is already released (first == -1): the
// shared tail went back with the list released before. Released nodes stay
// marked on the free list until they are handed out again, and
// SP_FreeMatrix releases every list of a matrix before it frees the free
// list's nodes, so a mark is never lost while a shared tail is being freed.
#include <cstdlib>

#include "vrenk_splus.h"

SP_Interval *_NLhead = nullptr, *_NLtail = nullptr;

namespace {

// Where the previous insertion ended: an insertion into the same list that
// does not start before this node resumes from it. Any release forgets it,
// since the node may go back to the free list.
SP_Interval **resume_head = nullptr;
SP_Interval *resume_node = nullptr;

void forget_resume() {
  resume_head = nullptr;
  resume_node = nullptr;
}

void release_node(SP_Interval *node) {
  node->first = -1;
  node->next = nullptr;
  if (_NLtail)
    _NLtail->next = node;
  else
    _NLhead = node;
  _NLtail = node;
}

}  // namespace

SP_Interval *SP_NewInterval(int first, int last, SP_Interval *next) {
  SP_Interval *node = _NLhead;
  if (node) {
    _NLhead = node->next;
    if (!_NLhead) _NLtail = nullptr;
  } else {
    node = static_cast<SP_Interval *>(SP_Malloc(sizeof(SP_Interval)));
  }
  node->first = first;
  node->last = last;
  node->next = next;
  return node;
}

int SP_InsertToColumn(SP_Interval **head, int first, int last) {
  SP_Interval *prev = nullptr;
  SP_Interval *cur = *head;
  if (resume_head == head && resume_node && resume_node->first <= first) cur = resume_node;
  // The first interval that reaches first - 1 is the one to merge with or
  // to insert before.
  while (cur && cur->last < first - 1) {
    prev = cur;
    cur = cur->next;
  }
  int added = 0;
  if (!cur || cur->first > last + 1) {
    SP_Interval *node = SP_NewInterval(first, last, cur);
    if (prev)
      prev->next = node;
    else
      *head = node;
    added = last - first + 1;
    cur = node;
  } else {
    if (first < cur->first) {
      added += cur->first - first;
      cur->first = first;
    }
    while (cur->last < last) {
      SP_Interval *next = cur->next;
      if (next && next->first <= last + 1) {
        added += next->first - cur->last - 1;
        cur->last = next->last;
        cur->next = next->next;
        release_node(next);
      } else {
        added += last - cur->last;
        cur->last = last;
      }
    }
  }
  resume_head = head;
  resume_node = cur;
  return added;
}

void SP_ReleaseList(SP_Interval **head) {
  forget_resume();
  SP_Interval *node = *head;
  while (node && node->first != -1) {
    SP_Interval *next = node->next;
    release_node(node);
    node = next;
  }
  *head = nullptr;
}

int SP_FreeListLength(void) {
  int count = 0;
  for (SP_Interval *node = _NLhead; node; node = node->next) ++count;
  return count;
}

SP_Matrix *SP_NewMatrix(int n) {
  auto *m = static_cast<SP_Matrix *>(SP_Malloc(sizeof(SP_Matrix)));
  const size_t heads = static_cast<size_t>(n) + 1;
  m->n = n;
  m->col = static_cast<SP_Interval **>(SP_MallocArray(heads, sizeof(SP_Interval *)));
  m->row = static_cast<SP_Interval **>(SP_MallocArray(heads, sizeof(SP_Interval *)));
  m->col_count = static_cast<int *>(SP_MallocArray(heads, sizeof(int)));
  m->row_count = static_cast<int *>(SP_MallocArray(heads, sizeof(int)));
  for (size_t i = 0; i < heads; ++i) {
    m->col[i] = m->row[i] = nullptr;
    m->col_count[i] = m->row_count[i] = 0;
  }
  return m;
}

void SP_FreeMatrix(SP_Matrix *matrix) {
  if (!matrix) return;
  std::free(matrix->col_count);
  std::free(matrix->row_count);
  for (int i = 0; i <= matrix->n; ++i) {
    SP_ReleaseList(&matrix->col[i]);
    SP_ReleaseList(&matrix->row[i]);
  }
  std::free(matrix->col);
  std::free(matrix->row);
  std::free(matrix);
  while (_NLhead) {
    SP_Interval *next = _NLhead->next;
    std::free(_NLhead);
    _NLhead = next;
  }
  _NLtail = nullptr;
}
