// Element traits of the typed movers: the bits an element occupies, and
// the MPI datatype and count factor it travels as.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cstdint>

namespace kov::movers {

template <int N>
struct Bits {
  unsigned char b[N];
};

struct IntElement {
  using bits = Bits<4>;
  static MPI_Datatype mpi() { return MPI_INT; }
  static constexpr int factor = 1;
};
struct FloatElement {
  using bits = Bits<4>;
  static MPI_Datatype mpi() { return MPI_FLOAT; }
  static constexpr int factor = 1;
};
// Also integer8: both are 8-byte elements whose bits pass unchanged.
struct DoubleElement {
  using bits = Bits<8>;
  static MPI_Datatype mpi() { return MPI_DOUBLE; }
  static constexpr int factor = 1;
};
struct ComplexElement {
  using bits = Bits<8>;
  static MPI_Datatype mpi() { return MPI_FLOAT; }
  static constexpr int factor = 2;
};
struct DoubleComplexElement {
  using bits = Bits<16>;
  static MPI_Datatype mpi() { return MPI_DOUBLE; }
  static constexpr int factor = 2;
};

// Blocking transfers of n elements of any count, in pieces an int counts.
constexpr long kPieceElements = 1L << 28;

template <class E>
void send_elements(const void *data, long n, int dest, int tag, MPI_Comm comm) {
  auto *p = static_cast<const typename E::bits *>(data);
  do {
    const long k = std::min(n, kPieceElements);
    MPI_Send(p, static_cast<int>(k * E::factor), E::mpi(), dest, tag, comm);
    p += k;
    n -= k;
  } while (n > 0);
}

template <class E>
void recv_elements(void *data, long n, int src, int tag, MPI_Comm comm) {
  auto *p = static_cast<typename E::bits *>(data);
  do {
    const long k = std::min(n, kPieceElements);
    MPI_Recv(p, static_cast<int>(k * E::factor), E::mpi(), src, tag, comm, MPI_STATUS_IGNORE);
    p += k;
    n -= k;
  } while (n > 0);
}

}  // namespace kov::movers
