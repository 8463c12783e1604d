// Strided section gathers. The local gather is the fast path: 64-bit
// strides computed once, three axes walked per level of recursion, and a
// partly unrolled copy of each line of axis 0. The distributed gather
// serves small sections for inspection: one element per message, from its
// owner to the first process of the array's grid, which holds the copy.
#include <cstdint>
#include <cstdlib>

#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_element_access.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_proc_grid.h"
#include "vrenk_strided_gather.h"

namespace {

// The section's geometry: per axis its count, the source and destination
// strides in elements, and its bounds.
struct Geometry {
  int64_t c[VRENK_MAX_RANK + 1], s[VRENK_MAX_RANK + 1], d[VRENK_MAX_RANK + 1];
  const int *lb, *st;

  Geometry(int rank, const int *extents, const int *lb_, const int *ub, const int *st_)
      : lb(lb_), st(st_) {
    for (int i = 0; i < rank; ++i) {
      c[i] = (static_cast<int64_t>(ub[i]) - lb[i] + st[i]) / st[i];
      if (c[i] < 0) c[i] = 0;
      s[i] = i ? s[i - 1] * extents[i - 1] : 1;
      d[i] = i ? d[i - 1] * c[i - 1] : 1;
    }
  }
  int64_t count(int rank) const {
    int64_t n = 1;
    for (int i = 0; i < rank; ++i) n *= c[i];
    return n;
  }
};

template <class T>
void line(const T *src, T *dst, int64_t n, int64_t st) {
  int64_t i = 0;
  if constexpr (sizeof(T) <= 8) {
    for (; i + 4 <= n; i += 4) {
      dst[i] = src[i * st];
      dst[i + 1] = src[(i + 1) * st];
      dst[i + 2] = src[(i + 2) * st];
      dst[i + 3] = src[(i + 3) * st];
    }
  }
  for (; i < n; ++i) dst[i] = src[i * st];
}

// Axes k, k - 1 and k - 2 (those that exist) in one call; the axes below
// through the call for k - 3; axis 0 as a line.
template <class T>
void copy_strided(const T *src, T *dst, const Geometry &g, int k) {
  auto at = [&](int axis, int64_t pos) { return (g.lb[axis] + pos * g.st[axis]) * g.s[axis]; };
  if (k == 0) {
    line(src + at(0, 0), dst, g.c[0], g.st[0]);
    return;
  }
  for (int64_t a = 0; a < g.c[k]; ++a) {
    const T *sa = src + at(k, a);
    T *da = dst + a * g.d[k];
    if (k == 1) {
      line(sa + at(0, 0), da, g.c[0], g.st[0]);
      continue;
    }
    for (int64_t b = 0; b < g.c[k - 1]; ++b) {
      const T *sb = sa + at(k - 1, b);
      T *db = da + b * g.d[k - 1];
      if (k == 2) {
        line(sb + at(0, 0), db, g.c[0], g.st[0]);
        continue;
      }
      for (int64_t e = 0; e < g.c[k - 2]; ++e)
        copy_strided(sb + at(k - 2, e), db + e * g.d[k - 2], g, k - 3);
    }
  }
}

// The distributed walk: every process steps through the section in the
// same order, last axis outermost, and fetches each element for the
// destination, which writes it at the next position of the copy.
// Each axis is walked by its count, so that no index steps past the
// largest int.
struct ParWalk {
  VRENK_descriptor_p a;
  const int *lb, *count, *st;
  const int *dest;
  unsigned char *out;  // the copy's storage on the destination, else null
  int64_t loc = 0;
  int coords[VRENK_MAX_RANK + 1] = {};
  unsigned char scratch[16] = {};

  void axis(int k) {
    for (int p = 0; p < count[k]; ++p) {
      coords[k] = static_cast<int>(lb[k] + int64_t{p} * st[k]);
      if (k > 0) {
        axis(k - 1);
        continue;
      }
      void *to = out ? out + loc * a->size : scratch;
      VRENK_i_get_elem(a, coords, dest, to);
      ++loc;
    }
  }
};

}  // namespace

extern "C" {

int sg_i_strided_section(const void *source, void *destination, int esize, int rank,
                         const int *extents, const int *lb, const int *ub, const int *st) {
  if (rank < 1) return 0;
  const Geometry g(rank, extents, lb, ub, st);
  if (g.count(rank) == 0) return 0;
  kov::dispatch_size(esize, [&](auto e) {
    using T = decltype(e);
    copy_strided(static_cast<const T *>(source), static_cast<T *>(destination), g, rank - 1);
  });
  return 0;
}

int sg_strided_section(const void *source, void **destination, int esize, int rank,
                       const int *extents, const int *lb, const int *ub, const int *st) {
  const Geometry g(rank, extents, lb, ub, st);
  const int64_t bytes = g.count(rank) * esize;
  *destination = nullptr;
  if (bytes > 0) {
    *destination = std::malloc(static_cast<size_t>(bytes));
    if (!*destination) KOV_i_error_malloc();
  }
  if (*destination) sg_i_strided_section(source, *destination, esize, rank, extents, lb, ub, st);
  return 0;
}

int sg_strided_section_par(KOV_array_t a, KOV_array_t *copy, const int *lb, const int *ub,
                           const int *st) {
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
  kov::DescLock lock(VRENK_PGRID_LOCK_NOBLACS, d);
  if (copy) *copy = nullptr;
  if (!copy || !lb || !ub || !st) return KOV_ERR_ARG_NULL;
  const int rank = d->rank;
  // A section outside the array would send the fetches beyond its
  // storage; every process refuses it alike, since all are given the same
  // section. Counts are formed in 64 bits: ub - lb + st overflows an int
  // for large strides even when the section is inside the array.
  int extents[VRENK_MAX_RANK + 1];
  for (int i = 0; i < rank; ++i) {
    if (lb[i] < 0 || lb[i] > ub[i] || ub[i] >= d->extents[i] || st[i] < 1)
      return KOV_ERR_INDX_INVALID;
    extents[i] = static_cast<int>((int64_t{ub[i]} - lb[i] + st[i]) / st[i]);
  }
  // The copy lives on the grid's first process, where the fetches deliver:
  // grid coordinates 0 on every axis, whatever world rank sits there.
  const int32_t *table = VRENK_desc_pgrid_proc_table_ptr(d);
  const int first = table ? table[0] : 0;
  KOV_CALL(VRENK_declare_local(copy, rank, extents, d->type, first));
  int me = 0;
  VRENK_get_myrank(&me);
  const int dest[VRENK_MAX_RANK + 1] = {};
  if (d->size != 4 && d->size != 8 && d->size != 16) return 0;
  ParWalk walk{d, lb, extents, st, dest,
               me == first ? static_cast<unsigned char *>(static_cast<VRENK_descriptor_p>(*copy)->local_data_address)
                           : nullptr};
  walk.axis(rank - 1);
  return 0;
}

}  // extern "C"
