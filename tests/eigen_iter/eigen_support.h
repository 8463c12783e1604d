// Fixtures of the iterative eigen tests: dense and sparse operators made
// from whole matrices the test writes, distributed arrays gathered whole on
// every process, and the LAPACK references.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "movers_support.h"
#include "sparse_support.h"

extern "C" {
void dsyev_(const char *, const char *, const int *, double *, const int *, double *, double *, const int *, int *);
void dgeev_(const char *, const char *, const int *, double *, const int *, double *, double *, double *,
            const int *, double *, const int *, double *, const int *, int *);
void zheev_(const char *, const char *, const int *, std::complex<double> *, const int *, double *,
            std::complex<double> *, const int *, double *, int *);
void zgeev_(const char *, const char *, const int *, std::complex<double> *, const int *, std::complex<double> *,
            std::complex<double> *, const int *, std::complex<double> *, const int *, std::complex<double> *,
            const int *, double *, int *);
void dgesvd_(const char *, const char *, const int *, const int *, double *, const int *, double *, double *,
             const int *, double *, const int *, double *, const int *, int *);
void zgesvd_(const char *, const char *, const int *, const int *, std::complex<double> *, const int *, double *,
             std::complex<double> *, const int *, std::complex<double> *, const int *, std::complex<double> *,
             const int *, double *, int *);
}

namespace eig {

using movers::desc;
using movers::world_rank;
using movers::world_size;

template <class T>
int code_of() {
  if constexpr (std::is_same_v<T, int>) return KOV_TYPE_INT4;
  else if constexpr (std::is_same_v<T, float>) return KOV_TYPE_REAL4;
  else if constexpr (std::is_same_v<T, double>) return KOV_TYPE_REAL8;
  else if constexpr (std::is_same_v<T, std::complex<float>>) return KOV_TYPE_CMPX8;
  else return KOV_TYPE_CMPX16;
}

// A whole matrix, column-major, with its entries as a list.
template <class T>
struct Matrix {
  int m = 0, n = 0;
  std::vector<T> a;  // column-major dense image
  T &at(int i, int j) { return a[static_cast<size_t>(j) * m + i]; }
  T at(int i, int j) const { return a[static_cast<size_t>(j) * m + i]; }
  Matrix(int m_, int n_) : m(m_), n(n_), a(static_cast<size_t>(m_) * n_, T(0)) {}
};

// A dense array of the given extents in the default layout, filled from
// f(global coordinates).
template <class T>
KOV_array_t dense_array(std::vector<int> extents, const std::function<T(const long *)> &f) {
  KOV_array_t a = nullptr;
  EXPECT_EQ(KOV_declare(&a, static_cast<int>(extents.size()), extents.data(),
                        static_cast<KOV_data_type>(code_of<T>()), nullptr, KOV_USE_MALLOC),
            0);
  movers::for_each_local(desc(a), [&](const long *g, unsigned char *p) {
    const T v = f(g);
    std::memcpy(p, &v, sizeof(T));
  });
  return a;
}

template <class T>
KOV_array_t dense_of(const Matrix<T> &A) {
  return dense_array<T>({A.m, A.n}, [&](const long *g) { return A.at(static_cast<int>(g[0]), static_cast<int>(g[1])); });
}

// The same matrix in compressed-row form.
template <class T>
KOV_array_t sparse_of(const Matrix<T> &A) {
  std::vector<int32_t> ptr{0}, cols;
  std::vector<T> vals;
  for (int i = 0; i < A.m; ++i) {
    for (int j = 0; j < A.n; ++j)
      if (A.at(i, j) != T(0)) {
        cols.push_back(j);
        vals.push_back(A.at(i, j));
      }
    ptr.push_back(static_cast<int32_t>(cols.size()));
  }
  sp::Arrays arrays;
  arrays.index1 = sp::line(ptr);
  arrays.index2 = sp::line(cols);
  arrays.values = sp::line(vals, {}, code_of<T>());
  KOV_array_t S = nullptr;
  EXPECT_EQ(KOV_declare_sparse(&S, KOV_SPARSE_CSR, A.m, A.n, arrays.index1, arrays.index2, arrays.values), 0);
  return S;
}

// Every element of a (column-major by global linear index) on every
// process: copied whole onto process 0, then broadcast.
template <class T>
std::vector<T> gather(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  long count = 1;
  for (int k = 0; k < d->rank; ++k) count *= d->extents[k];
  std::vector<T> out(static_cast<size_t>(count));
  std::vector<int> ext(d->extents, d->extents + d->rank);
  KOV_array_t whole = nullptr;
  EXPECT_EQ(VRENK_declare_local(&whole, d->rank, ext.data(), d->type, 0), 0);
  EXPECT_EQ(KOV_copy_array(a, whole), 0);
  if (world_rank() == 0) std::memcpy(out.data(), desc(whole)->local_data_address, out.size() * sizeof(T));
  MPI_Bcast(out.data(), static_cast<int>(out.size() * sizeof(T)), MPI_BYTE, 0, MPI_COMM_WORLD);
  KOV_free(&whole);
  return out;
}

// A dense array of the extents filled with a sentinel value.
template <class T>
KOV_array_t filled(std::vector<int> extents, T value) {
  return dense_array<T>(extents, [&](const long *) { return value; });
}

inline bool everywhere(bool ok) { return sp::everywhere(ok); }

// The same int on every process.
inline bool agreed(int v) {
  int lo = v, hi = v;
  MPI_Allreduce(MPI_IN_PLACE, &lo, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  MPI_Allreduce(MPI_IN_PLACE, &hi, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return lo == hi;
}

// ||A v - lambda v|| for column-major A (m = n) and a vector v.
template <class T, class L>
double residual(const Matrix<T> &A, const T *v, L lambda) {
  double s = 0;
  for (int i = 0; i < A.m; ++i) {
    std::complex<double> r = 0;
    for (int j = 0; j < A.n; ++j) r += std::complex<double>(A.at(i, j)) * std::complex<double>(v[j]);
    r -= std::complex<double>(lambda) * std::complex<double>(v[i]);
    s += std::norm(r);
  }
  return std::sqrt(s);
}

template <class T>
double frobenius(const Matrix<T> &A) {
  double s = 0;
  for (const T &x : A.a) s += std::norm(std::complex<double>(x));
  return std::sqrt(s);
}

// The eigenvalues of a real symmetric matrix, ascending (LAPACK dsyev).
inline std::vector<double> sym_values(const Matrix<double> &A) {
  std::vector<double> a = A.a, w(A.n);
  int n = A.n, lwork = -1, info = 0;
  double q = 0;
  dsyev_("N", "U", &n, a.data(), &n, w.data(), &q, &lwork, &info);
  lwork = static_cast<int>(q);
  std::vector<double> work(lwork);
  dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info);
  EXPECT_EQ(info, 0);
  return w;
}

// The 1-D Laplacian tridiag(-1, 2, -1) of order n.
inline Matrix<double> laplacian(int n) {
  Matrix<double> A(n, n);
  for (int i = 0; i < n; ++i) {
    A.at(i, i) = 2;
    if (i > 0) A.at(i, i - 1) = -1;
    if (i + 1 < n) A.at(i, i + 1) = -1;
  }
  return A;
}

template <class T, class S>
Matrix<T> cast(const Matrix<S> &A) {
  Matrix<T> B(A.m, A.n);
  for (size_t k = 0; k < A.a.size(); ++k) B.a[k] = static_cast<T>(A.a[k]);
  return B;
}

}  // namespace eig
