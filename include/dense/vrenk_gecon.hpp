// The reciprocal condition number of a distributed matrix from its LU
// factors (ScaLAPACK p?getrf_ layout, the matrix at (1, 1) of its
// descriptor), estimated by the library's own one-norm estimator. Internal
// to the library.
#pragma once

#include <complex>

#include "vrenk_elem_types.hpp"

namespace kov::dense {

// 1 / (||A|| ||inv(A)||) in the one-norm (one_norm set) or the
// infinity-norm, anorm being ||A||; every process of the matrix's grid
// gets the same answer. Collective over the grid; the caller hands the
// grid layer the grid's communicator.
template <class T>
kov::real_t<T> gecon(bool one_norm, int n, const T *lu, const int *desc, kov::real_t<T> anorm);

}  // namespace kov::dense
