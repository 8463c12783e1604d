// The typed kernels of the outer product: one instance, held in slices on
// one slice grid, handed to the PBLAS rank-one update A2 := A2 + x2 y2^T
// with both vectors as one-row arrays.
//
// A2 is the M x N matrix with the block sizes of product_blocks: the A
// slice itself when it is not transposed and already so blocked, otherwise
// a copy (transposed into M x N where the slice holds the transpose) that
// is copied back, transposed again, after the update. y2 is a copy, then
// conjugated, for the conjugating forms (the complex kernels always use the
// unconjugated update), so the caller's y is never changed.
#include "vrenk_mat_vec.h"

#include "mat_vec_layout.h"
#include "vrenk_la.hpp"
#include "vrenk_dense_helpers.h"
#include "vrenk_relayout.h"

namespace {

using namespace kov::dense;

template <class T>
int outer(VRENK_descriptor_p a, VRENK_descriptor_p x, VRENK_descriptor_p y, int transposed,
          int conjugate) {
  const ProductBlocks b = product_blocks(a, 0, 1, transposed != 0);
  kov::Proxy a2(a, kov::Access::read_write), x2(x), y2(y);
  reblock_matrix(a2, b, transposed != 0, false);
  reblock_vector(x2, b.rows, false);
  reblock_vector(y2, b.cols, conjugate != 0);
  if (conjugate) VRENK_i_do_complex_conjugation(y2.get());
  {
    PblasFrame f(a2.get(), x2.get(), y2.get());
    if (f.member()) {
      const int m = a2.get()->extents[0], n = a2.get()->extents[1], one = 1;
      const T unit = kov::unit<T>();
      kov::la::pgeru(&m, &n, &unit, static_cast<T *>(f.data(1)), &one, &one, f.desc(1), &one,
                     static_cast<T *>(f.data(2)), &one, &one, f.desc(2), &one, static_cast<T *>(f.data(0)), &one,
                     &one, f.desc(0));
    }
  }
  a2.write_back();
  return 0;
}

}  // namespace

extern "C" {

int VRENK_i_outerprod(int type, VRENK_descriptor_p a, VRENK_descriptor_p x, VRENK_descriptor_p y,
                      int transposed, int conjugate) {
  return kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    return outer<typename decltype(e)::type>(a, x, y, transposed, conjugate);
  });
}

}  // extern "C"
