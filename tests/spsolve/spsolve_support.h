// Fixtures of the direct solve's tests: square systems written by the
// test (triples, declared in any storage form and element type), dense
// right-hand sides of rank 1 and 2 made from whole data, the whole
// solution read back on every process, and the scaled residual computed
// from the triples.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "movers_support.h"
#include "sparse_desc.h"

namespace spt {

using movers::desc;
using movers::world_rank;
using movers::world_size;

struct System {
  int n = 0;
  std::vector<int> rows, cols;
  std::vector<double> values;
  int nnz() const { return static_cast<int>(rows.size()); }
};

// A random pattern of about per_row entries a row besides the diagonal,
// the diagonal weighted to dominate; the same on every process.
inline System random_system(int n, int per_row, unsigned seed, double diagonal = 4.0) {
  System s;
  s.n = n;
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> col(0, n - 1);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  for (int i = 0; i < n; ++i) {
    std::vector<int> used = {i};
    s.rows.push_back(i);
    s.cols.push_back(i);
    s.values.push_back(diagonal * per_row + val(gen));
    for (int k = 0; k < per_row; ++k) {
      const int j = col(gen);
      bool seen = false;
      for (int u : used) seen = seen || u == j;
      if (seen) continue;
      used.push_back(j);
      s.rows.push_back(i);
      s.cols.push_back(j);
      s.values.push_back(val(gen));
    }
  }
  return s;
}

// A 3 x 3 system whose rows 1 and 2 hold entries in column 0 alone:
// structurally singular.
inline System structurally_singular() {
  System s;
  s.n = 3;
  s.rows = {0, 1, 2, 0, 0};
  s.cols = {0, 0, 0, 1, 2};
  s.values = {1, 2, 3, 4, 5};
  return s;
}

// The same pattern with other values.
inline System revalued(System s, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  for (std::size_t k = 0; k < s.values.size(); ++k)
    s.values[k] = s.rows[k] == s.cols[k] ? 12.0 + val(gen) : val(gen);
  return s;
}

template <class T>
KOV_array_t line_of(const std::vector<T> &v, int type) {
  int n = static_cast<int>(v.size());
  KOV_array_t a = nullptr;
  KOV_boolean_t local[1] = {0};
  EXPECT_EQ(KOV_declare(&a, 1, &n, static_cast<KOV_data_type>(type), local, KOV_USE_MALLOC), 0);
  movers::for_each_local(desc(a), [&](const long *g, unsigned char *p) { std::memcpy(p, &v[g[0]], sizeof(T)); });
  return a;
}

// The system as a sparse matrix of storage form stype and element type
// (float or double).
inline KOV_array_t matrix(const System &s, int stype = KOV_SPARSE_COO, int type = KOV_TYPE_REAL8, int m = -1) {
  KOV_array_t r = line_of(s.rows, KOV_TYPE_INT4), c = line_of(s.cols, KOV_TYPE_INT4), v = nullptr;
  if (type == KOV_TYPE_REAL4)
    v = line_of(std::vector<float>(s.values.begin(), s.values.end()), type);
  else if (type == KOV_TYPE_INT4)
    v = line_of(std::vector<int>(s.values.begin(), s.values.end()), type);
  else
    v = line_of(s.values, type);
  KOV_array_t A = nullptr, B = nullptr;
  EXPECT_EQ(KOV_declare_sparse(&A, KOV_SPARSE_COO, m < 0 ? s.n : m, s.n, r, c, v), 0);
  KOV_free(&r);
  KOV_free(&c);
  KOV_free(&v);
  if (stype == KOV_SPARSE_COO) return A;
  EXPECT_EQ(KOV_convert_sparse(A, &B, stype, 0, 0, nullptr, nullptr), 0);
  KOV_free_sparse(&A);
  return B;
}

// A dense n x k right-hand side (k = 0: a vector of n) of type, column
// major from whole data.
inline KOV_array_t rhs(const std::vector<double> &whole, int n, int k, int type = KOV_TYPE_REAL8) {
  int extents[2] = {n, k};
  KOV_array_t b = nullptr;
  EXPECT_EQ(KOV_declare(&b, k == 0 ? 1 : 2, extents, static_cast<KOV_data_type>(type), nullptr, KOV_USE_MALLOC),
            0);
  movers::for_each_local(desc(b), [&](const long *g, unsigned char *p) {
    const double x = whole[g[0] + (k == 0 ? 0 : g[1] * n)];
    if (type == KOV_TYPE_REAL4) {
      const float f = static_cast<float>(x);
      std::memcpy(p, &f, sizeof f);
    } else {
      std::memcpy(p, &x, sizeof x);
    }
  });
  return b;
}

// The whole of b, column major, on every process of comm (as doubles).
inline std::vector<double> whole_of(KOV_array_t b, MPI_Comm comm = MPI_COMM_WORLD) {
  VRENK_descriptor_p d = desc(b);
  const long n = d->extents[0], k = d->rank == 2 ? d->extents[1] : 1;
  std::vector<double> w(n * k, 0.0);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    double x = 0;
    if (d->type == KOV_TYPE_REAL4) {
      float f;
      std::memcpy(&f, p, sizeof f);
      x = f;
    } else {
      std::memcpy(&x, p, sizeof x);
    }
    w[g[0] + (d->rank == 2 ? g[1] * n : 0)] = x;
  });
  MPI_Allreduce(MPI_IN_PLACE, w.data(), static_cast<int>(w.size()), MPI_DOUBLE, MPI_SUM, comm);
  return w;
}

inline std::vector<double> sample_rhs(int n, int k, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  std::vector<double> b(static_cast<std::size_t>(n) * (k == 0 ? 1 : k));
  for (double &x : b) x = val(gen);
  return b;
}

// ||A x - b|| / (||A||_F ||x||) for column c of x and b (n x k, column major).
inline double residual(const System &s, const std::vector<double> &x, const std::vector<double> &b, int c = 0) {
  std::vector<double> r(b.begin() + static_cast<long>(c) * s.n, b.begin() + static_cast<long>(c + 1) * s.n);
  double fa = 0, fx = 0;
  for (int k = 0; k < s.nnz(); ++k) {
    r[s.rows[k]] -= s.values[k] * x[static_cast<long>(c) * s.n + s.cols[k]];
    fa += s.values[k] * s.values[k];
  }
  double rr = 0;
  for (int i = 0; i < s.n; ++i) {
    rr += r[i] * r[i];
    fx += x[static_cast<long>(c) * s.n + i] * x[static_cast<long>(c) * s.n + i];
  }
  return std::sqrt(rr) / (std::sqrt(fa) * std::sqrt(fx));
}

// Whether every process found ok, and whether each returned the same code.
inline bool everywhere(bool ok) {
  int all = ok ? 1 : 0;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all == 1;
}
inline bool same_everywhere(int code) {
  int lo = code, hi = code;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return lo == hi;
}

}  // namespace spt
