// Fortran-callable twins of the outer product. Array arguments are the
// addresses of the caller's handle variables; axes count from 1.
#include <kov/kov-c.h>

extern "C" {

// The two axes of a come first here, then those of x and y, unlike the matrix-vector twins, where
// the y axis leads. Values 1, 2, 1, 1 become 0, 1, 0, 0.
KOV_API void kov_outer_prod_(KOV_array_t *a, KOV_array_t *x, KOV_array_t *y, int *row_axis,
                             int *col_axis, int *x_axis, int *y_axis, int *ier) {
  *ier = KOV_outer_prod(a, x, y, *row_axis - 1, *col_axis - 1, *x_axis - 1, *y_axis - 1);
}

// Same arguments as the plain form; a caller switches between them by name alone.
KOV_API void kov_outer_prod_noadd_(KOV_array_t *a, KOV_array_t *x, KOV_array_t *y, int *row_axis,
                                   int *col_axis, int *x_axis, int *y_axis, int *ier) {
  *ier = KOV_outer_prod_noadd(a, x, y, *row_axis - 1, *col_axis - 1, *x_axis - 1, *y_axis - 1);
}

// The added array b sits between y and the axes, and no axes are passed for it.
KOV_API void kov_outer_prod_addto_(KOV_array_t *a, KOV_array_t *x, KOV_array_t *y, KOV_array_t *b,
                                   int *row_axis, int *col_axis, int *x_axis, int *y_axis,
                                   int *ier) {
  *ier = KOV_outer_prod_addto(a, x, y, b, *row_axis - 1, *col_axis - 1, *x_axis - 1, *y_axis - 1);
}

// The c2 in the name must match the entry's, since the identical signatures would let a mismatch
// compile.
KOV_API void kov_outer_prod_c2_(KOV_array_t *a, KOV_array_t *x, KOV_array_t *y, int *row_axis,
                                int *col_axis, int *x_axis, int *y_axis, int *ier) {
  *ier = KOV_outer_prod_c2(a, x, y, *row_axis - 1, *col_axis - 1, *x_axis - 1, *y_axis - 1);
}

// The entry's return value is stored in ier as it is, with no translation of codes.
KOV_API void kov_outer_prod_c2_noadd_(KOV_array_t *a, KOV_array_t *x, KOV_array_t *y, int *row_axis,
                                      int *col_axis, int *x_axis, int *y_axis, int *ier) {
  *ier = KOV_outer_prod_c2_noadd(a, x, y, *row_axis - 1, *col_axis - 1, *x_axis - 1, *y_axis - 1);
}

// Each axis address is read before the entry runs, so all four must be valid even when the entry
// would reject the arrays.
KOV_API void kov_outer_prod_c2_addto_(KOV_array_t *a, KOV_array_t *x, KOV_array_t *y,
                                      KOV_array_t *b, int *row_axis, int *col_axis, int *x_axis,
                                      int *y_axis, int *ier) {
  *ier = KOV_outer_prod_c2_addto(a, x, y, b, *row_axis - 1, *col_axis - 1, *x_axis - 1, *y_axis - 1);
}

}  // extern "C"
