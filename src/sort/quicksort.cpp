// The quicksort family: one kernel over the key type, the width of its
// positions and whether a companion vector moves with the keys.
//
// Pivots come from a generator restarted at every call, f = (211 f + 1663)
// mod 7875, as the position lo + floor((hi - lo + 1) f / 7875) of the
// range, so a given input always sorts the same way, companion included.
// The partition moves a hole: the pivot key is lifted out, then the two
// scans fill the hole from the other end until they meet. Both scans stop
// at keys equal to the pivot; the upward scan is bounded by n and the
// downward one by 1, so neither leaves keys 1..n even when NaN keys make
// every comparison false. Ranges of at most 7 keys are finished by straight
// insertion, whose downward scan is bounded by position 1 only: keys left
// of a range never exceed the range's keys.
//
// The larger part of a partition is pushed and the smaller one continued,
// so the depth d of pending ranges needs a range of at least 8 * 2^d keys:
// no int32 count takes more than 28 ranges. Past 25 ranges (50 entries) a
// push is reported, as a warning of the member's own site, and the sort
// goes on in the rest of its local stack, which holds 64 ranges.
#include <cstdint>
#include <cstdio>

#include "vrenk_errors.h"
#include "vrenk_local_sort.h"

namespace {

constexpr int kReportedDepth = 50;  // stack entries before a push is reported
constexpr int kStackEntries = 128;  // what the kernel holds (64 ranges)
constexpr int kInsertionSpan = 7;   // hi - lo below this: straight insertion

// Where a push past the reported depth is reported: an internal warning at
// a member's site, or (no file) the unsigned member's line on stdout.
struct Site {
  const char *file;
  int line;
};

// The sites of the members' reports.
constexpr Site kSiteI{"vrenk_quicksort", 90};
constexpr Site kSiteS{"vrenk_quicksort", 155};
constexpr Site kSiteD{"vrenk_quicksort", 220};
constexpr Site kSiteI8{"quicksort_i8", 89};
constexpr Site kSiteUI8{nullptr, 0};
constexpr Site kSiteRankI{"vrenk_quicksort", 297};
constexpr Site kSiteRankS{"vrenk_quicksort", 374};
constexpr Site kSiteRankD{"vrenk_quicksort", 451};
constexpr Site kSiteRankI8{"quicksort_i8", 166};

void report(Site s) {
  if (s.file)
    KOV_i_warning_internal(s.file, s.line);
  else
    std::fputs("stack too small!!!\n", stdout);
}

// No companion: moves of companion entries vanish.
struct NoCompanion {
  template <class I>
  int get(I) const {
    return 0;
  }
  template <class I>
  void set(I, int) const {}
};

struct Companion {
  int32_t *c;
  template <class I>
  int32_t get(I i) const {
    return c[i];
  }
  template <class I>
  void set(I i, int32_t v) const {
    c[i] = v;
  }
};

// Sorts a[1..n]; I is the type of positions and stack entries.
template <class I, class K, class C>
void quick(int count, K *a, C comp, Site site) {
  if (count <= 1) return;
  const I n = count;
  I stack[kStackEntries];
  int top = 0;
  I lo = 1, hi = n;
  int64_t f = 0;
  for (;;) {
    if (hi - lo < kInsertionSpan) {
      for (I j = lo + 1; j <= hi; ++j) {
        const K key = a[j];
        const auto ck = comp.get(j);
        I i = j - 1;
        for (; i >= 1 && a[i] > key; --i) {
          a[i + 1] = a[i];
          comp.set(i + 1, comp.get(i));
        }
        a[i + 1] = key;
        comp.set(i + 1, ck);
      }
      if (top == 0) return;
      hi = stack[--top];
      lo = stack[--top];
      continue;
    }
    f = (211 * f + 1663) % 7875;
    const I q = lo + static_cast<I>(static_cast<int64_t>(hi - lo + 1) * f / 7875);
    const K p = a[q];
    const auto cp = comp.get(q);
    a[q] = a[lo];
    comp.set(q, comp.get(lo));
    I i = lo, j = hi, m;
    for (;;) {
      while (j > 0 && p < a[j]) --j;
      if (j <= i) {
        m = i;
        break;
      }
      a[i] = a[j];
      comp.set(i, comp.get(j));
      ++i;
      while (i <= n && p > a[i]) ++i;
      if (j <= i) {
        m = j;
        break;
      }
      a[j] = a[i];
      comp.set(j, comp.get(i));
      --j;
    }
    a[m] = p;
    comp.set(m, cp);
    if (hi - m >= m - lo) {
      stack[top++] = m + 1;
      stack[top++] = hi;
      hi = m - 1;
    } else {
      stack[top++] = lo;
      stack[top++] = m - 1;
      lo = m + 1;
    }
    if (top > kReportedDepth) report(site);
  }
}

}  // namespace

extern "C" {

#define KOV_QUICKSORT(name, I, K, site)     \
  void name(int n, K *keys) {               \
    quick<I>(n, keys, NoCompanion{}, site); \
  }
#define KOV_QUICKRANK(name, I, K, site)            \
  void name(int n, K *keys, int32_t *companion) {  \
    quick<I>(n, keys, Companion{companion}, site); \
  }

KOV_QUICKSORT(quicksort_i, int32_t, int32_t, kSiteI)
KOV_QUICKSORT(quicksort_s, int32_t, float, kSiteS)
KOV_QUICKSORT(quicksort_d, int32_t, double, kSiteD)
KOV_QUICKSORT(quicksort_i8, int64_t, int64_t, kSiteI8)
KOV_QUICKSORT(quicksort_ui8, int64_t, uint64_t, kSiteUI8)
KOV_QUICKRANK(quickrank_i, int32_t, int32_t, kSiteRankI)
KOV_QUICKRANK(quickrank_s, int32_t, float, kSiteRankS)
KOV_QUICKRANK(quickrank_d, int32_t, double, kSiteRankD)
KOV_QUICKRANK(quickrank_i8, int64_t, int64_t, kSiteRankI8)

#undef KOV_QUICKSORT
#undef KOV_QUICKRANK

}  // extern "C"
