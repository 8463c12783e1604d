// Intersecting two interval lists of one index space, and carrying a list
// from one array's section into the paired section of another array.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "vrenk_errors.h"
#include "vrenk_intervals.h"

namespace {

int32_t *ints(int n) {
  auto *p = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * (n > 0 ? n : 1)));
  if (!p) KOV_i_error_malloc();
  return p;
}

}  // namespace

extern "C" {

// Runs of c: the overlaps of a's and b's runs, with a's local positions.
int intervals_merge(intervals_p a, intervals_p b, intervals_p *out) {
  auto *c = static_cast<intervals_p>(std::calloc(1, sizeof(intervals_t)));
  if (!c) KOV_i_error_malloc();
  const int room = a->ni + b->ni;
  c->stride = a->stride;
  c->lstart = ints(room);
  c->lend = ints(room);
  c->lsstart = ints(room);
  c->lsend = ints(room);
  int k = 0, j = 0;
  while (k < a->ni && j < b->ni) {
    // Runs holding no element take part in no overlap.
    if (a->lend[k] <= a->lstart[k]) {
      ++k;
      continue;
    }
    if (b->lend[j] <= b->lstart[j]) {
      ++j;
      continue;
    }
    if (a->lend[k] < b->lstart[j]) {
      ++k;
    } else if (b->lend[j] < a->lstart[k]) {
      ++j;
    } else {
      const int s = std::max(a->lstart[k], b->lstart[j]), e = std::min(a->lend[k], b->lend[j]);
      if (s < e) {
        c->lstart[c->ni] = s;
        c->lend[c->ni] = e;
        c->lsstart[c->ni] = a->lsstart[k] + s - a->lstart[k];
        c->lsend[c->ni] = a->lsstart[k] + e - a->lstart[k];
        ++c->ni;
      }
      const bool b_done = b->lend[j] == e, a_done = a->lend[k] == e;
      if (b_done) ++j;
      if (a_done) ++k;
    }
  }
  *out = c;
  return 1;
}

// The list holds runs of the "from" section (lb_a, ub_a, st_a) in
// increasing order; element number n of that section (counted from the
// other end when rv is 1) becomes element number n of the "to" section
// (lb_b, ub_b, st_b, either sign), and the list is rewritten in the "to"
// array's global indices as increasing runs of stride |st_b|. Local bounds
// follow the global ones; only the global bounds are read afterwards.
int intervals_convert(int lb_a, int ub_a, int st_a, int lb_b, int ub_b, int st_b, intervals_p list,
                      int rv) {
  (void)ub_b;
  const long count = st_a > 0 ? (static_cast<long>(ub_a) - lb_a + st_a - 1) / st_a
                              : (static_cast<long>(lb_a) - ub_a - st_a - 1) / (-st_a);
  auto number = [&](long x) {
    const long n = (x - lb_a) / st_a;
    return rv ? count - 1 - n : n;
  };
  const int step = list->stride > 0 ? list->stride : -list->stride;
  int kept = 0;
  // Whether the map runs downwards: element numbers against the "from"
  // index, then the "to" index against element numbers.
  const bool falling = ((st_a > 0) != (rv == 0)) != (st_b < 0);
  for (int r = 0; r < list->ni; ++r) {
    const long s = list->lstart[r], e = list->lend[r];
    if (e <= s) continue;
    const long last = s + ((e - s - 1) / step) * step;
    const long y1 = lb_b + number(s) * st_b, y2 = lb_b + number(last) * st_b;
    const long lo = std::min(y1, y2), hi = std::max(y1, y2) + 1;
    list->lsstart[kept] = list->lsstart[r] + static_cast<int>(lo - s);
    list->lsend[kept] = list->lsstart[kept] + static_cast<int>(hi - lo);
    list->lstart[kept] = static_cast<int>(lo);
    list->lend[kept] = static_cast<int>(hi);
    ++kept;
  }
  list->ni = kept;
  list->stride = st_b > 0 ? st_b : -st_b;
  if (falling && kept > 1) {
    std::reverse(list->lstart, list->lstart + kept);
    std::reverse(list->lend, list->lend + kept);
    std::reverse(list->lsstart, list->lsstart + kept);
    std::reverse(list->lsend, list->lsend + kept);
  }
  return 1;
}

}  // extern "C"
