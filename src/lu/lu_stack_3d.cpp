// LU of rank-3 arrays: a stack of independent matrices. The array is
// brought into a layout in which the row and column axes are held whole by
// every process and the instance axis is dealt out one matrix at a time;
// each process then runs the serial routines on the matrices it holds. No
// communication but the re-layout copies.
//
// Whether a copy is needed is decided on global properties of the layout
// (axes (0, 1) flagged local, column-major storage), so that every process
// takes the same path: the copies are collective. A right-hand side is
// copied onto the factored array's own grid and instance distribution
// unless it already lies there, so that both hold the same instances in
// the same order.
#include <cstdlib>
#include <vector>

#include "vrenk_desc.h"
#include "vrenk_la.hpp"
#include "vrenk_global.h"
#include "vrenk_lu_drivers.h"
#include "vrenk_lu_setup.h"
#include "vrenk_lu_small.h"
#include "vrenk_lu_update.h"
#include "vrenk_movers.h"

namespace {

VRENK_descriptor_p as_desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

// Asks for the COUNT elements at P in the cache ahead of their use (to be
// written when WRITE): the
// small matrices of a stack are worked on one after another, each in the
// cache while it is factored or solved, so the next one's loads from
// memory can run under the current one's arithmetic.
template <bool Write, class T>
void prefetch(const T *p, long count) {
  const char *c = reinterpret_cast<const char *>(p);
  const long bytes = count * static_cast<long>(sizeof(T));
  for (long at = 0; at < bytes; at += 64) __builtin_prefetch(c + at, Write ? 1 : 0, 2);
}

// The axis map that sends x's axis order[i] to the copy's axis i.
void forward_map(const int *order, int *map) {
  for (int i = 0; i < 3; ++i) map[order[i]] = i;
}

// An LLG copy of x (extents in the axis order, axes 0 and 1 local, block 1)
// on the default grid of that declaration, filled from x.
VRENK_descriptor_p llg_copy(VRENK_descriptor_p x, const int *order) {
  int ext[3], local[3] = {1, 1, 0}, blocks[3] = {1, 1, 1}, map[3];
  for (int i = 0; i < 3; ++i) ext[i] = x->extents[order[i]];
  KOV_array_t c = nullptr;
  if (VRENK_declare_detailed(&c, 3, ext, x->type, local, blocks)) return nullptr;
  forward_map(order, map);
  VRENK_i_new_send(x, as_desc(c), map);
  return as_desc(c);
}

void copy_back(VRENK_descriptor_p c, VRENK_descriptor_p x, const int *order) {
  VRENK_i_new_send(c, x, order);
}

// Declares a copy of b laid out like a (extents of b in the axis order, a's
// block sizes, block starts, local flags and grid), filled from b.
VRENK_descriptor_p copy_like(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *order) {
  int ext[3], blocks[3], starts[3], local[3], map[3];
  for (int i = 0; i < 3; ++i) {
    ext[i] = b->extents[order[i]];
    blocks[i] = a->block_sizes[i];
    starts[i] = a->block_start[i];
    local[i] = a->axis_is_local[i];
  }
  KOV_array_t c = nullptr;
  if (KOV_i_declare_detailed(&c, nullptr, 3, ext, b->type, blocks, starts, local,
                             a->procgrid_descriptor, 0))
    return nullptr;
  forward_map(order, map);
  VRENK_i_new_send(b, as_desc(c), map);
  return as_desc(c);
}

// b can be solved where it lies against a: the same grid record and the same
// layout of the instance axis, and its matrix axes held whole.
bool lines_up(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  return VRENK_i_check_last_axis_global(b, 0, 1) && a->procgrid_descriptor == b->procgrid_descriptor &&
         a->block_sizes[2] == b->block_sizes[2] && a->block_start[2] == b->block_start[2] &&
         a->axis_is_local[2] == b->axis_is_local[2];
}

int factor_llg(VRENK_descriptor_p x, lu_setup_p s) {
  const int s0 = x->subgrid_sizes[0], s1 = x->subgrid_sizes[1], s2 = x->subgrid_sizes[2];
  const bool none = s0 * s1 * s2 == 0;
  int ext[3] = {none ? 1 : s0, 1, none ? 1 : s2};
  KOV_array_t piv = nullptr;
  VRENK_declare_local(&piv, 3, ext, KOV_TYPE_INT4, VRENK_myrank);
  s->pivots = as_desc(piv);
  if (none) return 0;
  auto *ipiv = static_cast<int *>(s->pivots->local_data_address);
  return kov::dispatch_type<kov::FloatingTypes>(x->type, [&](auto e) {
    using T = typename decltype(e)::type;
    auto *p = static_cast<T *>(x->local_data_address);
    int info = 0;
    for (int k = 0; k < s2; ++k) {
      info = 0;
      // Small real matrices factor with the unblocked kernel; larger
      // double ones with the library's own blocked LU.
      if constexpr (std::is_floating_point_v<T>) {
        if (s0 <= kov::lu::kSmallLuOrder && s1 <= kov::lu::kSmallLuOrder) {
          if (k + 1 < s2)
            prefetch<true>(p + static_cast<long>(k + 1) * s0 * s1, static_cast<long>(s0) * s1);
          info = kov::lu::small_getrf(s0, s1, p + static_cast<long>(k) * s0 * s1, s0,
                                      ipiv + static_cast<long>(k) * s0);
          continue;
        }
      }
      if constexpr (std::is_same_v<T, double>)
        vrenk_dgetrf_(&s0, &s1, p + static_cast<long>(k) * s0 * s1, &s0, ipiv + static_cast<long>(k) * s0, &info);
      else
        kov::la::getrf(&s0, &s1, p + static_cast<long>(k) * s0 * s1, &s0, ipiv + static_cast<long>(k) * s0, &info);
    }
    return info > 0 ? KOV_ERR_FACTOR_SING : info;
  });
}

int solve_llg(VRENK_descriptor_p b, VRENK_descriptor_p a, const lu_setup_s *s) {
  const int t0 = a->subgrid_sizes[0], t1 = a->subgrid_sizes[1], t2 = a->subgrid_sizes[2];
  const int r0 = b->subgrid_sizes[0], r1 = b->subgrid_sizes[1];
  if (t2 == 0 || t0 * t1 == 0) return 0;
  if (t0 != t1) return KOV_ERR_ARRNOTSQ;
  if (!s->pivots) return KOV_ERR_ARG_SETUP;
  const int *ipiv = static_cast<const int *>(s->pivots->local_data_address);
  const long stride = s->pivots->extents[0];
  return kov::dispatch_type<kov::FloatingTypes>(s->type, [&](auto e) {
    using T = typename decltype(e)::type;
    auto *pa = static_cast<const T *>(a->local_data_address);
    auto *pb = static_cast<T *>(b->local_data_address);
    int info = 0;
    for (int k = 0; k < t2; ++k) {
      info = 0;
      const int ldb = r0 > 0 ? r0 : 1;
      if constexpr (std::is_floating_point_v<T>) {
        if (t0 <= kov::lu::kSmallLuOrder && ldb >= t1) {
          if (k + 1 < t2) {
            prefetch<false>(pa + static_cast<long>(k + 1) * t0 * t1, static_cast<long>(t0) * t1);
            prefetch<true>(pb + static_cast<long>(k + 1) * r0 * r1, static_cast<long>(r0) * r1);
          }
          if (r1 > 0)
            kov::lu::small_getrs(t1, r1, pa + static_cast<long>(k) * t0 * t1, t0, ipiv + k * stride,
                                 pb + static_cast<long>(k) * r0 * r1, ldb);
          continue;
        }
      }
      if (r1 > 0)
        kov::la::getrs("N", &t1, &r1, pa + static_cast<long>(k) * t0 * t1, &t0, ipiv + k * stride,
                       pb + static_cast<long>(k) * r0 * r1, &ldb, &info);
    }
    return info;
  });
}

int invert_llg(VRENK_descriptor_p a, const lu_setup_s *s) {
  const int t0 = a->subgrid_sizes[0], t1 = a->subgrid_sizes[1], t2 = a->subgrid_sizes[2];
  if (t2 == 0 || t0 * t1 == 0) return 0;
  if (t0 != t1) return KOV_ERR_ARRNOTSQ;
  if (!s->pivots) return KOV_ERR_ARG_SETUP;
  const int *ipiv = static_cast<const int *>(s->pivots->local_data_address);
  const long stride = s->pivots->extents[0];
  return kov::dispatch_type<kov::FloatingTypes>(s->type, [&](auto e) {
    using T = typename decltype(e)::type;
    const int n = t0, lwork = 48 * n;
    std::vector<T> work(lwork);
    auto *p = static_cast<T *>(a->local_data_address);
    int info = 0;
    for (int k = 0; k < t2; ++k) {
      info = 0;
      kov::la::getri(&n, p + static_cast<long>(k) * n * n, &n, ipiv + k * stride, work.data(), &lwork, &info);
    }
    return info > 0 ? KOV_ERR_FACTOR_SING : info;
  });
}

}  // namespace

extern "C" {

int VRENK_i_check_last_axis_global(VRENK_descriptor_p x, int row, int col) {
  if (row != 0 || col != 1) return 0;
  if (x->major != VRENK_MAJOR_COLUMN) return 0;
  // Axes flagged local are held whole on every process of the grid: a
  // global property, so every process answers alike.
  for (int k = 0; k + 1 < x->rank; ++k)
    if (!x->axis_is_local[k]) return 0;
  return 1;
}

int VRENK_i_get_rci_axes_order(int rank, int row, int col, int *order) {
  order[0] = row;
  order[1] = col;
  int n = 2;
  for (int k = 0; k < rank; ++k)
    if (k != row && k != col) order[n++] = k;
  return n - 2;
}

int VRENK_lu_factor_3d(VRENK_descriptor_p a, int row, int col, lu_setup_p s) {
  if (VRENK_i_check_last_axis_global(a, row, col)) return factor_llg(a, s);
  int order[3];
  VRENK_i_get_rci_axes_order(3, row, col, order);
  VRENK_descriptor_p c = llg_copy(a, order);
  if (!c) return KOV_ERR_INTERNAL;
  s->factored_in_copy = 1;
  const int rc = factor_llg(c, s);
  copy_back(c, a, order);
  KOV_array_t h = c;
  VRENK_free(&h);
  return rc;
}

int VRENK_lu_solve_3d(VRENK_descriptor_p b, VRENK_descriptor_p a, const lu_setup_s *s) {
  const int row = s->row_axis, col = s->col_axis, in_copy = s->factored_in_copy;
  int order[3];
  VRENK_i_get_rci_axes_order(3, row, col, order);
  VRENK_descriptor_p ap = in_copy ? llg_copy(a, order) : a;
  if (!ap) return KOV_ERR_INTERNAL;
  int rc;
  if (row == 0 && col == 1 && lines_up(ap, b)) {
    rc = solve_llg(b, ap, s);
  } else {
    VRENK_descriptor_p bp = copy_like(ap, b, order);
    rc = bp ? solve_llg(bp, ap, s) : KOV_ERR_INTERNAL;
    if (bp) {
      copy_back(bp, b, order);
      KOV_array_t h = bp;
      VRENK_free(&h);
    }
  }
  if (ap != a) {
    KOV_array_t h = ap;
    VRENK_free(&h);
  }
  return rc;
}

int VRENK_lu_invert_3d(VRENK_descriptor_p a, const lu_setup_s *s) {
  const int row = s->row_axis, col = s->col_axis, in_copy = s->factored_in_copy;
  int order[3];
  VRENK_i_get_rci_axes_order(3, row, col, order);
  VRENK_descriptor_p ap = in_copy ? llg_copy(a, order) : a;
  if (!ap) return KOV_ERR_INTERNAL;
  const int rc = invert_llg(ap, s);
  if (ap != a) {
    copy_back(ap, a, order);
    KOV_array_t h = ap;
    VRENK_free(&h);
  }
  return rc;
}

}  // extern "C"
