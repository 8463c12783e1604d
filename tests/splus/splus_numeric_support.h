// Fixtures of the numeric tests of the supernodal package: matrices with
// values, the structure set-up followed by the value distribution, the
// permuted matrix as a dense array on process 0, the factors gathered from
// every process, and the residual of P A Q = L U against the permuted
// matrix.
#pragma once

#include <mpi.h>

#include <cmath>
#include <random>
#include <vector>

#include "splus_support.h"
#include "vrenk_la_lapack.hpp"
#include "vrenk_splus.h"

namespace splustest {

// Entries with their values, 0-based.
struct Valued {
  int row, col;
  double value;
};

// A package matrix holding exactly these entries (sorted, the last of
// duplicates kept).
inline SP_SparseMatrix *make_valued(int n, std::vector<Valued> e) {
  std::stable_sort(e.begin(), e.end(), [](const Valued &a, const Valued &b) {
    return a.col != b.col ? a.col < b.col : a.row < b.row;
  });
  std::vector<Valued> u;
  for (const Valued &v : e) {
    if (!u.empty() && u.back().row == v.row && u.back().col == v.col)
      u.back() = v;
    else
      u.push_back(v);
  }
  auto *m = static_cast<SP_SparseMatrix *>(std::malloc(sizeof(SP_SparseMatrix)));
  m->n = n;
  m->nnz = static_cast<int>(u.size());
  m->values = static_cast<double *>(std::malloc(sizeof(double) * (u.size() + 1)));
  m->row_index = static_cast<int *>(std::malloc(sizeof(int) * (u.size() + 1)));
  m->col_start = static_cast<int *>(std::malloc(sizeof(int) * (n + 1)));
  std::fill(m->col_start, m->col_start + n + 1, 0);
  for (size_t k = 0; k < u.size(); ++k) {
    m->row_index[k] = u[k].row;
    m->values[k] = u[k].value;
    ++m->col_start[u[k].col + 1];
  }
  for (int c = 0; c < n; ++c) m->col_start[c + 1] += m->col_start[c];
  return m;
}

// A pattern with values uniform in (-1, 1).
inline std::vector<Valued> with_random_values(const Entries &e, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<Valued> v;
  for (auto [r, c] : e) v.push_back(Valued{r, c, value(gen)});
  return v;
}

// A 2-D convection-diffusion operator on a g x g grid (upwind, not
// symmetric).
inline std::vector<Valued> convection_diffusion(int g) {
  std::vector<Valued> v;
  for (int y = 0; y < g; ++y)
    for (int x = 0; x < g; ++x) {
      const int i = y * g + x;
      v.push_back({i, i, 4.0});
      if (x > 0) v.push_back({i, i - 1, -1.6});
      if (x + 1 < g) v.push_back({i, i + 1, -0.4});
      if (y > 0) v.push_back({i, i - g, -1.3});
      if (y + 1 < g) v.push_back({i, i + g, -0.7});
    }
  return v;
}

inline std::vector<Valued> entries_of(const SP_SparseMatrix *m) {
  std::vector<Valued> v;
  for (int c = 0; c < m->n; ++c)
    for (int t = m->col_start[c]; t < m->col_start[c + 1]; ++t) v.push_back({m->row_index[t], c, m->values[t]});
  return v;
}

// The whole set-up on every process: the structure of `pattern` (process
// 0's), then the values of `values` (process 0's; the pattern's when
// null) distributed. mode 1 orders the matrix, mode 0 keeps it.
struct Loaded {
  Structure st;
  std::vector<int> col_perm, row_perm;
  int n = 0;
  Loaded(SP_SparseMatrix *pattern, int mode, SP_SparseMatrix *values = nullptr, float relax = 0.3f) {
    int me = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &me);
    n = pattern->n;
    MPI_Bcast(&n, 1, MPI_INT, 0, MPI_COMM_WORLD);
    col_perm.assign(n, 0);
    row_perm.assign(n, 0);
    if (me == 0) {
      int *cp = nullptr, *rp = nullptr;
      SP_Ordering(mode, pattern, &cp, &rp);
      std::copy(cp, cp + n, col_perm.begin());
      std::copy(rp, rp + n, row_perm.begin());
      std::free(cp);
      std::free(rp);
    }
    MPI_Bcast(col_perm.data(), n, MPI_INT, 0, MPI_COMM_WORLD);
    MPI_Bcast(row_perm.data(), n, MPI_INT, 0, MPI_COMM_WORLD);
    st.global(pattern, col_perm.data(), row_perm.data(), relax);
    st.localise();
    SP_InitData(st.sn, values ? values : pattern, col_perm.data(), row_perm.data());
  }
  SP_SNmatrix *sn() const { return st.sn; }
};

// The permuted matrix, dense and column-major, one-based positions moved
// to 0-based storage: D[(c' - 1) * n + r' - 1].
inline std::vector<double> dense_permuted(const SP_SparseMatrix *m, const std::vector<int> &cp,
                                          const std::vector<int> &rp) {
  const int n = m->n;
  std::vector<double> d(static_cast<size_t>(n) * n, 0.0);
  for (int c = 0; c < n; ++c)
    for (int t = m->col_start[c]; t < m->col_start[c + 1]; ++t)
      d[static_cast<size_t>(cp[c]) * n + rp[m->row_index[t]]] = m->values[t];
  return d;
}

// Every process's stored L and U values gathered into one dense
// column-major array on process 0 (zeros elsewhere).
inline std::vector<double> gather_factors(const SP_SNmatrix *sn) {
  std::vector<double> mine;  // triples row, col, value (one-based)
  auto add = [&](int r, int c, double v) {
    mine.push_back(r);
    mine.push_back(c);
    mine.push_back(v);
  };
  for (int j = 0; j < sn->n_lbcols; ++j) {
    const int J = j * SP_cp + SP_me_cno + 1, wJ = SP_SnodeWidth(sn, J);
    for (int b = sn->l_colptr[j]; b < sn->l_colptr[j + 1]; ++b) {
      if (!sn->l_blocks[b]) continue;
      const int I = sn->l_brow[b], nr = sn->l_nrows[b];
      int t = 0;
      for (unsigned bits = static_cast<unsigned>(sn->l_pattern[b]); bits; bits &= bits - 1, ++t)
        for (int c = 0; c < wJ; ++c)
          add(sn->snode_start[I] + __builtin_ctz(bits), sn->snode_start[J] + c, sn->l_blocks[b][nr * c + t]);
    }
  }
  for (int i = 0; i < sn->n_lbrows; ++i) {
    const int I = i * SP_rp + SP_me_rno + 1, wI = SP_SnodeWidth(sn, I);
    for (int b = sn->u_rowptr[i]; b < sn->u_rowptr[i + 1]; ++b) {
      if (!sn->u_blocks[b]) continue;
      const int J = sn->u_bcol[b];
      int s = 0;
      for (unsigned bits = static_cast<unsigned>(sn->u_pattern[b]); bits; bits &= bits - 1, ++s)
        for (int r = 0; r < wI; ++r)
          add(sn->snode_start[I] + r, sn->snode_start[J] + __builtin_ctz(bits), sn->u_blocks[b][wI * s + r]);
    }
  }
  int p = 0, me = 0;
  MPI_Comm_size(MPI_COMM_WORLD, &p);
  MPI_Comm_rank(MPI_COMM_WORLD, &me);
  int count = static_cast<int>(mine.size());
  std::vector<int> counts(p), displs(p);
  MPI_Gather(&count, 1, MPI_INT, counts.data(), 1, MPI_INT, 0, MPI_COMM_WORLD);
  int total = 0;
  for (int q = 0; q < p; ++q) {
    displs[q] = total;
    total += counts[q];
  }
  std::vector<double> all(static_cast<size_t>(total) + 1);
  MPI_Gatherv(mine.data(), count, MPI_DOUBLE, all.data(), counts.data(), displs.data(), MPI_DOUBLE, 0,
              MPI_COMM_WORLD);
  const int n = sn->n;
  std::vector<double> f;
  if (me == 0) {
    f.assign(static_cast<size_t>(n) * n, 0.0);
    for (int t = 0; t + 2 < total; t += 3)
      f[static_cast<size_t>(all[t + 1] - 1) * n + static_cast<int>(all[t]) - 1] = all[t + 2];
  }
  return f;
}

// The pivot rows (global, one-based) of every column, from the processes
// that recorded them: each supernode's from its diagonal owner.
inline std::vector<int> pivot_rows(const SP_SNmatrix *sn, const SP_Pivot *pivots) {
  std::vector<int> rows(sn->n + 1, 0);
  for (int k = 1; k <= sn->nsuper; ++k) {
    const int owner = SP_BlockOwner(k, k);
    for (int c = sn->snode_start[k]; c < sn->snode_start[k + 1]; ++c)
      if (SP_me_no == owner) rows[c] = sn->snode_start[pivots[c].brow] + pivots[c].offset;
    MPI_Bcast(&rows[sn->snode_start[k]], SP_SnodeWidth(sn, k), MPI_INT, owner, MPI_COMM_WORLD);
  }
  return rows;
}

// On process 0: the factors in the usual form (every later interchange
// applied to the earlier L columns, which the package leaves in place)
// and ||P A' - L U||_F / ||A'||_F, with A' the permuted matrix.
inline double lu_residual(const SP_SNmatrix *sn, std::vector<double> a, std::vector<double> f,
                          const std::vector<int> &piv) {
  const int n = sn->n;
  auto swap_rows = [n](std::vector<double> &m, int r1, int r2, int cols) {
    for (int c = 0; c < cols; ++c) std::swap(m[static_cast<size_t>(c) * n + r1], m[static_cast<size_t>(c) * n + r2]);
  };
  double norm = 0.0;
  for (double v : a) norm += v * v;
  for (int k = 1; k <= sn->nsuper; ++k)
    for (int c = sn->snode_start[k]; c < sn->snode_start[k + 1]; ++c) {
      swap_rows(a, c - 1, piv[c] - 1, n);
      swap_rows(f, c - 1, piv[c] - 1, sn->snode_start[k] - 1);
    }
  // L U: U in x, then x := L x with L unit lower.
  std::vector<double> x(static_cast<size_t>(n) * n, 0.0);
  for (int c = 0; c < n; ++c)
    for (int r = 0; r <= c; ++r) x[static_cast<size_t>(c) * n + r] = f[static_cast<size_t>(c) * n + r];
  const double one = 1.0;
  kov::la::trmm("L", "L", "N", "U", &n, &n, &one, f.data(), &n, x.data(), &n);
  double diff = 0.0;
  for (size_t t = 0; t < x.size(); ++t) diff += (x[t] - a[t]) * (x[t] - a[t]);
  return std::sqrt(diff / norm);
}

}  // namespace splustest
