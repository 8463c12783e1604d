// The library's distributed Cholesky factor of an n x n block-cyclic matrix
// (square blocks, the whole matrix from its first element), for the four
// floating element types: A = U^H U in the upper triangle or A = L L^H in
// the lower one, the other triangle never read nor written. Internal to
// the library.
#pragma once

#include <complex>

namespace kov::cholesky {

// The conjugate of an element, the element itself for the real types: the
// mirror of an entry of a Hermitian (symmetric) matrix.
template <class T>
T conj_of(T x) {
  return x;
}
template <class R>
std::complex<R> conj_of(std::complex<R> x) {
  return std::conj(x);
}

// Whether the kernel takes a matrix of this ScaLAPACK descriptor: equal
// row and column blocks. Other layouts go to the dependency's p?potrf_.
bool kernel_covers(const int *desc);

// Factors the matrix in place with the calling thread's BLACS
// communicator set for desc's context. info: 0, or the order k of the first
// leading minor that is not positive, the column p?potrf_ and ?potrf_
// report; the array then holds what p?potrf_ leaves (the block columns
// before k's factored, the trailing matrix updated by them, k's diagonal
// block factored up to column k). Every process of the grid gets the same
// info. Called by every process of the grid with the same arguments.
template <class T>
void ppotrf(char uplo, int n, T *a, const int *desc, int *info);

// Seconds the calling process spends in each step, summed over the
// factorisations run while a record is installed on its thread (the
// benchmark's phase timers; none is installed otherwise).
struct PhaseTimes {
  double diagonal = 0, diagonal_bcast = 0, solve = 0, panel_bcast = 0, transpose = 0, update = 0;
};
PhaseTimes *&phase_times();

}  // namespace kov::cholesky
