// Duplicate removal across the processes of a communicator, after a sort
// that leaves every process with an ascending run no smaller than its left
// neighbour's. Each process keeps its distinct keys and drops a leading
// key equal to the left neighbour's last one, so that a value spanning a
// boundary survives once, on the leftmost process that holds it.
//
// The neighbour counts travel by combined send-receives, each send paired
// with its receive, so they complete whatever MPI buffers; the boundary
// keys form a chain from rank 0 upward (every send to the right before the
// receive from the left), which completes without buffering as well.
// Keys compare by ==: every NaN differs from every key, -0.0 equals +0.0.
#include "psort_types.hpp"
#include "vrenk_psort.h"

namespace {

using namespace kov::sort;

template <class K>
int remove_dup(int n, int *out_count, const K *keys, K *out, MPI_Comm comm) {
  int r, P;
  MPI_Comm_rank(comm, &r);
  MPI_Comm_size(comm, &P);
  int right = 0, left = 0;
  if (r + 1 < P)
    MPI_Sendrecv(&n, 1, MPI_INT, r + 1, VRENK_SORT_TAG_DUP, &right, 1, MPI_INT, r + 1, VRENK_SORT_TAG_DUP, comm,
                 MPI_STATUS_IGNORE);
  if (r >= 1)
    MPI_Sendrecv(&n, 1, MPI_INT, r - 1, VRENK_SORT_TAG_DUP, &left, 1, MPI_INT, r - 1, VRENK_SORT_TAG_DUP, comm,
                 MPI_STATUS_IGNORE);
  *out_count = 0;
  if (n <= 0) return 0;
  if (r + 1 < P && right > 0)
    MPI_Send(&keys[n - 1], 1, kov::Elem<K>::mpi(), r + 1, VRENK_SORT_TAG_DUP, comm);
  int i = 0;
  if (r >= 1 && left > 0) {
    K prev;
    MPI_Recv(&prev, 1, kov::Elem<K>::mpi(), r - 1, VRENK_SORT_TAG_DUP, comm, MPI_STATUS_IGNORE);
    while (i < n && keys[i] == prev) ++i;
  }
  if (i == n) return 0;
  int w = 0;
  out[w++] = keys[i];
  for (int j = i + 1; j < n; ++j)
    if (keys[j] != keys[j - 1]) out[w++] = keys[j];
  *out_count = w;
  return 0;
}

}  // namespace

extern "C" {

int kov_i_remove_dup(int n, int *out_count, const void *keys, void *out, MPI_Comm comm, int type) {
  return dispatch(type, [&](auto e) {
    using K = typename decltype(e)::type;
    return remove_dup(n, out_count, static_cast<const K *>(keys), static_cast<K *>(out), comm);
  });
}

int kov_i_remove_dup_i4(int n, int *out_count, const int32_t *keys, int32_t *out, MPI_Comm comm) {
  return remove_dup(n, out_count, keys, out, comm);
}
int kov_i_remove_dup_i8(int n, int *out_count, const int64_t *keys, int64_t *out, MPI_Comm comm) {
  return remove_dup(n, out_count, keys, out, comm);
}
int kov_i_remove_dup_r4(int n, int *out_count, const float *keys, float *out, MPI_Comm comm) {
  return remove_dup(n, out_count, keys, out, comm);
}
int kov_i_remove_dup_r8(int n, int *out_count, const double *keys, double *out, MPI_Comm comm) {
  return remove_dup(n, out_count, keys, out, comm);
}

}  // extern "C"
