// Default shapes of process grids: extents chosen for the axes a request
// leaves free, and the near-square factorisation of two free axes.
#include <cmath>
#include <vector>

#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"

namespace {

// Factoring never tries a prime above 199.
constexpr int kPrimes[] = {2,   3,   5,   7,   11,  13,  17,  19,  23,  29,  31,  37,
                           41,  43,  47,  53,  59,  61,  67,  71,  73,  79,  83,  89,
                           97,  101, 103, 107, 109, 113, 127, 131, 137, 139, 149, 151,
                           157, 163, 167, 173, 179, 181, 191, 193, 197, 199, 0};

}  // namespace

// Largest product of a sub-multiset of factors[0 .. index] (ascending) times
// product that stays at or below limit, explored from the last factor
// downwards. Equal factors are chosen in one order only, so each divisor is
// visited once.
void find_best_sqgrid(long limit, long product, long *best, const long *factors, int count,
                      int index) {
  if (product > *best) *best = product;
  for (int i = index; i >= 0; --i) {
    if (i < index && i + 1 < count && factors[i] == factors[i + 1]) continue;
    if (product * factors[i] <= limit)
      find_best_sqgrid(limit, product * factors[i], best, factors, count, i - 1);
  }
}

extern "C" {

void VRENK_i_int2square(int p, int *a, int *b) {
  int s = static_cast<int>(std::sqrt(static_cast<double>(p)));
  if (static_cast<long>(s) * s == p) {
    *a = *b = s;
    return;
  }
  std::vector<long> factors;
  long x = p, f = 1, g = 1;
  for (const int *q = kPrimes; *q && x >= static_cast<long>(*q) * *q;) {
    if (x % *q == 0) {
      factors.push_back(*q);
      x /= *q;
      (f < g ? f : g) *= *q;
    } else {
      ++q;
    }
  }
  if (x > 1) {
    factors.push_back(x);  // a cofactor left over counts as one more prime
    (g < f ? g : f) *= x;
  }
  long best = f < g ? f : g;
  find_best_sqgrid(s, 1, &best, factors.data(), static_cast<int>(factors.size()),
                   static_cast<int>(factors.size()) - 1);
  long other = p / best;
  *a = static_cast<int>(other > best ? other : best);
  *b = static_cast<int>(other > best ? best : other);
}

void VRENK_i_calc_procgrid_extents(int rank, int major, int nprocs, const int *hint,
                                   int *extents) {
  std::vector<bool> fixed(rank, false);
  long c = 1;
  int nfree = rank;
  for (int i = 0; i < rank; ++i) {
    extents[i] = 1;
    if (hint && hint[i] > 0) {
      extents[i] = hint[i];
      fixed[i] = true;
      --nfree;
      c *= hint[i];
    }
  }
  if (c > nprocs) KOV_i_error_internal("proc_grid_utils", 120);
  if (c == nprocs || nfree == 0) return;
  if (rank == 2 && nfree == 2) {
    int a, b;
    VRENK_i_int2square(nprocs, &a, &b);
    if (major == VRENK_MAJOR_ROW) {
      extents[0] = b;
      extents[1] = a;
    } else {
      extents[0] = a;
      extents[1] = b;
    }
    return;
  }
  const bool column = major == VRENK_MAJOR_COLUMN;
  int axis = column ? 0 : rank - 1;
  for (int failures = 0; c != nprocs && failures < nfree;) {
    if (!fixed[axis]) {
      long grown = c / extents[axis] * (extents[axis] + 1);
      if (grown <= nprocs) {
        ++extents[axis];
        c = grown;
        failures = 0;
      } else {
        ++failures;
      }
    }
    axis = column ? (axis + 1) % rank : (axis + rank - 1) % rank;
  }
}

}  // extern "C"
