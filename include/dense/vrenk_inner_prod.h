/* Inner products and 2-norms of distributed vectors: the drivers behind the
 * public families. Internal to the library. */
#ifndef VRENK_INNER_PROD_H
#define VRENK_INNER_PROD_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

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
