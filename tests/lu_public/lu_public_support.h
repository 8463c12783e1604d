// Helpers of the LU entries' tests: whole copies of distributed arrays on
// every process (through an array held whole by process 0), deterministic
// well-conditioned systems, and LAPACK references.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_types.h"

namespace lutest {

using Z = std::complex<double>;

inline VRENK_descriptor_p desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

inline int world_size() {
  int p = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &p);
  return p;
}
inline int world_rank() {
  int r = 0;
  MPI_Comm_rank(MPI_COMM_WORLD, &r);
  return r;
}

inline bool is_complex(int type) { return type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16; }

inline long count_of(VRENK_descriptor_p d) {
  long n = 1;
  for (int k = 0; k < d->rank; ++k) n *= d->extents[k];
  return n;
}

// The whole array, column-major over its extents, on every process.
inline std::vector<Z> gather(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  const long n = count_of(d);
  KOV_array_t l = nullptr;
  EXPECT_EQ(VRENK_declare_local(&l, d->rank, d->extents, d->type, 0), 0);
  EXPECT_EQ(KOV_copy_array(a, l), 0);
  std::vector<Z> v(n);
  if (world_rank() == 0) {
    const void *p = desc(l)->local_data_address;
    for (long i = 0; i < n; ++i) switch (d->type) {
        case KOV_TYPE_REAL4: v[i] = static_cast<const float *>(p)[i]; break;
        case KOV_TYPE_REAL8: v[i] = static_cast<const double *>(p)[i]; break;
        case KOV_TYPE_CMPX8: v[i] = Z(static_cast<const std::complex<float> *>(p)[i]); break;
        default: v[i] = static_cast<const Z *>(p)[i]; break;
      }
  }
  MPI_Bcast(v.data(), static_cast<int>(2 * n), MPI_DOUBLE, 0, MPI_COMM_WORLD);
  VRENK_free(&l);
  return v;
}

// Writes the whole array from v (column-major over its extents).
inline void scatter(KOV_array_t a, const std::vector<Z> &v) {
  VRENK_descriptor_p d = desc(a);
  const long n = count_of(d);
  KOV_array_t l = nullptr;
  ASSERT_EQ(VRENK_declare_local(&l, d->rank, d->extents, d->type, 0), 0);
  if (world_rank() == 0) {
    void *p = desc(l)->local_data_address;
    for (long i = 0; i < n; ++i) switch (d->type) {
        case KOV_TYPE_REAL4: static_cast<float *>(p)[i] = static_cast<float>(v[i].real()); break;
        case KOV_TYPE_REAL8: static_cast<double *>(p)[i] = v[i].real(); break;
        case KOV_TYPE_CMPX8: static_cast<std::complex<float> *>(p)[i] = std::complex<float>(v[i]); break;
        default: static_cast<Z *>(p)[i] = v[i]; break;
      }
  }
  ASSERT_EQ(KOV_copy_array(l, a), 0);
  VRENK_free(&l);
}

// A value in [-1, 1] from an index and a seed.
inline double noise(long i, int seed) {
  double x = std::sin(0.7853 * static_cast<double>(i) + 12.9898 * seed) * 43758.5453;
  return 2.0 * (x - std::floor(x)) - 1.0;
}

// Random entries, complex when the type is; shift added on the matrix
// diagonal of an n x n matrix (entries i + n j).
inline std::vector<Z> random_values(long count, int type, int seed) {
  std::vector<Z> v(count);
  for (long i = 0; i < count; ++i)
    v[i] = Z(noise(i, seed), is_complex(type) ? noise(i, seed + 101) : 0.0);
  return v;
}

// The n x n matrix M(i, j) and n x r right-hand sides B(i, k) read from
// whole rank-2 arrays by their row and column axes.
struct View {
  const std::vector<Z> *v;
  int e0;
  bool swapped;  // row axis 1
  Z operator()(long i, long j) const { return swapped ? (*v)[j + e0 * i] : (*v)[i + e0 * j]; }
};

inline double max_abs(const std::vector<Z> &v) {
  double m = 0;
  for (const Z &z : v) m = std::max(m, std::abs(z));
  return m;
}

// ||M X - B||_inf / (||M||_inf ||X||_inf n eps).
inline double scaled_residual(long n, long r, View m, View x, View b, double eps) {
  double res = 0, anorm = 0, xnorm = 0;
  for (long i = 0; i < n; ++i) {
    double row = 0;
    for (long j = 0; j < n; ++j) row += std::abs(m(i, j));
    anorm = std::max(anorm, row);
  }
  for (long k = 0; k < r; ++k) {
    double xs = 0;
    for (long i = 0; i < n; ++i) xs = std::max(xs, std::abs(x(i, k)));
    xnorm = std::max(xnorm, xs);
  }
  std::vector<Z> ax(n);
  for (long k = 0; k < r; ++k) {
    std::fill(ax.begin(), ax.end(), Z(0));
    for (long j = 0; j < n; ++j) {
      const Z xj = x(j, k);
      for (long i = 0; i < n; ++i) ax[i] += m(i, j) * xj;
    }
    for (long i = 0; i < n; ++i) res = std::max(res, std::abs(ax[i] - b(i, k)));
  }
  return res / (anorm * xnorm * static_cast<double>(n) * eps);
}

inline double eps_of(int type) {
  return type == KOV_TYPE_REAL4 || type == KOV_TYPE_CMPX8 ? 5.96e-8 : 1.11e-16;
}

}  // namespace lutest

extern "C" {
void sgesv_(const int *n, const int *nrhs, float *a, const int *lda, int *ipiv, float *b,
            const int *ldb, int *info);
void cgesv_(const int *n, const int *nrhs, std::complex<float> *a, const int *lda, int *ipiv,
            std::complex<float> *b, const int *ldb, int *info);
}

namespace lutest {

// LAPACK's single-precision solution of M X = B (column-major n x n and
// n x r), widened.
inline std::vector<Z> single_reference(int type, long n, long r, const std::vector<Z> &m,
                                       const std::vector<Z> &b) {
  int nn = static_cast<int>(n), rr = static_cast<int>(r), info = 0;
  std::vector<int> ipiv(n);
  std::vector<Z> x(n * r);
  if (type == KOV_TYPE_REAL4) {
    std::vector<float> a(n * n), bb(n * r);
    for (long i = 0; i < n * n; ++i) a[i] = static_cast<float>(m[i].real());
    for (long i = 0; i < n * r; ++i) bb[i] = static_cast<float>(b[i].real());
    sgesv_(&nn, &rr, a.data(), &nn, ipiv.data(), bb.data(), &nn, &info);
    for (long i = 0; i < n * r; ++i) x[i] = bb[i];
  } else {
    std::vector<std::complex<float>> a(n * n), bb(n * r);
    for (long i = 0; i < n * n; ++i) a[i] = std::complex<float>(m[i]);
    for (long i = 0; i < n * r; ++i) bb[i] = std::complex<float>(b[i]);
    cgesv_(&nn, &rr, a.data(), &nn, ipiv.data(), bb.data(), &nn, &info);
    for (long i = 0; i < n * r; ++i) x[i] = Z(bb[i]);
  }
  EXPECT_EQ(info, 0);
  return x;
}

}  // namespace lutest
