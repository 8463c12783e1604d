// The node-shared Walsh step: the processes of one node transform an
// a x b matrix X held whole in one node segment, transpose it into the
// b x a matrix Y in another, and transform Y's columns, without a message.
//
// Schedule, for process r of P on the communicator:
//   columns r c .. min(b, (r + 1) c) - 1 of X, c = ceil(b / P) (the
//   process's own columns in the column layout);
//   barrier: every column of X is done before anyone reads it;
//   the shared transpose, each process writing its own share of Y;
//   barrier: Y is complete before anyone transforms it;
//   columns r c' .. of Y, c' = ceil(a / P);
//   for back 1: barrier, the transpose of Y back into X, barrier.
// For back 2 the step ends after its own columns of Y: each process wrote
// only its own part of Y there, which is what it reads next.
//
// Every process of the communicator makes the same barrier calls, so the
// step cannot deadlock. The communicator comes as a Fortran handle and is
// turned into a C one.
#include <mpi.h>

#include <cstdint>

#include "vrenk_elem_types.hpp"
#include "vrenk_trans_kernels.h"
#include "vrenk_walsh.h"

namespace {

using Transpose = void (*)(const int *, const int *, const void *, void *, const int *, const int *);

// The shared transpose of an element width.
template <int W>
constexpr Transpose transpose_of() {
  if constexpr (W == 4)
    return shm_sglobal12_;
  else if constexpr (W == 8)
    return shm_dglobal12_;
  else
    return shm_zglobal12_;
}

// Columns first .. of the n x m matrix at base that process r of p
// transforms: ceil(m / p) per process.
template <class T>
void own_columns(int n, int m, T *base, const int *table, int r, int p) {
  const std::int64_t c = m / p + (m % p != 0);
  const std::int64_t first = r * c, last = first + c < m ? first + c : m;
  if (first >= last) return;
  kov_i_biwfftf(n, static_cast<int>(last - first), base + first * n, table, kov::Elem<T>::code);
}

template <class T>
void step(VRENK_WALSH_SHM_ARGS) {
  constexpr Transpose trans = transpose_of<static_cast<int>(sizeof(T))>();
  const MPI_Comm c = MPI_Comm_f2c(*comm);
  int r = 0, p = 1;
  MPI_Comm_rank(c, &r);
  MPI_Comm_size(c, &p);
  T *xs = static_cast<T *>(x), *ys = static_cast<T *>(y);
  own_columns(*a, *b, xs, table_a, r, p);
  MPI_Barrier(c);
  trans(a, b, xs, ys, &r, &p);
  MPI_Barrier(c);
  own_columns(*b, *a, ys, table_b, r, p);
  if (*back != 1) return;
  MPI_Barrier(c);
  trans(b, a, ys, xs, &r, &p);
  MPI_Barrier(c);
}

}  // namespace

extern "C" {

void piwfftf_shm_(VRENK_WALSH_SHM_ARGS) { step<int32_t>(a, b, x, y, table_a, table_b, comm, back); }
void plwfftf_shm_(VRENK_WALSH_SHM_ARGS) { step<int64_t>(a, b, x, y, table_a, table_b, comm, back); }
void pswfftf_shm_(VRENK_WALSH_SHM_ARGS) { step<float>(a, b, x, y, table_a, table_b, comm, back); }
void pdwfftf_shm_(VRENK_WALSH_SHM_ARGS) { step<double>(a, b, x, y, table_a, table_b, comm, back); }
void pcwfftf_shm_(VRENK_WALSH_SHM_ARGS) { step<KOV_cmpx8>(a, b, x, y, table_a, table_b, comm, back); }
void pzwfftf_shm_(VRENK_WALSH_SHM_ARGS) { step<KOV_cmpx16>(a, b, x, y, table_a, table_b, comm, back); }

}  // extern "C"
