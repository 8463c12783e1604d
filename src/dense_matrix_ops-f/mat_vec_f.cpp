// Fortran-callable twins of the matrix-vector product. Array arguments are
// the addresses of the caller's handle variables; axes count from 1.
#include <kov/kov-c.h>

extern "C" {

// The four axes share one type, so a swapped pair still compiles; keep the order y, row, column,
// x. Values 1, 1, 2, 1 reach the entry as 0, 0, 1, 0.
KOV_API void kov_mat_vec_mult_(KOV_array_t *y, KOV_array_t *a, KOV_array_t *x, int *y_axis,
                               int *row_axis, int *col_axis, int *x_axis, int *ier) {
  *ier = KOV_mat_vec_mult(y, a, x, *y_axis - 1, *row_axis - 1, *col_axis - 1, *x_axis - 1);
}

// The argument list equals the plain form's, so only the entry's name selects the noadd behaviour.
KOV_API void kov_mat_vec_mult_noadd_(KOV_array_t *y, KOV_array_t *a, KOV_array_t *x, int *y_axis,
                                     int *row_axis, int *col_axis, int *x_axis, int *ier) {
  *ier = KOV_mat_vec_mult_noadd(y, a, x, *y_axis - 1, *row_axis - 1, *col_axis - 1, *x_axis - 1);
}

// The extra array v follows x and precedes the axes; it has no axis argument of its own.
KOV_API void kov_mat_vec_mult_addto_(KOV_array_t *y, KOV_array_t *a, KOV_array_t *x, KOV_array_t *v,
                                     int *y_axis, int *row_axis, int *col_axis, int *x_axis,
                                     int *ier) {
  *ier = KOV_mat_vec_mult_addto(y, a, x, v, *y_axis - 1, *row_axis - 1, *col_axis - 1, *x_axis - 1);
}

// The twin touches no elements: whatever sets c1 apart happens inside the entry.
KOV_API void kov_mat_vec_mult_c1_(KOV_array_t *y, KOV_array_t *a, KOV_array_t *x, int *y_axis,
                                  int *row_axis, int *col_axis, int *x_axis, int *ier) {
  *ier = KOV_mat_vec_mult_c1(y, a, x, *y_axis - 1, *row_axis - 1, *col_axis - 1, *x_axis - 1);
}

// ier is only written, after the entry returns, so the caller need not set it beforehand.
KOV_API void kov_mat_vec_mult_c1_noadd_(KOV_array_t *y, KOV_array_t *a, KOV_array_t *x, int *y_axis,
                                        int *row_axis, int *col_axis, int *x_axis, int *ier) {
  *ier = KOV_mat_vec_mult_c1_noadd(y, a, x, *y_axis - 1, *row_axis - 1, *col_axis - 1, *x_axis - 1);
}

// The handle addresses pass through unchanged, while the axes go on as lowered copies.
KOV_API void kov_mat_vec_mult_c1_addto_(KOV_array_t *y, KOV_array_t *a, KOV_array_t *x,
                                        KOV_array_t *v, int *y_axis, int *row_axis, int *col_axis,
                                        int *x_axis, int *ier) {
  *ier = KOV_mat_vec_mult_c1_addto(y, a, x, v, *y_axis - 1, *row_axis - 1, *col_axis - 1, *x_axis - 1);
}

}  // extern "C"
