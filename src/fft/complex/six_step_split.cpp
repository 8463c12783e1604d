// The split N = e f of the six-step transform over P processes: start from
// e = P, f = N / P and move the factors 2, 3 and 5, in that order, from f
// to e while f is divisible by the factor, f stays a multiple of 4P, e a
// multiple of P, and e < f. The multiple-of-4P and multiple-of-P
// conditions do not depend on the factor: when one fails the whole search
// ends. The result keeps e and f near the square root of N, both multiples
// of P, so that both transform stages and the transposes between them move
// blocks of whole elements and of similar size.
#include "vrenk_cfft_setups.hpp"

extern "C" int kov_i_get_opt_part_(int *f, int *e, const int *p) {
  const long long four_p = 4LL * *p;
  for (int factor : {2, 3, 5}) {
    while (*f % factor == 0) {
      if (*f % four_p != 0 || *e % *p != 0) return 1;
      if (*e >= *f) break;
      *f /= factor;
      *e *= factor;
    }
  }
  return 1;
}
