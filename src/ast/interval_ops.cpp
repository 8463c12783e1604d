// Small operations on interval lists and sections: sizes, reversal,
// copies, dumps, and the normalisation of two sections to increasing form.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vrenk_errors.h"
#include "vrenk_intervals.h"

namespace {

// The caller owns the block. An empty list gives null, which free accepts later.
int32_t *copy_of(const int32_t *p, int n) {
  if (n <= 0) return nullptr;
  auto *q = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * n));
  if (!q) KOV_i_error_malloc();
  std::memcpy(q, p, sizeof(int32_t) * n);
  return q;
}

// Asks for at least one element, since malloc(0) may return null and would look like a failure.
int *ints(int n) {
  auto *p = static_cast<int *>(std::malloc(sizeof(int) * (n > 0 ? n : 1)));
  if (!p) KOV_i_error_malloc();
  return p;
}

}  // namespace

extern "C" {

// A run that holds no element (an empty stride-1 run, whose end may even
// lie below its start) counts as none.
int interval_size(intervals_p list) {
  if (!list || list->ni <= 0 || list->stride == 0) return 0;
  long n = 0;
  for (int r = 0; r < list->ni; ++r) {
    // Ends are exclusive, so this rounds (end - start) / stride up: start 2, end 9, stride 3 gives
    // (3 + 9 - 2 - 1) / 3 = 3, for 2, 5 and 8.
    const long k = (list->stride + list->lend[r] - list->lstart[r] - 1) / list->stride;
    if (k > 0) n += k;
  }
  return static_cast<int>(n);
}

// Names the same elements in the opposite order, upper bounds exclusive; st must not be 0. The
// section 10 to 1 by -3 holds 10, 7, 4: n = (10 - 1 + 3 - 1) / 3 = 3, giving lower 4, upper 13,
// stride 3. With n = 0 both bounds become lb - st, still empty.
int interval_reverse(int lb, int ub, int st, int *rlb, int *rub, int *rst) {
  const int n = st < 0 ? (lb - ub - st - 1) / (-st) : (ub - lb + st - 1) / st;
  *rlb = lb + (n - 1) * st;
  *rub = lb - st;
  *rst = -st;
  return 1;
}

// Duplicates the run arrays too, so either list can be changed or freed without touching the
// other.
int intv_copy(intervals_p a, intervals_p *b) {
  auto *c = static_cast<intervals_p>(std::calloc(1, sizeof(intervals_t)));
  if (!c) KOV_i_error_malloc();
  c->ni = a->ni;
  c->stride = a->stride;
  c->lstart = copy_of(a->lstart, a->ni);
  c->lend = copy_of(a->lend, a->ni);
  c->lsstart = copy_of(a->lsstart, a->ni);
  c->lsend = copy_of(a->lsend, a->ni);
  *b = c;
  return 0;
}

int intv_get_num(intervals_p list) { return list->ni; }

int dump_interval(intervals_p list) {
  if (list->ni == 0) {
    std::fprintf(stderr, "empty interval\n");
  } else {
    std::fprintf(stderr, "  ni     = %d\n", list->ni);
    std::fprintf(stderr, "  stride = %d\n", list->stride);
    std::fprintf(stderr, "  lstart    lend  \n");
    for (int r = 0; r < list->ni; ++r) std::fprintf(stderr, "   %d       %d  \n", list->lstart[r], list->lend[r]);
    std::fprintf(stderr, "  lsstart    lsend \n");
    for (int r = 0; r < list->ni; ++r)
      std::fprintf(stderr, "   %d        %d   \n", list->lsstart[r], list->lsend[r]);
  }
  std::fflush(stderr);
  return 1;
}

int debug_interval(intervals_p list) {
  if (std::getenv("DEBUG_IV")) dump_interval(list);
  return 1;
}

// Steps must be nonzero. rv is 1 on axes that were turned around, so the walk can restore the
// caller's order. The caller releases the eight arrays with ast_free_increasing_intervals.
int ast_get_increasing_intervals(int rank, const int *lb_a0, const int *ub_a0, const int *st_a0,
                                 const int *lb_b0, const int *ub_b0, const int *st_b0, int **lb_a,
                                 int **ub_a, int **st_a, int **rv_a, int **lb_b, int **ub_b,
                                 int **st_b, int **rv_b) {
  int **out[] = {lb_a, ub_a, st_a, rv_a, lb_b, ub_b, st_b, rv_b};
  for (int **p : out) *p = ints(rank);
  auto normalise = [rank](const int *lb, const int *ub, const int *st, int *l, int *u, int *s, int *rv) {
    for (int i = 0; i < rank; ++i) {
      if (st[i] > 0) {
        l[i] = lb[i];
        u[i] = ub[i];
        s[i] = st[i];
        rv[i] = 0;
      } else {
        interval_reverse(lb[i], ub[i], st[i], &l[i], &u[i], &s[i]);
        rv[i] = 1;
      }
    }
  };
  normalise(lb_a0, ub_a0, st_a0, *lb_a, *ub_a, *st_a, *rv_a);
  normalise(lb_b0, ub_b0, st_b0, *lb_b, *ub_b, *st_b, *rv_b);
  return 0;
}

// Clearing the pointers makes a repeated call harmless, since free ignores null.
int ast_free_increasing_intervals(int **lb_a, int **ub_a, int **st_a, int **rv_a, int **lb_b,
                                  int **ub_b, int **st_b, int **rv_b) {
  int **all[] = {lb_a, ub_a, st_a, rv_a, lb_b, ub_b, st_b, rv_b};
  for (int **p : all) {
    std::free(*p);
    *p = nullptr;
  }
  return 0;
}

}  // extern "C"
