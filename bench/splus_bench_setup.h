// The supernodal package's benchmarks share these: a package matrix from
// a pattern given per column (values uniform in (-1, 1), 4 on the
// diagonal), a random pattern, the 5-point Laplacian of a g x g grid, and
// the whole structure set-up on every process of SPLUS_COMM_WORLD.
#pragma once

#include <mpi.h>

#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "vrenk_splus.h"

namespace {

// Compressed columns of a pattern given per column (sorted, unique).
SP_SparseMatrix *to_matrix(int n, std::vector<std::set<int>> &cols) {
  auto *m = static_cast<SP_SparseMatrix *>(std::malloc(sizeof(SP_SparseMatrix)));
  long nnz = 0;
  for (auto &c : cols) nnz += static_cast<long>(c.size());
  m->n = n;
  m->nnz = static_cast<int>(nnz);
  m->values = static_cast<double *>(std::malloc(sizeof(double) * (nnz + 1)));
  m->row_index = static_cast<int *>(std::malloc(sizeof(int) * (nnz + 1)));
  m->col_start = static_cast<int *>(std::malloc(sizeof(int) * (n + 1)));
  long k = 0;
  std::mt19937 gen(3);
  std::uniform_real_distribution<double> v(-1, 1);
  for (int c = 0; c < n; ++c) {
    m->col_start[c] = static_cast<int>(k);
    for (int r : cols[c]) {
      m->row_index[k] = r;
      m->values[k++] = r == c ? 4.0 : v(gen);
    }
  }
  m->col_start[n] = static_cast<int>(k);
  return m;
}

SP_SparseMatrix *laplacian(int g) {
  const int n = g * g;
  std::vector<std::set<int>> cols(n);
  for (int y = 0; y < g; ++y)
    for (int x = 0; x < g; ++x) {
      const int i = y * g + x;
      cols[i].insert(i);
      if (x > 0) cols[i].insert(i - 1);
      if (x + 1 < g) cols[i].insert(i + 1);
      if (y > 0) cols[i].insert(i - g);
      if (y + 1 < g) cols[i].insert(i + g);
    }
  return to_matrix(n, cols);
}

// A random pattern of order n: the diagonal and three rows drawn per
// column.
[[maybe_unused]] SP_SparseMatrix *random_matrix(int n, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> row(0, n - 1);
  std::vector<std::set<int>> cols(n);
  for (int c = 0; c < n; ++c) {
    cols[c].insert(c);
    for (int k = 0; k < 3; ++k) cols[c].insert(row(gen));
  }
  return to_matrix(n, cols);
}

// The whole set-up, released by the destructor: the ordering's seconds,
// the permutations (process 0) and the static L + U entries are kept.
struct SetUp {
  SP_SNmatrix *sn = SP_NewSNmatrix();
  SP_Eforest *forest = nullptr;
  int n = 0;
  double t_order = 0;
  long long entries = 0;
  std::vector<int> col_perm, row_perm;
  explicit SetUp(SP_SparseMatrix *a) {
    SP_SetProcessGrid(SPLUS_COMM_WORLD);
    if (SP_me_no == 0) {
      const double t0 = MPI_Wtime();
      int *cp = nullptr, *rp = nullptr;
      SP_Ordering(1, a, &cp, &rp);
      t_order = MPI_Wtime() - t0;
      n = a->n;
      forest = static_cast<SP_Eforest *>(std::malloc(sizeof(SP_Eforest) * (n + 1)));
      SP_Matrix *symfac = SP_SymFac(a, forest, cp, rp);
      for (int j = 1; j <= n; ++j) entries += symfac->col_count[j] + symfac->row_count[j] - 1;
      SP_SnodePA_p(sn, symfac, forest, static_cast<float>(SP_GetParam_Relax()));
      SP_Matrix *blocks = SP_SnodeMatrix(sn, symfac);
      SP_AllocIndex1(sn);
      SP_GenIndex1(sn, blocks, symfac);
      SP_FreeMatrix(blocks);
      SP_FreeMatrix(symfac);
      col_perm.assign(cp, cp + n);
      row_perm.assign(rp, rp + n);
      std::free(cp);
      std::free(rp);
    } else {
      SP_AllocIndex1(sn);
    }
    SP_BcastIndex1(sn);
    SP_GenIndex2(sn);
    SP_GenSnodeChild(sn, forest);
  }
  ~SetUp() {
    if (forest) _FreeEforest(forest, n);
    _DestroySNmatrix(sn);
  }
};

}  // namespace
