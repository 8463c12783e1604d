// What the gather and the scatter share: nonblocking sends of pieces of
// any element count, as the same messages the blocking transfers send
// (pieces of at most kPieceElements), scratch storage for one call, and
// the datatype that walks one owner's piece inside a single-process array.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "owner_maps.h"
#include "vrenk_errors.h"

namespace kov::movers {

void *scratch_take(size_t bytes);
void scratch_give(void *data, size_t bytes);

// The outstanding sends of several pieces: piece_of[r] names the piece of
// request r and left[p] counts the piece's requests.
struct PieceRequests {
  std::vector<MPI_Request> requests;
  std::vector<int> piece_of, left;

  explicit PieceRequests(int pieces) : left(pieces, 0) {}

  template <class E>
  void post_send(int piece, const void *data, long n, int dest, int tag, MPI_Comm comm) {
    auto *p = static_cast<const typename E::bits *>(data);
    do {
      const long k = std::min(n, kPieceElements);
      requests.emplace_back();
      MPI_Isend(p, static_cast<int>(k * E::factor), E::mpi(), dest, tag, comm, &requests.back());
      piece_of.push_back(piece);
      ++left[piece];
      p += k;
      n -= k;
    } while (n > 0);
  }

  // One message of one element of datatype type, which the call frees.
  void post_typed_send(int piece, const void *data, MPI_Datatype &type, int dest, int tag,
                       MPI_Comm comm) {
    requests.emplace_back();
    MPI_Isend(data, 1, type, dest, tag, comm, &requests.back());
    MPI_Type_free(&type);
    piece_of.push_back(piece);
    ++left[piece];
  }

  // Lets MPI move what it can without waiting.
  void progress() {
    if (requests.empty()) return;
    int flag = 0;
    MPI_Testall(static_cast<int>(requests.size()), requests.data(), &flag, MPI_STATUSES_IGNORE);
  }

  void wait_all() {
    MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
  }
};

// An uninitialised array of n elements for one call, zero-length allowed;
// running out of memory is the library's report. A large one is mapped
// on its own, so that freeing it gives it back to the system at once.
template <class T>
class Scratch {
 public:
  explicit Scratch(long n) {
    if (n <= 0) return;
    bytes_ = static_cast<size_t>(n) * sizeof(T);
    data_ = static_cast<T *>(scratch_take(bytes_));
  }
  ~Scratch() { scratch_give(data_, bytes_); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  T *get() const { return data_; }

 private:
  T *data_ = nullptr;
  size_t bytes_ = 0;
};

// The subgrid of grid coordinates c of a distributed array with extents
// ext and owner maps maps, as it lies in a single-process array of element
// strides strides: one datatype whose elements come in the owner's storage
// order (axis 0 fastest), the order of the piece's message. Built per axis
// over the owned indices, runs of them merged where the axis is
// contiguous. MPI_DATATYPE_NULL when the piece is empty.
MPI_Datatype piece_type(int rank, const int *ext, const long *strides, const int *c,
                        int *const *maps, MPI_Datatype element, long element_bytes);

template <class E>
MPI_Datatype piece_type(int rank, const int *ext, const long *strides, const int *c,
                        int *const *maps) {
  MPI_Datatype element = E::mpi();
  if (E::factor > 1) MPI_Type_contiguous(E::factor, E::mpi(), &element);
  MPI_Datatype t = piece_type(rank, ext, strides, c, maps, element, sizeof(typename E::bits));
  if (E::factor > 1) MPI_Type_free(&element);
  return t;
}

}  // namespace kov::movers
