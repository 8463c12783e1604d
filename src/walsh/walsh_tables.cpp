// Factor tables of the Walsh kernels. A length is factored by trial
// divisors in the order 3, 8, 4, 2, 5, 7, 11, 13, 15, 17, ...: for a power
// of two 3 never divides, 8 is taken as often as it divides, then one 4 or
// one 2, and a 2 moves to the front, so a length 2^m runs ceil(m / 3)
// passes with at most one of radix 2 or 4. Other lengths get the factors
// the trial finds (6: 2, 3); the passes would run such a factor as radix 2,
// which is why only powers of two are set up.
#include "vrenk_walsh.h"

namespace {

constexpr int kTrial[8] = {3, 8, 4, 2, 5, 7, 11, 13};
// Factors a table holds after its two leading words.
constexpr int kMaxFactors = VRENK_WALSH_TABLE_WORDS - 2;

}  // namespace

extern "C" {

void wffti1_(const int *n, int *table) {
  int nl = *n, nf = 0, trial = 0;
  if (nl < 2) {  // nothing to factor: no passes
    table[0] = nl;
    table[1] = 0;
    return;
  }
  int *factor = table + 2;  // factor number f (1-based) at factor[f - 1]
  for (int j = 1;; ++j) {
    trial = j <= 8 ? kTrial[j - 1] : trial + 2;
    while (nl % trial == 0) {
      // A length with more prime factors than the table holds (none that
      // the setup admits) keeps the ones found so far.
      if (nf == kMaxFactors) break;
      factor[nf++] = trial;
      nl /= trial;
      if (trial == 2 && nf > 1) {
        for (int f = nf - 1; f > 0; --f) factor[f] = factor[f - 1];
        factor[0] = 2;
      }
      if (nl == 1) break;
    }
    if (nl == 1 || nf == kMaxFactors) break;
  }
  table[0] = *n;
  table[1] = nf;
}

void wffti_(const int *n, int *table) {
  if (*n != 1) wffti1_(n, table);
}

void pwfftfi_(const int *a, const int *b, int *table_a, int *table_b) {
  wffti_(a, table_a);
  wffti_(b, table_b);
}

}  // extern "C"
