// What the inner-product and norm kernels share: whether a process is on
// an array's BLACS grid, a harmless local address, and a kept value added.
#pragma once

#include <mpi.h>

#include <type_traits>

#include <kov/kov-c.h>

#include "vrenk_elem_types.hpp"
#include "vrenk_la.hpp"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_types.h"

namespace kov::vec {

// Whether this process lies in the array's BLACS grid.
inline bool in_blacs_grid(VRENK_descriptor_p d) {
  return d->pblas_descriptor && d->pblas_descriptor->ctxt_a >= 0;
}

// The local data, or a harmless address on a process that holds none.
template <class T>
T *local(VRENK_descriptor_p d) {
  static T none{};
  return d->local_data_address ? static_cast<T *>(d->local_data_address) : &none;
}

// Complex parts added to a kept value, or reals added.
template <class T>
T plus(T a, T b) {
  if constexpr (std::is_arithmetic_v<T>)
    return a + b;
  else
    return T{a.real + b.real, a.imag + b.imag};
}

}  // namespace kov::vec

#include "vrenk_inner_prod.h"

namespace kov::vec {

// The kernels, one template over the floating types (instantiated for
// each in inner_prod_kernels.cpp). *result += a . b for two vectors (a
// conjugated when conjugate is set, on a copy: a is never changed); a
// process outside a's BLACS grid leaves *result as it was. Both vectors
// locked by the caller; returns 0.
template <class T>
int innerprod_kernel(T *result, VRENK_descriptor_p a, VRENK_descriptor_p b, int conjugate);
// *result := the Euclidean norm of the vector a (real type of a's
// precision); a process outside a's BLACS grid leaves *result untouched.
// Returns 0.
template <class T>
int norm_kernel(kov::real_t<T> *result, VRENK_descriptor_p a);

}  // namespace kov::vec

namespace kov::vec {

// An operand of a per-axis product or norm laid out for the array slicer
// set up on a: on a's grid, with a's extents, block sizes, block starts and
// axis flags on every instance axis: x, the operand of the proxy out,
// itself where it is laid out so, else a copy of it that out holds. x's
// axis k becomes axis perm[k] (null: the identity). A result (unit_axis
// set) has extent 1 and block 1 on a's vector axis; an operand takes a's
// layout there too. Returns the declaration's or the copy's code.
int align_on(VRENK_descriptor_p a, int vector_axis, const int *perm, bool unit_axis, kov::Proxy &out);

// Whether x's axes other than skip (in order, taken through perm when
// given) have the extents of a's axes other than its vector axis.
bool same_instances(VRENK_descriptor_p a, int vector_axis, VRENK_descriptor_p x,
                    const int *perm);

}  // namespace kov::vec
