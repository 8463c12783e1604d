/* One-process radix sorts of zero-based key vectors, and the in-place key
 * conversions that make a key's unsigned order its order as a number.
 *
 *   kov_radix_sort_<type>(n, keys)  sort keys 0..n-1 ascending: convert,
 *       sort as unsigned, convert back; every bit pattern (NaNs with their
 *       payloads) survives. Floats order as their bit patterns do: a NaN
 *       with the sign bit first, then -inf .. -0.0, +0.0 .. +inf, a NaN
 *       without the sign bit last. The 4-byte members answer -1 when their
 *       work vector cannot be allocated (keys untouched), else 0; the uint8
 *       member answers 1, the other 8-byte ones 0.
 *   bsort16_int4_, bsort16_int8_  least-significant-digit sorts with 16-bit
 *       digits of unsigned keys; work holds n keys and ends ordered by the
 *       lowest digit.
 *   mrsort_uint8  one most-significant pass on the top 16 bits, each bucket
 *       then finished; answers 1.
 *   <from>_to_<to>_(&n, keys)  the conversions, each undone by its partner.
 */
#ifndef VRENK_RADIX_SORT_H
#define VRENK_RADIX_SORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

int kov_radix_sort_int4(int n, int32_t *keys);
int kov_radix_sort_uint4(int n, uint32_t *keys);
int kov_radix_sort_real4(int n, float *keys);
int kov_radix_sort_int8(int n, int64_t *keys);
int kov_radix_sort_uint8(int n, uint64_t *keys);
int kov_radix_sort_real8(int n, double *keys);

void bsort16_int4_(const int *n, uint32_t *keys, uint32_t *work);
void bsort16_int8_(const int *n, uint64_t *keys, uint64_t *work);
int mrsort_uint8(int n, uint64_t *keys);

void int4_to_uint4_(const int *n, int32_t *keys);
void uint4_to_int4_(const int *n, uint32_t *keys);
void int8_to_uint8_(const int *n, int64_t *keys);
void uint8_to_int8_(const int *n, uint64_t *keys);
void real4_to_uint4_(const int *n, float *keys);
void uint4_to_real4_(const int *n, uint32_t *keys);
void real8_to_uint8_(const int *n, double *keys);
void uint8_to_real8_(const int *n, uint64_t *keys);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_RADIX_SORT_H */
