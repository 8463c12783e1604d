// Typed fill and gather of distributed test matrices for the dense solver
// tests, and a grid of two axes for the process count.
#pragma once

#include <mpi.h>

#include <complex>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "movers_support.h"

namespace densetest {

template <class T>
struct Real {
  using type = T;
};
template <class R>
struct Real<std::complex<R>> {
  using type = R;
};
template <class T>
using real_t = typename Real<T>::type;

template <class T>
constexpr int type_code() {
  if constexpr (std::is_same_v<T, float>) return KOV_TYPE_REAL4;
  if constexpr (std::is_same_v<T, double>) return KOV_TYPE_REAL8;
  if constexpr (std::is_same_v<T, std::complex<float>>) return KOV_TYPE_CMPX8;
  return KOV_TYPE_CMPX16;
}

template <class T>
constexpr bool is_complex() {
  return !std::is_same_v<T, real_t<T>>;
}

// re (+ i im for the complex types) in T's precision.
template <class T>
T value(double re, double im) {
  if constexpr (is_complex<T>())
    return T(static_cast<real_t<T>>(re), static_cast<real_t<T>>(im));
  else
    return static_cast<T>(re);
}

template <class T>
double eps() {
  return std::numeric_limits<real_t<T>>::epsilon();
}

// Writes f(global coordinates) into every local element.
template <class T>
void fill(KOV_array_t a, const std::function<T(const long *)> &f) {
  movers::for_each_local(movers::desc(a), [&](const long *g, unsigned char *p) {
    const T v = f(g);
    std::memcpy(p, &v, sizeof v);
  });
}

// The whole array on every process, first index fastest.
template <class T>
std::vector<T> gather(KOV_array_t a) {
  VRENK_descriptor_p d = movers::desc(a);
  long n = 1;
  for (int k = 0; k < d->rank; ++k) n *= d->extents[k];
  std::vector<T> full(n, T(0));
  // Distribution kind 0 keeps the data on its home process only; every
  // element is counted once.
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    std::memcpy(&full[movers::linear(g, d->extents, d->rank)], p, sizeof(T));
  });
  std::vector<T> sum(n);
  const int count = static_cast<int>(n * sizeof(T) / sizeof(real_t<T>));
  MPI_Datatype t = std::is_same_v<real_t<T>, int>     ? MPI_INT
                   : std::is_same_v<real_t<T>, float> ? MPI_FLOAT
                                                      : MPI_DOUBLE;
  MPI_Allreduce(full.data(), sum.data(), count, t, MPI_SUM, MPI_COMM_WORLD);
  return sum;
}

// A grid of two axes over every process: 2 x 2 on 4, 2 x 3 on 6, 1 x P on
// 2, P x 1 otherwise.
inline std::vector<int> two_axis_shape() {
  const int p = kovtest::world_size();
  if (p == 4) return {2, 2};
  if (p == 6) return {2, 3};
  if (p == 2) return {1, 2};
  return {p, 1};
}

// The extents of a stack of matrices: the matrix axes row and col take the
// given extents, the other axes the instance extents in order.
inline std::vector<int> place_axes(int rank, int row, int col, const std::vector<int> &instances,
                                   int row_extent, int col_extent) {
  std::vector<int> e(rank);
  for (int k = 0, next = 0; k < rank; ++k)
    e[k] = k == row ? row_extent : k == col ? col_extent : instances[next++];
  return e;
}

// The matrix coordinates (*r, *c) and the instance number *q (first
// instance axis fastest) of global index g of such a stack.
inline void split_index(int rank, int row, int col, const std::vector<int> &instances, const long *g, long *r,
                        long *c, long *q) {
  *q = 0;
  long stride = 1;
  for (int k = 0, next = 0; k < rank; ++k) {
    if (k == row) {
      *r = g[k];
    } else if (k == col) {
      *c = g[k];
    } else {
      *q += g[k] * stride;
      stride *= instances[next++];
    }
  }
}

}  // namespace densetest
