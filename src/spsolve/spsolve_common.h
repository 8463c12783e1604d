// What both back ends of the sparse direct solve use: the calling
// thread's world, heap arrays that end the thread when the heap is
// exhausted, the right-hand side as one array on process 0, and a matrix
// gathered to process 0 in compressed columns.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdlib>

#include "vrenk_checked.h"
#include "vrenk_errors.h"
#include "vrenk_types.h"

namespace kov::spsolve {

// The calling thread's world communicator and this process's rank in it.
MPI_Comm world();
int rank();

// count elements from malloc (null for a count of 0 or less); an exhausted
// heap ends the thread through the out-of-memory report.
template <class T>
T *fresh(long long count) {
  if (count <= 0) return nullptr;
  std::size_t bytes = 0;
  if (!kov::mul<std::size_t>(static_cast<std::size_t>(count), sizeof(T), &bytes)) KOV_i_error_malloc();
  auto *p = static_cast<T *>(std::malloc(bytes));
  if (!p) KOV_i_error_malloc();
  return p;
}

template <class T>
T *copy_of(const T *from, long long count) {
  T *p = fresh<T>(count);
  for (long long k = 0; k < count; ++k) p[k] = from[k];
  return p;
}

// A double copy of the dense array b held whole by process 0 (n, or n x k
// column-major): data is its storage on process 0 (null elsewhere),
// columns k (1 for a vector). write_back copies it into b and frees it,
// answering the release's code; a copy not written back is freed unread.
class RootCopy {
 public:
  explicit RootCopy(KOV_array_t b);
  ~RootCopy();
  int write_back();
  RootCopy(const RootCopy &) = delete;
  RootCopy &operator=(const RootCopy &) = delete;

  int rc = 0;
  void *data = nullptr;
  int rows = 0, columns = 1;

 private:
  KOV_array_t b_ = nullptr, copy_ = nullptr;
};

// The double coordinate matrix A gathered to process 0 and turned into
// compressed columns there (0-based, rows ascending within each column);
// n and nnz on every process, the arrays on process 0 alone. The arrays
// are this record's, freed with it, unless taken (set to null).
struct Columns {
  explicit Columns(KOV_array_t A);
  ~Columns();
  Columns(const Columns &) = delete;
  Columns &operator=(const Columns &) = delete;

  int n = 0, nnz = 0;
  double *values = nullptr;
  int *rows = nullptr, *col_start = nullptr;
};

}  // namespace kov::spsolve
