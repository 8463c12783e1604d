/* Inner products and 2-norms of distributed vectors: the typed kernels over
 * the PBLAS dot and norm routines, and the drivers behind the public
 * families. Internal to the library. */
#ifndef VRENK_INNER_PROD_H
#define VRENK_INNER_PROD_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* *result += a . b for two vectors (a conjugated when conjugate is set, on a
 * copy: a is never changed); a process outside a's BLACS grid leaves
 * *result as it was. Both vectors locked by the caller; returns 0. */
int VRENK_i_innerprod_float(float *result, VRENK_descriptor_p a, VRENK_descriptor_p b,
                            int conjugate);
int VRENK_i_innerprod_double(double *result, VRENK_descriptor_p a, VRENK_descriptor_p b,
                             int conjugate);
int VRENK_i_innerprod_complex(KOV_cmpx8 *result, VRENK_descriptor_p a, VRENK_descriptor_p b,
                              int conjugate);
int VRENK_i_innerprod_double_complex(KOV_cmpx16 *result, VRENK_descriptor_p a,
                                     VRENK_descriptor_p b, int conjugate);

/* *result := the Euclidean norm of the vector a (real type of a's
 * precision); a process outside a's BLACS grid leaves *result untouched.
 * Returns 0. */
int VRENK_i_gen2norm_float(float *result, VRENK_descriptor_p a);
int VRENK_i_gen2norm_double(double *result, VRENK_descriptor_p a);
int VRENK_i_gen2norm_complex(float *result, VRENK_descriptor_p a);
int VRENK_i_gen2norm_double_complex(double *result, VRENK_descriptor_p a);

/* The drivers of the global and per-axis inner products: addend (or d) is
 * null when the form has none; overwrite zeroes the result first. */
int VRENK_i_gbl_gen_inner_product(void *result, KOV_array_t a, KOV_array_t b, void *addend,
                                  int conjugate, int overwrite);
int VRENK_i_gen_inner_product(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d,
                              int a_axis, int b_axis, int conjugate, int overwrite);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_INNER_PROD_H */
