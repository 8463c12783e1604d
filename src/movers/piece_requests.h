// Nonblocking transfers of whole pieces for the gather and the scatter: a
// piece of any element count travels as the same messages the blocking
// transfers send (pieces of at most kPieceElements), each one request,
// and the owner of each request is kept so that a piece can be handled
// as soon as its last request completes.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "owner_maps.h"
#include "vrenk_errors.h"

namespace kov::movers {

// The outstanding requests of several pieces: piece_of[r] names the piece
// of request r and left[p] counts the piece's requests still open.
struct PieceRequests {
  std::vector<MPI_Request> requests;
  std::vector<int> piece_of, left;

  explicit PieceRequests(int pieces) : left(pieces, 0) {}

  template <class E>
  void post_recv(int piece, void *data, long n, int src, int tag, MPI_Comm comm) {
    auto *p = static_cast<typename E::bits *>(data);
    do {
      const long k = std::min(n, kPieceElements);
      requests.emplace_back();
      MPI_Irecv(p, static_cast<int>(k * E::factor), E::mpi(), src, tag, comm, &requests.back());
      piece_of.push_back(piece);
      ++left[piece];
      p += k;
      n -= k;
    } while (n > 0);
  }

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

  // Waits for any request; returns the piece it completed, or -1 when
  // that piece still has requests open (or none was open at all).
  int wait_any() {
    int r = MPI_UNDEFINED;
    MPI_Waitany(static_cast<int>(requests.size()), requests.data(), &r, MPI_STATUS_IGNORE);
    if (r == MPI_UNDEFINED) return -1;
    const int p = piece_of[r];
    return --left[p] == 0 ? p : -1;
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
// running out of memory is the library's report.
template <class T>
class Scratch {
 public:
  explicit Scratch(long n) {
    if (n <= 0) return;
    data_ = static_cast<T *>(std::malloc(static_cast<size_t>(n) * sizeof(T)));
    if (!data_) KOV_i_error_malloc();
  }
  ~Scratch() { std::free(data_); }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;
  T *get() const { return data_; }

 private:
  T *data_ = nullptr;
};

}  // namespace kov::movers
