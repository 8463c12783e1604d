/* The linear congruential generator: x' = (a x + c) mod 2^m, its parameters
 * per thread cookie, the leap-ahead over power tables, and the typed fills
 * that walk one process's elements with per-axis affine step maps.
 *
 * Element k of an array (linear index in the array's storage order) takes
 * the state at position 1 + c2 k of the stream started by the fill, c2 = 2
 * for the complex types (real part at 1 + 2k, imaginary at 2 + 2k), else
 * 1; its value depends on nothing else. */
#ifndef VRENK_RAND_LCG_H
#define VRENK_RAND_LCG_H

#include <stdint.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes sure the calling thread's record exists (defaults, tables built). */
void rand_lcg_init(void);
/* Frees every record (the cleanup stack runs it at shut-down). */
void rand_lcg_finalize(void);

/* The calling thread's parameters: with store set, takes *a, *c, *m (and
 * rebuilds the tables when (a, c) changed); otherwise hands out a, c, m,
 * the mask 2^m - 1, both 64-entry tables and the pair they were built for.
 * Returns 0. */
int VRENK_i_rand_lcg_load_parameters(uint64_t *a, uint64_t *c, int *m, uint64_t *mask, uint64_t *t1,
                                     uint64_t *t2, uint64_t *table_a, uint64_t *table_c, int store);
/* t1[i] = a^(2^i), t2[i] = a + a^2 + ... + a^(2^i) (zeros when c = 0). */
void VRENK_i_build_lag_table(uint64_t a, uint64_t c, uint64_t *t1, uint64_t *t2);
/* The map of n steps: x_{j+n} = *mul x_j + *add (mod 2^64). */
void VRENK_i_leap_ahead(uint64_t n, uint64_t *mul, uint64_t *add, uint64_t a, uint64_t c, const uint64_t *t1,
                        const uint64_t *t2);
/* Fills the local elements of d from seed (restart) or from the stored
 * state: 0, or 12 for a type outside the six. */
int VRENK_i_rand_lcg_mgr(VRENK_descriptor_p d, int64_t seed, int restart);

/* The fills: the slice of axes outer .. inner (stepping by direction) from
 * state x at data; per axis the local extent, local stride (elements),
 * block size, within-block map and block-jump map. */
#define KOV_LCG_FILL_ARGS                                                                                   \
  int outer, int inner, int direction, uint64_t x, void *data, const int *extents, const int64_t *strides, \
      const int *blocks, const uint64_t *within_mul, const uint64_t *within_add, const uint64_t *jump_mul,  \
      const uint64_t *jump_add, int m
void VRENK_i_lcg_fill_slice_int(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_long_int(KOV_LCG_FILL_ARGS, uint64_t mask);
void VRENK_i_lcg_fill_slice_float(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_double(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_complex(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_double_complex(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_int_nv3(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_long_int_nv3(KOV_LCG_FILL_ARGS, uint64_t mask);
void VRENK_i_lcg_fill_slice_float_nv3(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_double_nv3(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_complex_nv3(KOV_LCG_FILL_ARGS);
void VRENK_i_lcg_fill_slice_double_complex_nv3(KOV_LCG_FILL_ARGS);

#ifdef __cplusplus
}

namespace kov::lcg {

// The parameters a fill works with.
struct Params {
  uint64_t a, c, mask;
  int m;
  uint64_t t1[64], t2[64];
  void leap(uint64_t n, uint64_t *mul, uint64_t *add) const { VRENK_i_leap_ahead(n, mul, add, a, c, t1, t2); }
};
Params thread_params();

// What a fill of d computes before it stores anything: the state of the
// first local element and the per-axis maps, all positions and distances
// in 64-bit arithmetic.
struct Plan {
  int outer = 0, inner = 0, direction = 0;
  int extents[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK];
  int64_t strides[VRENK_MAX_RANK];
  uint64_t within_mul[VRENK_MAX_RANK], within_add[VRENK_MAX_RANK];
  uint64_t jump_mul[VRENK_MAX_RANK], jump_add[VRENK_MAX_RANK];
  uint64_t first = 0;      // state of the first local element
  int64_t first_index = 0;  // its global linear index
};
// Plans the fill of d (rank at least 1) from start state x0.
Plan plan_fill(VRENK_descriptor_p d, uint64_t x0, const Params &p);

}  // namespace kov::lcg
#endif

#endif /* VRENK_RAND_LCG_H */
