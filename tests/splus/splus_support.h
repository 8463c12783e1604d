// Fixtures of the supernodal package tests: small patterns written by the
// tests themselves, the structure set-up run stage by stage, and plain
// readings of the interval lists.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "vrenk_splus.h"

namespace splustest {

// A pattern as (row, column) pairs, 0-based.
using Entries = std::vector<std::pair<int, int>>;

// A package matrix of order n holding the entries (value 1 + index),
// sorted and without duplicates; its arrays come from malloc, as the
// package frees them.
inline SP_SparseMatrix *make_matrix(int n, Entries e) {
  std::sort(e.begin(), e.end(), [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
  e.erase(std::unique(e.begin(), e.end()), e.end());
  auto *m = static_cast<SP_SparseMatrix *>(std::malloc(sizeof(SP_SparseMatrix)));
  m->n = n;
  m->nnz = static_cast<int>(e.size());
  m->values = static_cast<double *>(std::malloc(sizeof(double) * (e.size() + 1)));
  m->row_index = static_cast<int *>(std::malloc(sizeof(int) * (e.size() + 1)));
  m->col_start = static_cast<int *>(std::malloc(sizeof(int) * (n + 1)));
  std::fill(m->col_start, m->col_start + n + 1, 0);
  for (size_t k = 0; k < e.size(); ++k) {
    m->row_index[k] = e[k].first;
    m->values[k] = 1.0 + static_cast<double>(k);
    ++m->col_start[e[k].second + 1];
  }
  for (int c = 0; c < n; ++c) m->col_start[c + 1] += m->col_start[c];
  return m;
}

inline Entries diagonal(int n) {
  Entries e;
  for (int i = 0; i < n; ++i) e.emplace_back(i, i);
  return e;
}

// The 5-point Laplacian of a g x g grid.
inline Entries laplacian(int g) {
  Entries e;
  for (int y = 0; y < g; ++y)
    for (int x = 0; x < g; ++x) {
      const int i = y * g + x;
      e.emplace_back(i, i);
      if (x > 0) e.emplace_back(i, i - 1);
      if (x + 1 < g) e.emplace_back(i, i + 1);
      if (y > 0) e.emplace_back(i, i - g);
      if (y + 1 < g) e.emplace_back(i, i + g);
    }
  return e;
}

// A random nonsymmetric pattern of order n with its diagonal and about
// per_column further entries in each column.
inline Entries random_pattern(int n, int per_column, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> row(0, n - 1);
  Entries e = diagonal(n);
  for (int c = 0; c < n; ++c)
    for (int k = 0; k < per_column; ++k) e.emplace_back(row(gen), c);
  return e;
}

// The indices an interval list covers.
inline std::set<int> covered(const SP_Interval *list) {
  std::set<int> s;
  for (; list; list = list->next)
    for (int i = list->first; i <= list->last; ++i) s.insert(i);
  return s;
}

// Every stage of the structure set-up, process 0 holding the matrix: the
// symbolic factorisation, supernodes and global block index on process 0,
// then the broadcast, the localisation and the last-child table everywhere.
// The forest and the symbolic matrix stay with the caller (process 0).
struct Structure {
  SP_SNmatrix *sn = nullptr;
  SP_Eforest *forest = nullptr;
  SP_Matrix *symfac = nullptr;
  int n = 0;
  // Runs the global stages; localise() finishes.
  void global(SP_SparseMatrix *m, const int *col_perm, const int *row_perm, float relax) {
    SP_SetProcessGrid(SPLUS_COMM_WORLD);
    sn = SP_NewSNmatrix();
    if (SP_me_no == 0) {
      n = m->n;
      forest = static_cast<SP_Eforest *>(std::malloc(sizeof(SP_Eforest) * (n + 1)));
      symfac = SP_SymFac(m, forest, col_perm, row_perm);
      SP_SnodePA_p(sn, symfac, forest, relax);
      SP_Matrix *blocks = SP_SnodeMatrix(sn, symfac);
      SP_AllocIndex1(sn);
      SP_GenIndex1(sn, blocks, symfac);
      SP_FreeMatrix(blocks);
    } else {
      SP_AllocIndex1(sn);
    }
    SP_BcastIndex1(sn);
  }
  void localise() {
    SP_GenIndex2(sn);
    SP_GenSnodeChild(sn, forest);
  }
  ~Structure() {
    _DestroySNmatrix(sn);
    if (forest) _FreeEforest(forest, n);
    SP_FreeMatrix(symfac);
  }
};

}  // namespace splustest
