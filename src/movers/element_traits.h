// Element traits of the typed movers: the bits an element occupies, and
// the MPI datatype and count factor it travels as.
#pragma once

#include <mpi.h>

#include <algorithm>
#include <cstdint>

#include "vrenk_movers.h"

extern "C" {
void scopy_(const int *n, const void *x, const int *incx, void *y, const int *incy);
void dcopy_(const int *n, const void *x, const int *incx, void *y, const int *incy);
void ccopy_(const int *n, const void *x, const int *incx, void *y, const int *incy);
void zcopy_(const int *n, const void *x, const int *incx, void *y, const int *incy);
}

namespace kov::movers {

template <int N>
struct Bits {
  unsigned char b[N];
};

// Each type also names its strided copy (the BLAS one, or the library's
// own for integers) and the letter its kernels' internal errors carry.
struct IntElement {
  using bits = Bits<4>;
  static MPI_Datatype mpi() { return MPI_INT; }
  static constexpr int factor = 1;
  static constexpr char letter = 'i';
  static void copy(int n, const void *x, int incx, void *y, int incy) {
    kov_i_icopy_(&n, static_cast<const int32_t *>(x), &incx, static_cast<int32_t *>(y), &incy);
  }
};
struct FloatElement {
  using bits = Bits<4>;
  static MPI_Datatype mpi() { return MPI_FLOAT; }
  static constexpr int factor = 1;
  static constexpr char letter = 'f';
  static void copy(int n, const void *x, int incx, void *y, int incy) { scopy_(&n, x, &incx, y, &incy); }
};
// Also integer8: both are 8-byte elements whose bits pass unchanged.
struct DoubleElement {
  using bits = Bits<8>;
  static MPI_Datatype mpi() { return MPI_DOUBLE; }
  static constexpr int factor = 1;
  static constexpr char letter = 'd';
  static void copy(int n, const void *x, int incx, void *y, int incy) { dcopy_(&n, x, &incx, y, &incy); }
};
struct ComplexElement {
  using bits = Bits<8>;
  static MPI_Datatype mpi() { return MPI_FLOAT; }
  static constexpr int factor = 2;
  static constexpr char letter = 'c';
  static void copy(int n, const void *x, int incx, void *y, int incy) { ccopy_(&n, x, &incx, y, &incy); }
};
struct DoubleComplexElement {
  using bits = Bits<16>;
  static MPI_Datatype mpi() { return MPI_DOUBLE; }
  static constexpr int factor = 2;
  static constexpr char letter = 'z';
  static void copy(int n, const void *x, int incx, void *y, int incy) { zcopy_(&n, x, &incx, y, &incy); }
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
