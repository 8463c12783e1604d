// The convolution tests' kit: operands of every element type in chosen
// layouts, their global values on every process, and the direct cyclic
// sums in long double that the results are checked against.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <complex>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "movers_support.h"

namespace convtest {

using movers::desc;
using cd = std::complex<double>;
using cl = std::complex<long double>;

inline bool is_real(int type) { return type == KOV_TYPE_REAL4 || type == KOV_TYPE_REAL8; }
inline bool is_single(int type) { return type == KOV_TYPE_REAL4 || type == KOV_TYPE_CMPX8; }

inline long count_of(const std::vector<int> &n) {
  long c = 1;
  for (int e : n) c *= e;
  return c;
}

// An array and the grid it was declared on (none for a one-process one).
struct Array {
  KOV_array_t a = nullptr;
  KOV_pgrid_t grid = nullptr;
  std::vector<int> n;
  int type = 0;
  // A layout: kind 0 the engine layout over every process (last axis in
  // blocks of ceil(n / P)), 1 block-cyclic blocks of 3 on the last axis
  // over every process (first axis spread too for rank 2 on a P x 1 grid),
  // 2 held whole by the last process, 3 on a grid of process 0 alone.
  Array(std::vector<int> extents, int t, int kind) : n(std::move(extents)), type(t) {
    const int r = static_cast<int>(n.size()), P = movers::world_size();
    std::vector<int> shape(r, 1), blocks(n);
    if (kind == 2) {
      EXPECT_EQ(VRENK_declare_local(&a, r, n.data(), type, P - 1), 0);
      return;
    }
    std::vector<int> procs;
    if (kind == 0) {
      shape[r - 1] = P;
      blocks[r - 1] = (n[r - 1] + P - 1) / P;
    } else if (kind == 1) {
      shape[0] = P;
      blocks[0] = 3;
    } else {
      procs = {0};
    }
    grid = movers::make_grid(shape, procs);
    a = movers::make_array(grid, n, type, blocks);
  }
  ~Array() {
    KOV_free(&a);
    if (grid) KOV_free_process_grid(&grid);
  }
  Array(const Array &) = delete;
  Array &operator=(const Array &) = delete;
};

// Writes v (column-major global values; the imaginary parts are dropped
// for a real or 4-byte integer type) into a's local elements.
inline void put(const Array &x, const std::vector<cd> &v) {
  VRENK_descriptor_p d = desc(x.a);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    const cd z = v[movers::linear(g, d->extents, d->rank)];
    switch (x.type) {
      case KOV_TYPE_INT4: *reinterpret_cast<int *>(p) = static_cast<int>(z.real()); break;
      case KOV_TYPE_REAL4: *reinterpret_cast<float *>(p) = static_cast<float>(z.real()); break;
      case KOV_TYPE_REAL8: *reinterpret_cast<double *>(p) = z.real(); break;
      case KOV_TYPE_CMPX8: *reinterpret_cast<std::complex<float> *>(p) = std::complex<float>(z); break;
      default: *reinterpret_cast<cd *>(p) = z; break;
    }
  });
}

// Every global value of a, on every process.
inline std::vector<cd> get(const Array &x) {
  VRENK_descriptor_p d = desc(x.a);
  std::vector<cd> v(count_of(x.n));
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    cd z;
    switch (x.type) {
      case KOV_TYPE_INT4: z = *reinterpret_cast<int *>(p); break;
      case KOV_TYPE_REAL4: z = *reinterpret_cast<float *>(p); break;
      case KOV_TYPE_REAL8: z = *reinterpret_cast<double *>(p); break;
      case KOV_TYPE_CMPX8: z = cd(*reinterpret_cast<std::complex<float> *>(p)); break;
      default: z = *reinterpret_cast<cd *>(p); break;
    }
    v[movers::linear(g, d->extents, d->rank)] = z;
  });
  MPI_Allreduce(MPI_IN_PLACE, v.data(), static_cast<int>(2 * v.size()), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  return v;
}

// Reproducible values in [-1, 1), complex unless real.
inline std::vector<cd> random_values(long count, int salt, bool real) {
  std::vector<cd> v(count);
  unsigned long h = 88172645463325252ul + static_cast<unsigned long>(salt) * 7919ul;
  auto next = [&] {
    h ^= h << 13;
    h ^= h >> 7;
    h ^= h << 17;
    return static_cast<double>(h % 200001) / 100000.0 - 1.0;
  };
  for (auto &z : v) {
    const double re = next(), im = next();
    z = real ? cd(re, 0) : cd(re, im);
  }
  return v;
}

// x of extents from padded (or cut) to extents to, column-major.
inline std::vector<cl> pad(const std::vector<cd> &x, const std::vector<int> &from, const std::vector<int> &to) {
  const int n0 = to[0], n1 = to.size() > 1 ? to[1] : 1;
  const int f0 = from[0], f1 = from.size() > 1 ? from[1] : 1;
  std::vector<cl> y(static_cast<size_t>(n0) * n1);
  for (int j = 0; j < std::min(n1, f1); ++j)
    for (int i = 0; i < std::min(n0, f0); ++i) y[i + n0 * j] = cl(x[i + static_cast<long>(f0) * j]);
  return y;
}

// The cyclic convolution (op 1) or correlation (op 3) of a and b of
// extents n, column-major, in long double.
inline std::vector<cl> direct(int op, const std::vector<cl> &a, const std::vector<cl> &b, const std::vector<int> &n) {
  const long n0 = n[0], n1 = n.size() > 1 ? n[1] : 1;
  std::vector<cl> c(n0 * n1);
  for (long k1 = 0; k1 < n1; ++k1)
    for (long k0 = 0; k0 < n0; ++k0) {
      cl s = 0;
      for (long l1 = 0; l1 < n1; ++l1)
        for (long l0 = 0; l0 < n0; ++l0) {
          const cl bl = b[l0 + n0 * l1];
          if (bl == cl(0)) continue;
          if (op == 1)
            s += a[(k0 - l0 + n0) % n0 + n0 * ((k1 - l1 + n1) % n1)] * bl;
          else
            s += a[(l0 + k0) % n0 + n0 * ((l1 + k1) % n1)] * std::conj(bl);
        }
      c[k0 + n0 * k1] = s;
    }
  return c;
}

// max |got - want| / max |want|, over the leading part of got's extents.
inline double relative_error(const std::vector<cd> &got, const std::vector<int> &gn, const std::vector<cl> &want,
                             const std::vector<int> &wn) {
  long double top = 0, diff = 0;
  const int g0 = gn[0], g1 = gn.size() > 1 ? gn[1] : 1, w0 = wn[0];
  for (int j = 0; j < g1; ++j)
    for (int i = 0; i < g0; ++i) {
      const cl ref = want[i + static_cast<long>(w0) * j];
      top = std::max(top, std::abs(ref));
      diff = std::max(diff, std::abs(cl(got[i + static_cast<long>(g0) * j]) - ref));
    }
  return static_cast<double>(top > 0 ? diff / top : diff);
}

inline double tolerance(int type) { return is_single(type) ? 1e-4 : 1e-11; }

// Whether v is the same on every process.
inline bool same_everywhere(int v) {
  int span[2] = {v, -v};
  MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
  return span[0] == -span[1];
}

}  // namespace convtest
