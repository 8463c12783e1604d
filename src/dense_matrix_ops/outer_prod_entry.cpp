// The outer product entries and their driver: for every instance of A,
// A := A + x op(y)^T, with x's axis x_axis along A's rows and y's axis
// y_axis along A's columns, x's and y's other axes matching A's instance
// axes in order.
//
// The road is the matrix-vector product's with the roles changed: A is the
// result, set to B (the _addto forms) or to zero (the _noadd forms) before
// the scope opens and before any check, and sliced in place; x and y are
// both brought onto A's grid in A's axis order and never written back.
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

constexpr const char *kScope = "KOV_outer_prod";

// The checks in their order; positions of the C entry, the axis numbers one
// further in the _addto forms.
Refusal check(VRENK_descriptor_p a, VRENK_descriptor_p x, VRENK_descriptor_p y, bool addto,
              int row_axis, int col_axis, int x_axis, int y_axis, bool conjugate) {
  const int s = addto ? 1 : 0;
  const int ra = a->rank;
  if (row_axis == col_axis || row_axis < 0 || col_axis < 0 || row_axis >= ra || col_axis >= ra)
    return refuse(KOV_ERR_ARG_AXISNUM, 4 + s, 5 + s);
  if (x_axis < 0 || x_axis >= x->rank) return refuse(KOV_ERR_ARG_AXISNUM, 6 + s);
  if (y_axis < 0 || y_axis >= y->rank) return refuse(KOV_ERR_ARG_AXISNUM, 7 + s);
  if (ra < 2) return refuse(KOV_ERR_ARG_RANK, 1);
  if (x->rank != ra - 1) return refuse(KOV_ERR_MATCH_RANK, 1, 2);
  if (y->rank != ra - 1) return refuse(KOV_ERR_MATCH_RANK, 1, 3);
  if (a->extents[row_axis] != x->extents[x_axis]) return refuse(KOV_ERR_MATCH_EXTENTS, 1, 2);
  if (y->extents[y_axis] != a->extents[col_axis]) return refuse(KOV_ERR_MATCH_EXTENTS, 1, 3);
  if (!VRENK_i_verify_matching_arrays(a, x)) return refuse(KOV_ERR_MATCH_DTYPE, 1, 2);
  if (!VRENK_i_verify_matching_arrays(a, y)) return refuse(KOV_ERR_MATCH_DTYPE, 1, 3);
  if (conjugate && real_type(a->type)) return refuse(KOV_ERR_CONJG_INVAL);
  // The slicer walks x and y through A's instances.
  const int lo = row_axis < col_axis ? row_axis : col_axis;
  const int hi = row_axis < col_axis ? col_axis : row_axis;
  if (!instance_extents_match(a, x, x_axis, lo, hi)) return refuse(KOV_ERR_MATCH_EXTENTS, 1, 2);
  if (!instance_extents_match(a, y, y_axis, lo, hi)) return refuse(KOV_ERR_MATCH_EXTENTS, 1, 3);
  return {};
}

int update(VRENK_descriptor_p a, VRENK_descriptor_p x, VRENK_descriptor_p y, int row_axis,
           int col_axis, int x_axis, int y_axis, int conjugate) {
  int type = 0, rc = 0;
  VRENK_get_type(a, &type, &rc);
  VRENK_i_safety_check(a, 1);
  VRENK_i_safety_check(x, 2);
  VRENK_i_safety_check(y, 3);
  const int lo = row_axis < col_axis ? row_axis : col_axis;
  const int hi = row_axis < col_axis ? col_axis : row_axis;
  const int transposed = row_axis > col_axis;
  const ProductBlocks b = product_blocks(a, lo, hi, transposed != 0);

  AlignedVector ya, xa;
  KOV_CALL(ya.align(a, y, y_axis, lo, hi, b.cols));
  KOV_CALL(xa.align(a, x, x_axis, lo, hi, b.rows));
  AlignedVector::finish(ya, xa);
  const int axes[2] = {lo, hi};
  kov::InstanceLoop loop(a, 2, axes);
  kov::Slice as(a), xs(xa.get()), ys(ya.get());
  while (loop.next()) {
    as.load();
    xs.load();
    ys.load();
    rc = VRENK_i_outerprod(type, as.get(), xs.get(), ys.get(), transposed, conjugate);
    as.store();
  }
  return rc;
}

}  // namespace

extern "C" {

int VRENK_i_gen_outer_product(KOV_array_t ah, KOV_array_t xh, KOV_array_t yh, KOV_array_t bh,
                              int row_axis, int col_axis, int x_axis, int y_axis, int conjugate,
                              int overwrite) {
  return product_entry(kScope, kLockLevel, ah, xh, yh, bh, overwrite != 0,
      [&](kov::Call &call, VRENK_descriptor_p a, VRENK_descriptor_p x,
          VRENK_descriptor_p y, VRENK_descriptor_p b) -> int {
        const Refusal r = check(a, x, y, b != nullptr, row_axis, col_axis, x_axis, y_axis, conjugate != 0);
        if (r.code) return refused(call, r.code, r.count, r.positions);
        return update(a, x, y, row_axis, col_axis, x_axis, y_axis, conjugate);
      });
}

int KOV_outer_prod(KOV_array_t a, KOV_array_t x, KOV_array_t y, int row_axis, int col_axis,
                   int x_axis, int y_axis) {
  return VRENK_i_gen_outer_product(a, x, y, nullptr, row_axis, col_axis, x_axis, y_axis, 0, 0);
}

int KOV_outer_prod_noadd(KOV_array_t a, KOV_array_t x, KOV_array_t y, int row_axis, int col_axis,
                         int x_axis, int y_axis) {
  return VRENK_i_gen_outer_product(a, x, y, nullptr, row_axis, col_axis, x_axis, y_axis, 0, 1);
}

int KOV_outer_prod_addto(KOV_array_t a, KOV_array_t x, KOV_array_t y, KOV_array_t b, int row_axis,
                         int col_axis, int x_axis, int y_axis) {
  return VRENK_i_gen_outer_product(a, x, y, b, row_axis, col_axis, x_axis, y_axis, 0, 0);
}

int KOV_outer_prod_c2(KOV_array_t a, KOV_array_t x, KOV_array_t y, int row_axis, int col_axis,
                      int x_axis, int y_axis) {
  return VRENK_i_gen_outer_product(a, x, y, nullptr, row_axis, col_axis, x_axis, y_axis, 1, 0);
}

int KOV_outer_prod_c2_noadd(KOV_array_t a, KOV_array_t x, KOV_array_t y, int row_axis,
                            int col_axis, int x_axis, int y_axis) {
  return VRENK_i_gen_outer_product(a, x, y, nullptr, row_axis, col_axis, x_axis, y_axis, 1, 1);
}

int KOV_outer_prod_c2_addto(KOV_array_t a, KOV_array_t x, KOV_array_t y, KOV_array_t b,
                            int row_axis, int col_axis, int x_axis, int y_axis) {
  return VRENK_i_gen_outer_product(a, x, y, b, row_axis, col_axis, x_axis, y_axis, 1, 0);
}

}  // extern "C"
