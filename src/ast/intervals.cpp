// Interval lists of strided sections: for one axis and one process, one
// run per block of the process that meets the section, with its global and
// its local index range. Ownership is decided per block, never per element.
#include <algorithm>
#include <cstdlib>

#include "vrenk_errors.h"
#include "vrenk_intervals.h"
#include "vrenk_proc_grid.h"

namespace {

int32_t *ints(int n) {
  auto *p = static_cast<int32_t *>(std::malloc(sizeof(int32_t) * (n > 0 ? n : 1)));
  if (!p) KOV_i_error_malloc();
  return p;
}

// Nulling the pointers lets make_room refill the list, or a later free pass over it, without a
// double free.
void free_runs(intervals_p l) {
  std::free(l->lstart);
  std::free(l->lend);
  std::free(l->lsstart);
  std::free(l->lsend);
  l->lstart = l->lend = l->lsstart = l->lsend = nullptr;
}

void make_room(intervals_p l, int n) {
  l->lstart = ints(n);
  l->lend = ints(n);
  l->lsstart = ints(n);
  l->lsend = ints(n);
}

}  // namespace

extern "C" {

// Visits the process's blocks, which start at dist * block and recur every nproc * block, while
// the local start grows by one block. With block 4, nproc 2, dist 1, extent 16 and section 2 to 15
// by 3, block 4..7 gives global 5 to 8, local 1 to 4, and block 12..15 gives global 14 to 15,
// local 6 to 7.
int gi_to_li(int lower, int upper, int stride, int *count, int32_t *lstart, int32_t *lend,
             int32_t *lsstart, int32_t *lsend, int extent, int block, int nproc, int dist,
             int capacity, int *status) {
  *count = 0;
  *status = 0;
  const int nb = block, cyc = nproc * nb;
  int gs = dist * nb, ls = 0;
  if (gs > upper || lower > extent || nb <= 0) return 0;
  int ge = std::min(gs + nb, extent);
  // Skips blocks that end before the section. This terminates because lower is at most extent,
  // which ge reaches.
  while (ge < lower) {
    gs += cyc;
    ls += nb;
    ge = std::min(gs + nb, extent);
  }
  do {
    if (*status == -1) {
      ++*count;  // counting only, past the room
    } else {
      int a = std::max(gs, lower);
      // Moves up to the next section element: from 4 with lower 2 and stride 3, r is 2 and a
      // becomes 5.
      const int r = (a - lower) % stride;
      if (r != 0) a += stride - r;
      const int e = std::min(ge, upper);
      if (stride == 1 || a < e) {
        lstart[*count] = a;
        lend[*count] = e;
        lsstart[*count] = ls + (a - gs);
        lsend[*count] = ls + (e - gs);
        // Set as soon as the room is full, even if no further run follows.
        if (++*count == capacity) *status = -1;
      }
    }
    gs += cyc;
    ls += nb;
    ge = std::min(gs + nb, extent);
  } while (gs < upper);
  return 0;
}

// The caller frees the list with free_interval, including the zeroed one that a negative
// coordinate gets.
int get_intervals_on_proc(VRENK_descriptor_p a, int axis, int lower, int upper, int stride,
                          intervals_p *list, int coordinate) {
  auto *l = static_cast<intervals_p>(std::calloc(1, sizeof(intervals_t)));
  if (!l) KOV_i_error_malloc();
  *list = l;
  if (coordinate < 0) return 0;
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  const int P = axis < g->rank ? g->grid_extents[axis] : 1;
  const int start = P > 1 ? a->block_start[axis] : 0;
  // The second modulo handles a negative difference: coordinate 0, start 2, P 4 gives -2, then 2.
  const int dist = ((coordinate - start) % P + P) % P;
  int capacity = 100, count = 0, status = 0;
  make_room(l, capacity);
  gi_to_li(lower, upper, stride, &count, l->lstart, l->lend, l->lsstart, l->lsend, a->extents[axis],
           a->block_sizes[axis], P, dist, capacity, &status);
  if (status == -1) {
    free_runs(l);
    // One spare slot is needed because a list filled exactly also reports -1: 100 runs need
    // capacity 101.
    capacity = count + 1;
    make_room(l, capacity);
    gi_to_li(lower, upper, stride, &count, l->lstart, l->lend, l->lsstart, l->lsend,
             a->extents[axis], a->block_sizes[axis], P, dist, capacity, &status);
    if (status == -1) KOV_i_error_internal("gi_to_li", 239);
  }
  l->ni = count;
  l->stride = stride;
  return 0;
}

int get_intervals(VRENK_descriptor_p a, int axis, int lower, int upper, int stride, intervals_p *list) {
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  const int c = axis < g->rank ? g->grid_coor[axis] : 0;
  return get_intervals_on_proc(a, axis, lower, upper, stride, list, c);
}

int free_interval(intervals_p list) {
  if (!list) return 1;
  free_runs(list);
  std::free(list);
  return 0;
}

}  // extern "C"
