// The typed kernels of the matrix-vector product: one instance, held in
// slices on one slice grid, handed to the PBLAS as y2 := y2 + A2 x2, with
// both vectors as one-row arrays (the PBLAS take a 1 x n array with unit
// increment as a row vector).
//
// A2 is the M x N matrix with the block sizes of product_blocks: the A
// slice itself when it is not transposed, not to be conjugated and already
// so blocked, otherwise a copy (transposed back into M x N where the slice
// holds the transpose), conjugated in place for the conjugating forms so
// that the caller's A is never changed. y2 and x2 take the block sizes of
// A2's rows and columns along their vector axis; the driver's aligned
// vectors already have them, so normally they are the slices themselves.
//
// The complex gemv kernels of the BLAS build in use (OpenBLAS 0.3.21,
// Haswell) read one element past the end of x when the local rows leave
// two over a multiple of four: complex x therefore goes to the PBLAS from
// a copy of its local share with one element to spare, so that the read
// stays inside storage of ours whatever lies after the caller's share.
#include <vector>

#include "vrenk_mat_vec.h"

#include "mat_vec_layout.h"
#include "vrenk_la.hpp"
#include "vrenk_dense_helpers.h"
#include "vrenk_movers.h"

namespace {

using namespace kov::dense;

// x's local data for the PBLAS: itself, or for the complex types a copy
// in spare with one element after the share.
template <class T>
T *readable_past_end(VRENK_descriptor_p x, T *data, std::vector<T> &spare) {
  if constexpr (!kov::is_complex_v<T>) {
    return data;
  } else {
    if (!x->local_data_address) return data;
    size_t n = 1;
    for (int k = 0; k < x->rank; ++k) n *= static_cast<size_t>(x->subgrid_sizes[k]);
    spare.assign(data, data + n);
    spare.emplace_back();
    return spare.data();
  }
}

template <class T>
int matvec(VRENK_descriptor_p y, VRENK_descriptor_p a, VRENK_descriptor_p x, int transposed,
           int conjugate) {
  const ProductBlocks b = product_blocks(a, 0, 1, transposed != 0);
  kov::Proxy a2(a), y2(y, kov::Access::read_write), x2(x);
  reblock_matrix(a2, b, transposed != 0, conjugate != 0);
  if (conjugate) VRENK_i_do_complex_conjugation(a2.get());
  reblock_vector(y2, b.rows, false);
  reblock_vector(x2, b.cols, false);
  {
    PblasFrame f(a2.get(), x2.get(), y2.get());
    if (f.member()) {
      const int m = a2.get()->extents[0], n = a2.get()->extents[1], one = 1;
      const T unit = kov::unit<T>();
      std::vector<T> spare;
      T *xd = readable_past_end(x2.get(), static_cast<T *>(f.data(1)), spare);
      kov::la::pgemv("N", &m, &n, &unit, static_cast<T *>(f.data(0)), &one, &one, f.desc(0),
                     xd, &one, &one, f.desc(1), &one, &unit, static_cast<T *>(f.data(2)),
                     &one, &one, f.desc(2), &one);
    }
  }
  y2.write_back();
  return 0;
}

}  // namespace

extern "C" {

int VRENK_i_matvec_mult(int type, VRENK_descriptor_p y, VRENK_descriptor_p a, VRENK_descriptor_p x,
                        int transposed, int conjugate) {
  return kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    return matvec<typename decltype(e)::type>(y, a, x, transposed, conjugate);
  });
}

}  // extern "C"
