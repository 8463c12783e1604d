// What the tests of the matrix-vector and outer products share: operands
// declared from a layout description, filled with values made from each
// element's global index, gathered to every process, and the serial
// reference of one instance through the BLAS in double complex.
#pragma once

#include <gtest/gtest.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "movers_support.h"
#include "test_support.h"

extern "C" {
void zgemv_(const char *trans, const int *m, const int *n, const std::complex<double> *alpha,
            const std::complex<double> *a, const int *lda, const std::complex<double> *x,
            const int *incx, const std::complex<double> *beta, std::complex<double> *y,
            const int *incy);
void zgeru_(const int *m, const int *n, const std::complex<double> *alpha,
            const std::complex<double> *x, const int *incx, const std::complex<double> *y,
            const int *incy, std::complex<double> *a, const int *lda);
void zgerc_(const int *m, const int *n, const std::complex<double> *alpha,
            const std::complex<double> *x, const int *incx, const std::complex<double> *y,
            const int *incy, std::complex<double> *a, const int *lda);
}

namespace mv {

using cplx = std::complex<double>;
using movers::desc;
using movers::for_each_local;
using movers::Session;

inline int np() { return kovtest::world_size(); }

// Rows of the most nearly square grid of p processes (rows <= columns).
inline int square_rows(int p) {
  int rows = 1;
  for (int r = 1; r * r <= p; ++r)
    if (p % r == 0) rows = r;
  return rows;
}

inline int smallest_factor(int p) {
  for (int f = 2; f <= p; ++f)
    if (p % f == 0) return f;
  return 1;
}

// Grid shapes for p processes.
inline std::vector<int> square(int p) { return {square_rows(p), p / square_rows(p)}; }
inline std::vector<int> row_grid(int p) { return {1, p}; }
inline std::vector<int> line(int p) { return {p}; }
inline std::vector<int> column_line(int p) { return {p, 1}; }
// Instance axis 0 over the smallest factor of p, the matrix over the rest.
inline std::vector<int> cube(int p) { return {smallest_factor(p), 1, p / smallest_factor(p)}; }
// Instance axis 0 whole, the matrix on the most square grid.
inline std::vector<int> stack(int p) { return {1, square_rows(p), p / square_rows(p)}; }
// Instance axis 1 over every process, the matrix whole on each.
inline std::vector<int> middle(int p) { return {1, p, 1}; }
inline std::vector<int> four(int p) { return {smallest_factor(p), 1, 1, p / smallest_factor(p)}; }
// All processes but the last (one alone).
inline std::vector<int> fewer(int p) { return {1, p > 1 ? p - 1 : 1}; }
inline std::vector<int> first_procs(int p) {
  std::vector<int> v(p > 1 ? p - 1 : 1);
  for (size_t k = 0; k < v.size(); ++k) v[k] = static_cast<int>(k);
  return v;
}

inline bool is_complex(int type) { return type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16; }

inline cplx read(int type, const unsigned char *p) {
  switch (type) {
    case KOV_TYPE_INT4: {
      int32_t v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case KOV_TYPE_REAL4: {
      float v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case KOV_TYPE_REAL8: {
      double v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
    case KOV_TYPE_CMPX8: {
      std::complex<float> v;
      std::memcpy(&v, p, sizeof v);
      return {v.real(), v.imag()};
    }
    default: {
      cplx v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
}

inline void write(int type, unsigned char *p, cplx v) {
  switch (type) {
    case KOV_TYPE_INT4: {
      const auto w = static_cast<int32_t>(std::lround(v.real() * 8));
      std::memcpy(p, &w, sizeof w);
      break;
    }
    case KOV_TYPE_REAL4: {
      const auto w = static_cast<float>(v.real());
      std::memcpy(p, &w, sizeof w);
      break;
    }
    case KOV_TYPE_REAL8: {
      const double w = v.real();
      std::memcpy(p, &w, sizeof w);
      break;
    }
    case KOV_TYPE_CMPX8: {
      const std::complex<float> w(static_cast<float>(v.real()), static_cast<float>(v.imag()));
      std::memcpy(p, &w, sizeof w);
      break;
    }
    default: std::memcpy(p, &v, sizeof v);
  }
}

// A value in [-1, 1] + i [-1, 1] for global index n of the array seeded
// with seed.
inline double unit(uint64_t k) {
  k = k * 6364136223846793005ULL + 1442695040888963407ULL;
  k ^= k >> 29;
  k *= 0xbf58476d1ce4e5b9ULL;
  k ^= k >> 32;
  return static_cast<double>(k % 20001) / 10000.0 - 1.0;
}
inline cplx value(int seed, long n) {
  const uint64_t k = static_cast<uint64_t>(seed) * 1000003ULL + 2 * static_cast<uint64_t>(n);
  return {unit(k), unit(k + 1)};
}

inline void fill(KOV_array_t a, int seed) {
  VRENK_descriptor_p d = desc(a);
  for_each_local(d, [&](const long *g, unsigned char *p) {
    write(d->type, p, value(seed, movers::linear(g, d->extents, d->rank)));
  });
}

inline long size_of(const std::vector<int> &ext) {
  long n = 1;
  for (int e : ext) n *= e;
  return n;
}

inline std::vector<int> extents_of(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  return std::vector<int>(d->extents, d->extents + d->rank);
}

// Every element on every process, column-major over the global extents
// (each element is held by exactly one process).
inline std::vector<cplx> gather(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  std::vector<cplx> all(size_of(extents_of(a)));
  for_each_local(d, [&](const long *g, unsigned char *p) {
    all[movers::linear(g, d->extents, d->rank)] = read(d->type, p);
  });
  MPI_Allreduce(MPI_IN_PLACE, all.data(), static_cast<int>(2 * all.size()), MPI_DOUBLE, MPI_SUM,
                MPI_COMM_WORLD);
  return all;
}

// Whether every process passes, so that a test fails on all ranks alike.
inline bool everywhere(bool ok) {
  int all = ok;
  MPI_Allreduce(MPI_IN_PLACE, &all, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
  return all != 0;
}

// How an operand is declared: on the declaration's default layout, held
// whole by one process, or on a grid of the given shape over the given
// processes with the given block sizes and block starts (empty: defaults).
struct Layout {
  std::function<std::vector<int>(int)> grid;   // shape for p processes; null: default layout
  std::vector<int> blocks, starts;
  std::function<std::vector<int>(int)> procs;  // null: 0, 1, ...
  bool whole = false;                          // every axis local
};

using Shape = std::function<std::vector<int>(int)>;

inline Layout on(Shape grid, std::vector<int> blocks = {}, std::vector<int> starts = {}, Shape procs = nullptr) {
  Layout l;
  l.grid = std::move(grid);
  l.blocks = std::move(blocks);
  l.starts = std::move(starts);
  l.procs = std::move(procs);
  return l;
}

inline Layout held_whole() {
  Layout l;
  l.whole = true;
  return l;
}

// The operands of one product case: A's extents, matrix axes and layout,
// and each vector's axis and layout.
struct Operands {
  const char *name;
  int type;
  std::vector<int> a_ext;
  int row, col;
  Layout a;
  int y_axis;
  Layout y;
  int x_axis;
  Layout x;
};

inline KOV_array_t declare(const Layout &l, std::vector<int> ext, int type) {
  KOV_array_t a = nullptr;
  const int r = static_cast<int>(ext.size());
  if (!l.grid) {
    std::vector<int> flags(r, l.whole ? 1 : 0);
    EXPECT_EQ(KOV_declare(&a, r, ext.data(), static_cast<KOV_data_type>(type), l.whole ? flags.data() : nullptr,
                          KOV_USE_MALLOC),
              0);
    return a;
  }
  KOV_pgrid_t g = movers::make_grid(l.grid(np()), l.procs ? l.procs(np()) : std::vector<int>{});
  a = movers::make_array(g, ext, type, l.blocks, l.starts);
  KOV_free_process_grid(&g);
  return a;
}

// Global coordinates of linear index n.
inline std::vector<int> coords_of(long n, const std::vector<int> &ext) {
  std::vector<int> c(ext.size());
  for (size_t k = 0; k < ext.size(); ++k) {
    c[k] = static_cast<int>(n % ext[k]);
    n /= ext[k];
  }
  return c;
}

inline long linear_of(const std::vector<int> &c, const std::vector<int> &ext) {
  long n = 0;
  for (int k = static_cast<int>(ext.size()) - 1; k >= 0; --k) n = n * ext[k] + c[k];
  return n;
}

// The instance axes of a rank-r array with matrix axes row and col.
inline std::vector<int> instance_axes(int r, int row, int col) {
  std::vector<int> axes;
  for (int t = 0; t < r; ++t)
    if (t != row && t != col) axes.push_back(t);
  return axes;
}

// A vector operand's extents: the instance extents with the vector's
// length inserted at its axis.
inline std::vector<int> vector_extents(const std::vector<int> &a_ext, int row, int col, int length, int axis) {
  std::vector<int> e;
  for (int t : instance_axes(static_cast<int>(a_ext.size()), row, col)) e.push_back(a_ext[t]);
  e.insert(e.begin() + axis, length);
  return e;
}

// Calls f(instance coordinates) for every instance of A.
inline void for_each_instance(const std::vector<int> &a_ext, int row, int col,
                              const std::function<void(const std::vector<int> &)> &f) {
  std::vector<int> inst_ext;
  for (int t : instance_axes(static_cast<int>(a_ext.size()), row, col)) inst_ext.push_back(a_ext[t]);
  const long count = size_of(inst_ext);
  for (long n = 0; n < count; ++n) f(coords_of(n, inst_ext));
}

// Index into a vector operand of the element at position i along its
// vector axis in the given instance.
inline long vector_index(const std::vector<int> &ext, int axis, const std::vector<int> &inst, int i) {
  std::vector<int> c = inst;
  c.insert(c.begin() + axis, i);
  return linear_of(c, ext);
}

// Index into A of element (i, j) of the given instance.
inline long matrix_index(const std::vector<int> &ext, int row, int col, const std::vector<int> &inst, int i,
                         int j) {
  std::vector<int> c(ext.size());
  size_t k = 0;
  for (int t = 0; t < static_cast<int>(ext.size()); ++t) c[t] = t == row ? i : t == col ? j : inst[k++];
  return linear_of(c, ext);
}

// Largest |got - want| over the largest scale entry (both of equal size).
inline double scaled_error(const std::vector<cplx> &got, const std::vector<cplx> &want,
                           const std::vector<double> &scale) {
  double err = 0, s = 0;
  for (size_t n = 0; n < got.size(); ++n) {
    err = std::max(err, std::abs(got[n] - want[n]));
    s = std::max(s, scale[n]);
  }
  return s > 0 ? err / s : err;
}

inline double tolerance(int type) {
  return type == KOV_TYPE_REAL4 || type == KOV_TYPE_CMPX8 ? 1e-5 : 2e-14;
}

}  // namespace mv
