// The in-place key conversions of the radix sorts, each over keys 0..n-1
// (n by address) and undone by its partner.
#include "radix_keys.hpp"
#include "vrenk_radix_sort.h"

using namespace kov::sort;

extern "C" {

void int4_to_uint4_(const int *n, int32_t *keys) {
  convert(n, keys, signed_to_ordered<uint32_t>);
}
void uint4_to_int4_(const int *n, uint32_t *keys) {
  convert(n, keys, signed_to_ordered<uint32_t>);
}
void int8_to_uint8_(const int *n, int64_t *keys) {
  convert(n, keys, signed_to_ordered<uint64_t>);
}
void uint8_to_int8_(const int *n, uint64_t *keys) {
  convert(n, keys, signed_to_ordered<uint64_t>);
}
void real4_to_uint4_(const int *n, float *keys) {
  convert(n, keys, real_to_ordered<uint32_t>);
}
void uint4_to_real4_(const int *n, uint32_t *keys) {
  convert(n, keys, ordered_to_real<uint32_t>);
}
void real8_to_uint8_(const int *n, double *keys) {
  convert(n, keys, real_to_ordered<uint64_t>);
}
void uint8_to_real8_(const int *n, uint64_t *keys) {
  convert(n, keys, ordered_to_real<uint64_t>);
}

}  // extern "C"
