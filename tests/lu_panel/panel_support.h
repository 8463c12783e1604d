// Helpers of the panel tests: every grid shape of the process count, the
// typed entries under test with their references, and the tolerances.
#pragma once

#include <mpi.h>

#include <complex>
#include <type_traits>
#include <utility>
#include <vector>

#include "lu_support.h"
#include "vrenk_lu_panel.h"

extern "C" {
#define PANEL_REF(L, T)                                                               \
  void p##L##getf2_(int *m, int *n, T *a, int *ia, int *ja, int *desca, int *ipiv, int *info); \
  void L##getf2_(int *m, int *n, T *a, int *lda, int *ipiv, int *info);
PANEL_REF(s, float)
PANEL_REF(d, double)
PANEL_REF(c, std::complex<float>)
PANEL_REF(z, std::complex<double>)
#undef PANEL_REF
}

namespace paneltest {

// Every r x c grid with r c the process count: 1 x P and P x 1 included.
inline std::vector<std::pair<int, int>> all_shapes() {
  int np = 1;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  std::vector<std::pair<int, int>> s;
  for (int r = 1; r <= np; ++r)
    if (np % r == 0) s.push_back({r, np / r});
  return s;
}

using Getf2 = void (*)(int *, int *, void *, int *, int *, int *, int *, int *);
using Comma = void (*)(int *, int *, void *, int *, int *, int *, void *, int *);
using Serial = void (*)(int *, int *, void *, int *, int *, int *);

template <class T>
struct Fns {
  Getf2 mine, scalapack;
  Comma comma;
  Serial lapack;
};

template <class T>
Fns<T> fns() {
  auto g = [](auto f) { return reinterpret_cast<Getf2>(f); };
  auto c = [](auto f) { return reinterpret_cast<Comma>(f); };
  auto s = [](auto f) { return reinterpret_cast<Serial>(f); };
  if constexpr (std::is_same_v<T, float>)
    return {g(&new_psgetf2_), g(&psgetf2_), c(&vrenk_pscomma_), s(&sgetf2_)};
  else if constexpr (std::is_same_v<T, double>)
    return {g(&new_pdgetf2_), g(&pdgetf2_), c(&vrenk_pdcomma_), s(&dgetf2_)};
  else if constexpr (std::is_same_v<T, std::complex<float>>)
    return {g(&new_pcgetf2_), g(&pcgetf2_), c(&vrenk_pccomma_), s(&cgetf2_)};
  else
    return {g(&new_pzgetf2_), g(&pzgetf2_), c(&vrenk_pzcomma_), s(&zgetf2_)};
}

// Largest difference allowed between two factorisations of the same
// panel, relative to the largest entry of the factors.
template <class T>
double tolerance() {
  return lutest::tolerance<T>() > 1e-10 ? 1e-4 : 1e-13;
}

inline double max_over_world(double x) {
  double r = x;
  MPI_Allreduce(&x, &r, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  return r;
}

inline long sum_over_world(long x) {
  long r = x;
  MPI_Allreduce(&x, &r, 1, MPI_LONG, MPI_SUM, MPI_COMM_WORLD);
  return r;
}

}  // namespace paneltest
