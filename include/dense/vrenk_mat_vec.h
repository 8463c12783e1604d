/* The matrix-vector product y := y + op(A) x and the rank-one update
 * A := A + x op(y)^T on arrays of any rank: the drivers behind the public
 * entries and the typed kernels they run on each instance. Two named axes
 * of A form the matrix, the vectors lie along one named axis of arrays of
 * one rank less, and every other axis of A is an instance axis. Internal to
 * the library. */
#ifndef VRENK_MAT_VEC_H
#define VRENK_MAT_VEC_H

#include <kov/kov-c.h>
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* y := (v or y or 0) + op(A) x for every instance; v may be null (no
 * addend). conjugate: op(A) is the element-wise conjugate of A; overwrite:
 * y is zeroed first. Axes from 0. Translates, locks, checks, reports and
 * returns the code, under the scope "KOV_mat_vec_mult". */
int VRENK_i_gen_matrix_vector_mult(KOV_array_t y, KOV_array_t a, KOV_array_t x, KOV_array_t v,
                                   int y_axis, int row_axis, int col_axis, int x_axis,
                                   int conjugate, int overwrite);

/* A := (B or A or 0) + x op(y)^T for every instance; B may be null.
 * conjugate: op(y) is the conjugate of y. Under the scope
 * "KOV_outer_prod". */
int VRENK_i_gen_outer_product(KOV_array_t a, KOV_array_t x, KOV_array_t y, KOV_array_t b,
                              int row_axis, int col_axis, int x_axis, int y_axis, int conjugate,
                              int overwrite);

/* One instance, on the slices of one slice grid. y and x are 1 x M and
 * 1 x N; a holds the M x N matrix, or its N x M transpose when transposed
 * is 1. y := y + op(a) x, in the floating type named by type. Return 0, or
 * 12 for any other type. */
int VRENK_i_matvec_mult(int type, VRENK_descriptor_p y, VRENK_descriptor_p a, VRENK_descriptor_p x,
                        int transposed, int conjugate);

/* One instance: x is 1 x M, y is 1 x N, a is M x N (N x M when
 * transposed). a := a + x op(y)^T in a's own axis order, in the floating
 * type named by type. Return 0, or 12 for any other type. */
int VRENK_i_outerprod(int type, VRENK_descriptor_p a, VRENK_descriptor_p x, VRENK_descriptor_p y,
                      int transposed, int conjugate);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_MAT_VEC_H */
