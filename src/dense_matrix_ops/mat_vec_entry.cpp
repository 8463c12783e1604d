// The matrix-vector product entries and their driver: for every instance
// of A (every combination of the axes other than row_axis and col_axis),
// y := y + op(A) x, with y's axis y_axis along A's rows and x's axis
// x_axis along A's columns, y's and x's other axes matching A's instance
// axes in order.
//
// The road: translate and lock y, A, x (and v) for the whole call; set y
// to v (the _addto forms) or to zero (the _noadd forms), before the scope
// opens and before any check, so that a refused call leaves y so set; open
// the scope; check; bring y and x onto A's grid in A's axis order (a view
// of their own storage where it already lies so, a copy otherwise); run
// the kernel of the element type on every instance this process takes
// part in, through the slicer over A's matrix axes; write y's copy back;
// unlock, report, close the scope.
//
// Every process of the operands' grids runs the same steps in the same
// order with the same arguments: the copies are collective over the
// processes they concern, and the slicer walks every slice grid through
// its own instances in the same order.
#include <kov/kov_errno-c.h>

#include "mat_vec_layout.h"
#include "product_entry.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_mat_vec.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"
#include "vrenk_safety.h"

namespace {

using namespace kov::dense;

constexpr const char *kScope = "KOV_mat_vec_mult";

// The checks in their order. Positions are those of the C entry; the
// _addto forms (with v) have the axis numbers one position further.
Refusal check(VRENK_descriptor_p y, VRENK_descriptor_p a, VRENK_descriptor_p x, bool addto,
              int y_axis, int row_axis, int col_axis, int x_axis, bool conjugate) {
  const int s = addto ? 1 : 0;
  const int ra = a->rank;
  if (row_axis == col_axis || row_axis < 0 || col_axis < 0 || row_axis >= ra || col_axis >= ra)
    return refuse(KOV_ERR_ARG_AXISNUM, 5 + s, 6 + s);
  if (y_axis < 0 || y_axis >= y->rank) return refuse(KOV_ERR_ARG_AXISNUM, 4 + s);
  if (x_axis < 0 || x_axis >= x->rank) return refuse(KOV_ERR_ARG_AXISNUM, 7 + s);
  if (ra < 2) return refuse(KOV_ERR_ARG_RANK, 2);
  if (x->rank != ra - 1) return refuse(KOV_ERR_MATCH_RANK, 2, 3);
  if (y->rank != ra - 1) return refuse(KOV_ERR_MATCH_RANK, 1, 2);
  if (y->extents[y_axis] != a->extents[row_axis]) return refuse(KOV_ERR_MATCH_EXTENTS, 1, 2);
  if (x->extents[x_axis] != a->extents[col_axis]) return refuse(KOV_ERR_MATCH_EXTENTS, 2, 3);
  if (!VRENK_i_verify_matching_arrays(y, a)) return refuse(KOV_ERR_MATCH_DTYPE, 1, 2);
  if (!VRENK_i_verify_matching_arrays(y, x)) return refuse(KOV_ERR_MATCH_DTYPE, 2, 3);
  if (conjugate && real_type(y->type)) return refuse(KOV_ERR_CONJG_INVAL);
  // The slicer walks y and x through A's instances: their other axes must
  // have the extents of A's instance axes.
  const int lo = row_axis < col_axis ? row_axis : col_axis;
  const int hi = row_axis < col_axis ? col_axis : row_axis;
  if (!instance_extents_match(a, y, y_axis, lo, hi)) return refuse(KOV_ERR_MATCH_EXTENTS, 1, 2);
  if (!instance_extents_match(a, x, x_axis, lo, hi)) return refuse(KOV_ERR_MATCH_EXTENTS, 2, 3);
  return {};
}

// The work after the checks; the code of the last instance run.
int multiply(VRENK_descriptor_p y, VRENK_descriptor_p a, VRENK_descriptor_p x, int y_axis,
             int row_axis, int col_axis, int x_axis, int conjugate) {
  int type = 0, rc = 0;
  VRENK_get_type(y, &type, &rc);
  VRENK_i_safety_check(y, 1);
  VRENK_i_safety_check(a, 2);
  VRENK_i_safety_check(x, 3);
  const int lo = row_axis < col_axis ? row_axis : col_axis;
  const int hi = row_axis < col_axis ? col_axis : row_axis;
  const int transposed = row_axis > col_axis;
  const ProductBlocks b = product_blocks(a, lo, hi, transposed != 0);

  AlignedVector ya, xa;
  KOV_CALL(ya.align(a, y, y_axis, lo, hi, b.rows));
  KOV_CALL(xa.align(a, x, x_axis, lo, hi, b.cols));
  AlignedVector::finish(ya, xa);
  {
    const int axes[2] = {lo, hi};
    kov::InstanceLoop loop(a, 2, axes);
    kov::Slice ys(ya.get()), as(a), xs(xa.get());
    while (loop.next()) {
      ys.load();
      as.load();
      xs.load();
      rc = VRENK_i_matvec_mult(type, ys.get(), as.get(), xs.get(), transposed, conjugate);
      ys.store();
    }
  }
  ya.send_back();
  return rc;
}

}  // namespace

extern "C" {

int VRENK_i_gen_matrix_vector_mult(KOV_array_t yh, KOV_array_t ah, KOV_array_t xh, KOV_array_t vh,
                                   int y_axis, int row_axis, int col_axis, int x_axis,
                                   int conjugate, int overwrite) {
  return product_entry(kScope, kLockLevel, yh, ah, xh, vh, overwrite != 0,
      [&](kov::Call &call, VRENK_descriptor_p y, VRENK_descriptor_p a,
          VRENK_descriptor_p x, VRENK_descriptor_p v) -> int {
        const Refusal r = check(y, a, x, v != nullptr, y_axis, row_axis, col_axis, x_axis, conjugate != 0);
        if (r.code) return refused(call, r.code, r.count, r.positions);
        return multiply(y, a, x, y_axis, row_axis, col_axis, x_axis, conjugate);
      });
}

// The six entries: (addend, conjugate, overwrite) as their names say.
int KOV_mat_vec_mult(KOV_array_t y, KOV_array_t a, KOV_array_t x, int y_axis, int row_axis,
                     int col_axis, int x_axis) {
  return VRENK_i_gen_matrix_vector_mult(y, a, x, nullptr, y_axis, row_axis, col_axis, x_axis, 0, 0);
}

int KOV_mat_vec_mult_noadd(KOV_array_t y, KOV_array_t a, KOV_array_t x, int y_axis, int row_axis,
                           int col_axis, int x_axis) {
  return VRENK_i_gen_matrix_vector_mult(y, a, x, nullptr, y_axis, row_axis, col_axis, x_axis, 0, 1);
}

int KOV_mat_vec_mult_addto(KOV_array_t y, KOV_array_t a, KOV_array_t x, KOV_array_t v, int y_axis,
                           int row_axis, int col_axis, int x_axis) {
  return VRENK_i_gen_matrix_vector_mult(y, a, x, v, y_axis, row_axis, col_axis, x_axis, 0, 0);
}

int KOV_mat_vec_mult_c1(KOV_array_t y, KOV_array_t a, KOV_array_t x, int y_axis, int row_axis,
                        int col_axis, int x_axis) {
  return VRENK_i_gen_matrix_vector_mult(y, a, x, nullptr, y_axis, row_axis, col_axis, x_axis, 1, 0);
}

int KOV_mat_vec_mult_c1_noadd(KOV_array_t y, KOV_array_t a, KOV_array_t x, int y_axis,
                              int row_axis, int col_axis, int x_axis) {
  return VRENK_i_gen_matrix_vector_mult(y, a, x, nullptr, y_axis, row_axis, col_axis, x_axis, 1, 1);
}

int KOV_mat_vec_mult_c1_addto(KOV_array_t y, KOV_array_t a, KOV_array_t x, KOV_array_t v,
                              int y_axis, int row_axis, int col_axis, int x_axis) {
  return VRENK_i_gen_matrix_vector_mult(y, a, x, v, y_axis, row_axis, col_axis, x_axis, 1, 0);
}

}  // extern "C"
