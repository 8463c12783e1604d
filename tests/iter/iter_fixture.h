// Test fixtures of the iterative solves: seeded values, square matrices in
// compressed rows (with a dense image where the order is small), their
// declaration in every storage form, the grid matrices of the Krylov tests
// (the 5-point Laplacian and an upwind convection-diffusion operator), the
// whole of a distributed vector, a serial product and the true residual.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "sparse_support.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"
#include "vrenk_la.hpp"
#include "vrenk_sparse_kernels.h"
#include "vrenk_desc.h"
#include "vrenk_query.h"
#include "vrenk_vec_kernels.h"

namespace itest {

using namespace sp;

template <class T>
using C = kov::math_t<T>;

// Values uniform in [-1, 1) from a seeded generator (both parts for the
// complex types).
template <class T>
T value(uint32_t &s) {
  std::mt19937 g(s);
  s = static_cast<uint32_t>(g());
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  using R = kov::real_t<T>;
  if constexpr (kov::is_complex_v<T>) {
    const R re = static_cast<R>(u(g));
    return T{re, static_cast<R>(u(g))};
  } else {
    return static_cast<T>(u(g));
  }
}

template <class T>
double mag(T v) {
  return std::abs(static_cast<std::complex<double>>(C<T>(*kov::as_math(&v))));
}

// A square matrix in compressed rows (columns ascending) with its dense
// column-major image (left empty for the large grid matrices).
template <class T>
struct Matrix {
  int n;
  std::vector<int32_t> ptr{0}, cols;
  std::vector<T> vals;
  std::vector<T> dense;
};

template <class T>
Matrix<T> from_dense(int n, const std::vector<T> &dense) {
  Matrix<T> M{n, {0}, {}, {}, dense};
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      const T v = dense[static_cast<size_t>(j) * n + i];
      if (mag(v) == 0 && i != j) continue;
      if (mag(v) == 0) continue;
      M.cols.push_back(j);
      M.vals.push_back(v);
    }
    M.ptr.push_back(static_cast<int32_t>(M.cols.size()));
  }
  return M;
}

// Strictly diagonally dominant, in 4 x 4 blocks: each block row holds its
// dense diagonal block and three other dense blocks; the diagonal is twice
// the row's off-diagonal sum plus one, so Jacobi-Richardson contracts by at
// least one half.
template <class T>
Matrix<T> dominant(int n, uint32_t seed) {
  constexpr int b = 4;
  const int nb = n / b;
  std::vector<T> d(static_cast<size_t>(n) * n, T{});
  for (int I = 0; I < nb; ++I) {
    std::vector<int> bc{I};
    for (int k = 1; k <= 3; ++k) bc.push_back((I + k * 37 + seed) % nb);
    for (int J : bc)
      for (int i = 0; i < b; ++i)
        for (int j = 0; j < b; ++j) d[static_cast<size_t>(J * b + j) * n + I * b + i] = value<T>(seed);
  }
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int j = 0; j < n; ++j)
      if (j != i) s += mag(d[static_cast<size_t>(j) * n + i]);
    d[static_cast<size_t>(i) * n + i] = kov::from_real<T>(static_cast<kov::real_t<T>>(2 * s + 1));
  }
  return from_dense(n, d);
}

enum Form { kCOO = KOV_SPARSE_COO, kCSR = KOV_SPARSE_CSR, kVBR = KOV_SPARSE_VBR, kCSC = KOV_SPARSE_CSC };

template <class T>
KOV_array_t declare(const Matrix<T> &M, int f) {
  KOV_array_t A = nullptr;
  std::vector<int32_t> ptr = M.ptr, cols = M.cols;
  std::vector<T> vals = M.vals;
  const int nnz = static_cast<int>(vals.size());
  sparse_index_record csr{M.n, M.n, nnz, ptr.data(), cols.data(), vals.data()};
  KOV_pgrid_t grid = movers::make_grid({world_size()});
  auto *g = static_cast<VRENK_procgrid_desc_p>(grid);
  if (f == kCSR) {
    EXPECT_EQ(KOV_i_declare_rep_csr(&A, code_of<T>(), &csr, g), 0);
  } else if (f == kCOO) {
    std::vector<int32_t> rows;
    for (int i = 0; i < M.n; ++i)
      for (int k = M.ptr[i]; k < M.ptr[i + 1]; ++k) rows.push_back(i);
    sparse_index_record coo{M.n, M.n, nnz, rows.data(), cols.data(), vals.data()};
    EXPECT_EQ(KOV_i_declare_rep_coo(&A, code_of<T>(), &coo), 0);
  } else if (f == kCSC) {
    // The transpose of the compressed rows: columns ascending, rows
    // ascending within each column.
    std::vector<int32_t> cptr(M.n + 1, 0), rows(nnz);
    std::vector<T> cv(nnz);
    for (int k = 0; k < nnz; ++k) ++cptr[M.cols[k] + 1];
    for (int j = 0; j < M.n; ++j) cptr[j + 1] += cptr[j];
    std::vector<int32_t> next(cptr.begin(), cptr.end() - 1);
    for (int i = 0; i < M.n; ++i)
      for (int k = M.ptr[i]; k < M.ptr[i + 1]; ++k) {
        const int32_t at = next[M.cols[k]]++;
        rows[at] = i;
        cv[at] = M.vals[k];
      }
    auto copy = [](const auto &v) {
      void *p = std::malloc(std::max<size_t>(v.size(), 1) * sizeof(v[0]));
      if (!v.empty()) std::memcpy(p, v.data(), v.size() * sizeof(v[0]));
      return p;
    };
    auto *whole = static_cast<sparse_index_record *>(std::malloc(sizeof(sparse_index_record)));
    *whole = {M.n, M.n, nnz, static_cast<int32_t *>(copy(cptr)), static_cast<int32_t *>(copy(rows)), copy(cv)};
    EXPECT_EQ(KOV_i_declare_rep_csc(&A, code_of<T>(), whole, g), 0);
  } else {
    std::vector<int32_t> rp(M.n + 1), cp(M.n + 1), bp(M.n + 1), bi(nnz), ix(nnz + 1);
    std::vector<T> val(static_cast<size_t>(M.n) * M.n);
    sparse_vbr_record vbr{0, 0, 0, 0, rp.data(), cp.data(), bp.data(), bi.data(), ix.data(), val.data()};
    EXPECT_EQ(KOV_i_csr_to_vbr(1, code_of<T>(), &csr, &vbr), 0);
    EXPECT_EQ(KOV_i_declare_rep_vbr(&A, code_of<T>(), g, M.n, M.n, &vbr), 0);
  }
  return A;
}

// The whole of a 1-D array on every process.
template <class T>
std::vector<T> whole(KOV_array_t a) {
  std::vector<T> v(static_cast<size_t>(desc(a)->extents[0]));
  EXPECT_EQ(KOV_i_replicate_vector(desc(a), v.data()), 0);
  return v;
}

template <class T>
std::vector<T> times(const Matrix<T> &M, const std::vector<T> &x) {
  std::vector<C<T>> y(M.n);
  for (int i = 0; i < M.n; ++i)
    for (int k = M.ptr[i]; k < M.ptr[i + 1]; ++k)
      y[i] += C<T>(*kov::as_math(&M.vals[k])) * C<T>(*kov::as_math(&x[M.cols[k]]));
  std::vector<T> out(M.n);
  std::memcpy(out.data(), y.data(), sizeof(T) * M.n);
  return out;
}

template <class T>
double norm(const std::vector<T> &v) {
  double s = 0;
  for (const T &e : v) s += mag(e) * mag(e);
  return std::sqrt(s);
}

template <class T>
double relative_residual(const Matrix<T> &M, const std::vector<T> &x, const std::vector<T> &b) {
  std::vector<T> ax = times(M, x);
  std::vector<T> d(M.n);
  for (int i = 0; i < M.n; ++i) {
    const C<T> r = C<T>(*kov::as_math(&b[i])) - C<T>(*kov::as_math(&ax[i]));
    std::memcpy(&d[i], &r, sizeof(T));
  }
  return norm(d) / norm(b);
}

template <class T>
std::vector<T> random_vector(int n, uint32_t seed) {
  std::vector<T> v(n);
  for (T &e : v) e = value<T>(seed);
  return v;
}

template <class T>
using Reals = std::vector<kov::real_t<T>>;

struct Solve {
  int code;
  std::vector<int> iparm;
};

// Runs the public solve on A, b and x with the given iparm and rparm.
template <class T>
Solve solve(KOV_array_t A, KOV_array_t b, KOV_array_t x, std::vector<int> iparm, Reals<T> &rparm) {
  const int rc = KOV_gen_iter_solve(A, b, x, iparm.data(), rparm.data());
  return {rc, iparm};
}

// The 5-point Laplacian of an m x m grid (order m^2, 4 on the diagonal, -1
// to each neighbour): symmetric positive definite.
template <class T>
Matrix<T> laplacian_2d(int m) {
  Matrix<T> M{m * m, {0}, {}, {}, {}};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      const int r = i * m + j;
      auto put = [&](int c, double v) {
        M.cols.push_back(c);
        M.vals.push_back(kov::from_real<T>(static_cast<kov::real_t<T>>(v)));
      };
      if (i > 0) put(r - m, -1);
      if (j > 0) put(r - 1, -1);
      put(r, 4);
      if (j + 1 < m) put(r + 1, -1);
      if (i + 1 < m) put(r + m, -1);
      M.ptr.push_back(static_cast<int32_t>(M.cols.size()));
    }
  return M;
}

// -Δu + β (u_x + u_y) on an m x m grid with mesh width h = 1 / (m + 1),
// first-order upwind differences for the convection (β > 0), scaled by h^2:
// nonsymmetric, an M-matrix, diagonally dominant.
template <class T>
Matrix<T> convection_diffusion_2d(int m, double beta = 50) {
  const double c = beta / (m + 1);  // β h
  Matrix<T> M{m * m, {0}, {}, {}, {}};
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      const int r = i * m + j;
      auto put = [&](int col, double v) {
        M.cols.push_back(col);
        M.vals.push_back(kov::from_real<T>(static_cast<kov::real_t<T>>(v)));
      };
      if (i > 0) put(r - m, -1 - c);
      if (j > 0) put(r - 1, -1 - c);
      put(r, 4 + 2 * c);
      if (j + 1 < m) put(r + 1, -1);
      if (i + 1 < m) put(r + m, -1);
      M.ptr.push_back(static_cast<int32_t>(M.cols.size()));
    }
  return M;
}

// The dense column-major image of M (small orders only).
template <class T>
std::vector<T> dense_of(const Matrix<T> &M) {
  std::vector<T> d(static_cast<size_t>(M.n) * M.n, T{});
  for (int i = 0; i < M.n; ++i)
    for (int k = M.ptr[i]; k < M.ptr[i + 1]; ++k) d[static_cast<size_t>(M.cols[k]) * M.n + i] = M.vals[k];
  return d;
}

// ---------------------------------------------------------------- Krylov QMR and the method table
// LAPACK's solution of M x = b on the dense image (made here when M holds
// none), computed on process 0 and broadcast, so that every process count
// compares with the same reference.
template <class T>
std::vector<T> lapack_solve(const Matrix<T> &M, const std::vector<T> &b) {
  const int n = M.n;
  std::vector<T> x = b;
  if (movers::world_rank() == 0) {
    std::vector<T> a = M.dense.empty() ? dense_of(M) : M.dense;
    std::vector<int> ipiv(n);
    int one = 1, info = 0, nn = n;
    kov::la::getrf(&nn, &nn, a.data(), &nn, ipiv.data(), &info);
    kov::la::getrs("n", &nn, &one, a.data(), &nn, ipiv.data(), x.data(), &nn, &info);
  }
  MPI_Bcast(x.data(), static_cast<int>(n * sizeof(T)), MPI_BYTE, 0, MPI_COMM_WORLD);
  return x;
}

// ---- GMRES fixtures: the relative distance of two vectors of any types,
// a vector or a matrix scaled by a scalar of its type.

// ||x - y|| / ||y||, in double whatever the types.
template <class T, class U>
double relative_difference(const std::vector<T> &x, const std::vector<U> &y) {
  double d = 0, s = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const std::complex<double> a(C<T>(*kov::as_math(&x[i]))), b(C<U>(*kov::as_math(&y[i])));
    d += std::norm(a - b);
    s += std::norm(b);
  }
  return std::sqrt(d / s);
}

// Every element of v times a.
template <class T>
std::vector<T> scaled(std::vector<T> v, C<T> a) {
  for (T &e : v) *kov::as_math(&e) = a * C<T>(*kov::as_math(&e));
  return v;
}

// M with every value times a.
template <class T>
Matrix<T> scaled(Matrix<T> M, C<T> a) {
  M.vals = scaled(M.vals, a);
  if (!M.dense.empty()) M.dense = scaled(M.dense, a);
  return M;
}

// ------------------------------------- conjugate gradients and its kin

// A positive definite 5-point operator on an m x m grid: 6 on the
// diagonal, -1 + 0.5i to the right and lower neighbours and its conjugate
// to the left and upper ones (Hermitian, not real, for the complex types;
// the real types keep -1, symmetric). Gershgorin keeps it definite.
template <class T>
Matrix<T> hermitian_2d(int m) {
  using R = kov::real_t<T>;
  Matrix<T> M{m * m, {0}, {}, {}, {}};
  auto entry = [](double im) {
    if constexpr (kov::is_complex_v<T>)
      return T{R(-1), static_cast<R>(im)};
    else
      return T(-1);
  };
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      const int r = i * m + j;
      auto put = [&](int c, T v) {
        M.cols.push_back(c);
        M.vals.push_back(v);
      };
      if (i > 0) put(r - m, entry(-0.5));
      if (j > 0) put(r - 1, entry(-0.5));
      put(r, kov::from_real<T>(6));
      if (j + 1 < m) put(r + 1, entry(0.5));
      if (i + 1 < m) put(r + m, entry(0.5));
      M.ptr.push_back(static_cast<int32_t>(M.cols.size()));
    }
  return M;
}

// One solve through the public entry on M in storage form f: the code, the
// parameter arrays as returned and the whole of x on every process.
template <class T>
struct Outcome {
  int code;
  std::vector<int> iparm;
  Reals<T> rparm;
  std::vector<T> x;
};

template <class T>
Outcome<T> run_solve(const Matrix<T> &M, int f, const std::vector<T> &bv, std::vector<int> iparm,
                     Reals<T> rparm, const std::vector<T> &x0 = {}) {
  KOV_array_t A = declare(M, f), b = line(bv), x = line(x0.empty() ? std::vector<T>(M.n) : x0);
  Solve r = solve<T>(A, b, x, iparm, rparm);
  Outcome<T> out{r.code, r.iparm, rparm, whole<T>(x)};
  KOV_free(&b);
  KOV_free(&x);
  KOV_free_sparse(&A);
  return out;
}

// The Hermitian (real: symmetric) part of dominant(n, seed), with the
// diagonal again twice the row's off-diagonal sum plus one: positive
// definite and strictly diagonally dominant, in 4 x 4 blocks.
template <class T>
Matrix<T> hermitian_dominant(int n, uint32_t seed) {
  const Matrix<T> D = dominant<T>(n, seed);
  std::vector<T> h(static_cast<size_t>(n) * n, T{});
  auto at = [n](int i, int j) { return static_cast<size_t>(j) * n + i; };
  for (int i = 0; i < n; ++i) {
    double s = 0;
    for (int j = 0; j < n; ++j) {
      if (j == i) continue;
      C<T> mirror = *kov::as_math(&D.dense[at(j, i)]);
      if constexpr (kov::is_complex_v<T>) mirror = std::conj(mirror);
      const C<T> e = (C<T>(*kov::as_math(&D.dense[at(i, j)])) + mirror) / static_cast<kov::real_t<T>>(2);
      std::memcpy(&h[at(i, j)], &e, sizeof(T));
      s += mag(h[at(i, j)]);
    }
    h[at(i, i)] = kov::from_real<T>(static_cast<kov::real_t<T>>(2 * s + 1));
  }
  return from_dense(n, h);
}

// Whether no element of v is a NaN or infinite.
template <class T>
bool finite(const std::vector<T> &v) {
  for (const T &e : v)
    if (!std::isfinite(mag(e))) return false;
  return true;
}

// The textbook preconditioned conjugate gradient method, serial, in
// double precision (complex double for the complex types) on M's arrays,
// from x = 0: z = D^-1 r (diag empty: z = r), rho = (r, z) conjugating r,
// p = z + (rho / rho_old) p, alpha = rho / (p, A p). It stops when the
// recurred ||r|| reaches tol ||b||, at maxiter, or before the iteration
// whose rho changes sign against the previous one (real parts), which it
// records.
template <class T>
struct CgModel {
  int iterations = 0;
  int sign_change = 0;  // the iteration whose rho changed sign, 0 if none
  std::vector<std::complex<double>> x;
};

template <class T>
CgModel<T> textbook_cg(const Matrix<T> &M, const std::vector<T> &b, double tol, int maxiter,
                       const std::vector<T> &diag = {}) {
  using Z = std::complex<double>;
  const int n = M.n;
  auto z_of = [](T v) { return static_cast<Z>(C<T>(*kov::as_math(&v))); };
  auto cdot = [&](const std::vector<Z> &u, const std::vector<Z> &v) {
    Z s = 0;
    for (int i = 0; i < n; ++i) s += std::conj(u[i]) * v[i];
    return s;
  };
  CgModel<T> out;
  out.x.assign(n, 0);
  std::vector<Z> r(n), z(n), p(n), q(n);
  for (int i = 0; i < n; ++i) r[i] = z_of(b[i]);
  const double r0 = std::sqrt(cdot(r, r).real());
  Z rho_old = 1;
  for (int k = 1; k <= maxiter; ++k) {
    for (int i = 0; i < n; ++i) z[i] = diag.empty() ? r[i] : r[i] / z_of(diag[i]);
    const Z rho = cdot(r, z);
    if (k > 1 && (rho / rho_old).real() < 0) {
      out.sign_change = k;
      return out;
    }
    for (int i = 0; i < n; ++i) p[i] = k == 1 ? z[i] : z[i] + (rho / rho_old) * p[i];
    rho_old = rho;
    for (int i = 0; i < n; ++i) {
      q[i] = 0;
      for (int e = M.ptr[i]; e < M.ptr[i + 1]; ++e) q[i] += z_of(M.vals[e]) * p[M.cols[e]];
    }
    const Z alpha = rho / cdot(p, q);
    for (int i = 0; i < n; ++i) {
      out.x[i] += alpha * p[i];
      r[i] -= alpha * q[i];
    }
    out.iterations = k;
    if (std::sqrt(cdot(r, r).real()) <= tol * r0) return out;
  }
  return out;
}

// One case of a table of method x storage form x preconditioner x type:
// from x = 0 to tol 1e-6 (single precision) or 1e-12, code 0 after more
// than one iteration, the true relative residual below 1e-4 or 1e-10, a
// last norm above 0, and in double precision LAPACK's solution within
// 1e-10, so that every process count agrees with every other.
template <class T>
void check_solve(const Matrix<T> &M, const std::vector<T> &b, int method, int form, int pc) {
  using R = kov::real_t<T>;
  const bool single = sizeof(R) == 4;
  const Outcome<T> o = run_solve<T>(M, form, b, {method, pc, 0, 0, 0, 0},
                                    {static_cast<R>(single ? 1e-6 : 1e-12), 0});
  const std::string what = std::to_string(method) + " " + std::to_string(form) + " " + std::to_string(pc) +
                           " " + std::to_string(code_of<T>());
  EXPECT_EQ(o.code, 0) << what;
  EXPECT_GT(o.iparm[5], 1) << what;
  EXPECT_LT(relative_residual(M, o.x, b), single ? 1e-4 : 1e-10) << what;
  EXPECT_GT(o.rparm[0], 0) << what;
  if (!single) {
    EXPECT_LT(relative_difference(o.x, lapack_solve(M, b)), 1e-10) << what;
  }
}

// check_solve in the four floating types on make(T{}) (a Matrix<T>) with
// seeded right-hand sides, the real types with real_pc, the complex ones
// with complex_pc.
template <class Make>
void check_every_type(Make make, uint32_t seed, int method, int form, int real_pc, int complex_pc) {
  auto one = [&](auto tag) {
    using T = decltype(tag);
    const Matrix<T> M = make(tag);
    check_solve(M, random_vector<T>(M.n, seed), method, form, kov::is_complex_v<T> ? complex_pc : real_pc);
  };
  one(float{});
  one(double{});
  one(KOV_cmpx8{});
  one(KOV_cmpx16{});
}

}  // namespace itest
