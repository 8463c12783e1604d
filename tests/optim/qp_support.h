// Fixtures of the quadratic programming solver's tests: a problem written
// by the test as whole column-major data, declared as dense arrays or
// sparse matrices of a chosen element type, solved by KOV_qp, and the
// whole x read back on every process; closed-form and LAPACK references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "spsolve_support.h"

extern "C" void dgesv_(int *n, int *nrhs, double *a, int *lda, int *ipiv, double *b, int *ldb, int *info);

namespace qpt {

// minimise c'x + x'Qx/2, A_eq x = b_eq, A_in x >= b_in, l <= x <= u; an
// empty matrix is absent.
struct Problem {
  int n = 0, m_e = 0, m_in = 0;
  std::vector<double> Q, A_eq, A_in;  // column major
  std::vector<double> c, b_eq, b_in, l, u;
};

enum Kind { DENSE, SPARSE };

struct Result {
  int code = -1, iterations = 0;
  double mu = 0;
  std::vector<double> x;
};

// n values drawn uniformly from [lo, hi).
inline std::vector<double> draw(int n, std::mt19937 &gen, double lo, double hi) {
  std::uniform_real_distribution<double> val(lo, hi);
  std::vector<double> v(n);
  for (double &x : v) x = val(gen);
  return v;
}

// A matrix of rows x cols from whole data: dense, or sparse coordinate
// storage of its non-zeros.
inline KOV_array_t matrix_of(const std::vector<double> &whole, int rows, int cols, Kind kind, int type,
                             int stype = KOV_SPARSE_COO) {
  if (whole.empty()) return nullptr;
  if (kind == DENSE) return spt::rhs(whole, rows, cols, type);
  spt::System s;
  s.n = cols;
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i)
      if (whole[i + static_cast<std::size_t>(j) * rows] != 0.0) {
        s.rows.push_back(i);
        s.cols.push_back(j);
        s.values.push_back(whole[i + static_cast<std::size_t>(j) * rows]);
      }
  return spt::matrix(s, stype, type, rows);
}

inline KOV_array_t vector_of(const std::vector<double> &v, int type) {
  if (v.empty()) return nullptr;
  return spt::rhs(v, static_cast<int>(v.size()), 0, type);
}

inline void release(KOV_array_t a, Kind kind) {
  if (!a) return;
  if (kind == SPARSE)
    KOV_free_sparse(&a);
  else
    KOV_free(&a);
}

// KOV_qp on p: the matrices of kind, every operand of type (float or
// double); limit and tolerance as passed (tolerance in type's precision).
inline Result solve(const Problem &p, Kind kind, int type = KOV_TYPE_REAL8, int limit = 200,
                    double tolerance = 1e-12, KOV_qp_attr_t attr = nullptr) {
  KOV_array_t Q = matrix_of(p.Q, p.n, p.n, kind, type);
  KOV_array_t Ae = matrix_of(p.A_eq, p.m_e, p.n, kind, type);
  KOV_array_t Ai = matrix_of(p.A_in, p.m_in, p.n, kind, type);
  KOV_array_t c = vector_of(p.c, type), be = vector_of(p.b_eq, type), bi = vector_of(p.b_in, type);
  KOV_array_t l = vector_of(p.l, type), u = vector_of(p.u, type);
  KOV_array_t x = vector_of(std::vector<double>(p.n, 0.0), type);
  Result r;
  r.iterations = limit;
  float tol4 = static_cast<float>(tolerance);
  double tol8 = tolerance;
  void *tol = type == KOV_TYPE_REAL4 ? static_cast<void *>(&tol4) : static_cast<void *>(&tol8);
  r.code = KOV_qp(Ae, Q, Ai, c, be, bi, l, u, x, &r.iterations, tol, attr);
  r.mu = type == KOV_TYPE_REAL4 ? tol4 : tol8;
  r.x = spt::whole_of(x);
  for (KOV_array_t a : {Q, Ae, Ai}) release(a, kind);
  for (KOV_array_t a : {c, be, bi, l, u, x}) release(a, DENSE);
  return r;
}

inline double max_diff(const std::vector<double> &a, const std::vector<double> &b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::fabs(a[i] - b[i]));
  return a.size() == b.size() ? d : HUGE_VAL;
}

// y = A x for a rows x cols column-major A.
inline std::vector<double> times(const std::vector<double> &A, int rows, int cols, const std::vector<double> &x) {
  std::vector<double> y(rows, 0.0);
  for (int j = 0; j < cols; ++j)
    for (int i = 0; i < rows; ++i) y[i] += A[i + static_cast<std::size_t>(j) * rows] * x[j];
  return y;
}

// The solution x of min c'x + x'Qx/2 subject to E x = e alone (E of k rows,
// may be empty), by LAPACK on [[Q, E'], [E, 0]] [x; nu] = [-c; e].
inline std::vector<double> equality_qp(int n, const std::vector<double> &Q, const std::vector<double> &c,
                                       const std::vector<double> &E, int k, const std::vector<double> &e) {
  int N = n + k, one = 1, info = 0;
  std::vector<double> K(static_cast<std::size_t>(N) * N, 0.0), b(N, 0.0);
  std::vector<int> piv(N);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) K[i + static_cast<std::size_t>(j) * N] = Q[i + static_cast<std::size_t>(j) * n];
  for (int r = 0; r < k; ++r)
    for (int j = 0; j < n; ++j) {
      const double a = E[r + static_cast<std::size_t>(j) * k];
      K[(n + r) + static_cast<std::size_t>(j) * N] = a;
      K[j + static_cast<std::size_t>(n + r) * N] = a;
    }
  for (int i = 0; i < n; ++i) b[i] = -c[i];
  for (int r = 0; r < k; ++r) b[n + r] = e[r];
  dgesv_(&N, &one, K.data(), &N, piv.data(), b.data(), &N, &info);
  EXPECT_EQ(info, 0);
  return std::vector<double>(b.begin(), b.begin() + n);
}

// A random convex problem: Q = B'B + I, equalities and inequalities that
// the point x0 (inside the bounds) satisfies, some inequalities strictly.
inline Problem random_problem(int n, int m_e, int m_in, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> val(-1.0, 1.0);
  Problem p;
  p.n = n;
  p.m_e = m_e;
  p.m_in = m_in;
  std::vector<double> B(static_cast<std::size_t>(n) * n);
  for (double &e : B) e = val(gen);
  p.Q.assign(static_cast<std::size_t>(n) * n, 0.0);
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j) {
      double s = i == j ? 1.0 : 0.0;
      for (int k = 0; k < n; ++k) s += B[k + static_cast<std::size_t>(i) * n] * B[k + static_cast<std::size_t>(j) * n];
      p.Q[i + static_cast<std::size_t>(j) * n] = s / n;
    }
  std::vector<double> x0(n);
  for (double &e : x0) e = 0.5 * val(gen);
  p.c.resize(n);
  for (double &e : p.c) e = val(gen);
  p.A_eq.resize(static_cast<std::size_t>(m_e) * n);
  for (double &e : p.A_eq) e = val(gen);
  p.b_eq = times(p.A_eq, m_e, n, x0);
  p.A_in.resize(static_cast<std::size_t>(m_in) * n);
  for (double &e : p.A_in) e = val(gen);
  p.b_in = times(p.A_in, m_in, n, x0);
  for (int j = 0; j < m_in; ++j) p.b_in[j] -= (j % 2) ? 0.0 : 0.3;
  p.l.assign(n, -1.0);
  p.u.assign(n, 1.0);
  if (m_e == 0) p.A_eq.clear();
  if (m_in == 0) p.A_in.clear();
  return p;
}

}  // namespace qpt
