// Consistency checks of dense descriptors and the layout predicates that
// compare two arrays.
#include <vector>

#include "vrenk_checked.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_global.h"
#include "vrenk_index.h"
#include "vrenk_safety.h"

namespace {

// The `validate_` functions return 0 or the code of the first test that fails, so the order of
// their tests decides what a caller sees when several things are wrong. The remaining functions
// answer 1 or 0, apart from the one that fills in subgrid extents. validate_trans_arrays builds on
// the descriptor and permutation checks, while the comparisons and the subgrid computation use the
// descriptor and its grid without testing them and so need a descriptor that has already passed
// validate_vrenk_array. `valid_major` serves the array's storage order and the grid's alike.
bool valid_major(int m) { return m == VRENK_MAJOR_ROW || m == VRENK_MAJOR_COLUMN; }

}  // namespace

extern "C" {

// Early tests protect later ones: the type is vetted before its size is looked up, and the rank
// before it bounds the loops over the fixed-size per-axis fields.
int validate_vrenk_array(VRENK_descriptor_p d) {
  if (!d) return KOV_ERR_ARG_NULL;
  if (!kov::is_array_type(d->type)) return KOV_ERR_ARG_DTYPE;
  int size = 0, ierr = 0;
  VRENK_sizeof(d->type, &size, &ierr);
  if (size != d->size) return KOV_ERR_ARG_ELEMSIZE;
  if (d->rank < 0 || d->rank > VRENK_MAX_RANK) return KOV_ERR_ARG_RANK;
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  const int n = d->rank;
  // The loops below read the grid as soon as there is an axis. A rank-0 array with no grid goes
  // on, so that its other fields are judged first, and is refused further down.
  if (n > 0 && !g) return KOV_ERR_PGRID_NULL;
  for (int i = 0; i < n; ++i)
    if (d->extents[i] < 0) return KOV_ERR_ARG_EXTENTS;
  for (int i = 0; i < n; ++i)
    if (d->block_sizes[i] < 0) return KOV_ERR_ARG_BLKSIZE;
  // The grid's rank has not been compared with the array's yet, hence the `i < g->rank` guard on
  // its extents. On a grid axis of 4 processes the first block may start at 0 to 3.
  for (int i = 0; i < n; ++i)
    if (d->block_start[i] < 0 || (i < g->rank && d->block_start[i] >= g->grid_extents[i]))
      return KOV_ERR_ARG_BLKSTART;
  for (int i = 0; i < n; ++i)
    if (d->subgrid_sizes[i] < 0 || d->subgrid_sizes[i] > d->extents[i]) return KOV_ERR_ARG_SGSIZE;
  // The whole array's bytes must be a signed 64-bit count, as the movers
  // form their byte counts and offsets; every local one is then one too.
  int64_t bytes;
  // Extents that each fit an int can still fail here: three of 3,000,000 with 8-byte elements need
  // about 2.2e20 bytes, beyond the 9.2e18 limit.
  if (!kov::product(n, d->extents, d->size, &bytes)) return KOV_ERR_ARG_EXTENTS;
  if (d->distrib != 0 && d->distrib != 1) return KOV_ERR_ARG_DISTTYPE;
  int nprocs = 0;
  VRENK_get_nprocs(&nprocs);
  if (d->home < 0 || d->home >= nprocs) return KOV_ERR_ARG_HOME;
  if (!valid_major(d->major)) return KOV_ERR_ARG_MAJOR;
  if (!g) return KOV_ERR_PGRID_NULL;
  if (n == 0) {
    if (g->rank != 0) return KOV_ERR_PGRID_RANK;
    if (!valid_major(g->major)) return KOV_ERR_PGRID_MAJOR;
    return 0;
  }
  for (int i = 0; i < g->rank; ++i)
    if (g->grid_extents[i] < 0 || g->grid_extents[i] > nprocs) return KOV_ERR_PGRID_EXTENTS;
  if (g->rank != n) return KOV_ERR_PGRID_RANK;
  if (!valid_major(g->major)) return KOV_ERR_PGRID_MAJOR;
  // An extent of 0 passes the range test above, but a coordinate of 0 or more then fails here.
  for (int i = 0; i < n; ++i)
    if (g->grid_coor[i] >= g->grid_extents[i]) return KOV_ERR_PGRID_COOR;
  return 0;
}

int validate_axis(VRENK_descriptor_p d, int axis) {
  return (axis >= 0 && axis < d->rank) ? 0 : KOV_ERR_ARG_AXISNUM;
}

int validate_axis_perm(VRENK_descriptor_p d, const int *perm) {
  const int n = d->rank;
  // The range test runs over the whole list first because the entries index `seen` below. For rank
  // 3, {0, 3, 3} is therefore reported as a bad axis number and {0, 2, 2} as a repeated axis.
  for (int i = 0; i < n; ++i)
    if (perm[i] < 0 || perm[i] >= n) return KOV_ERR_ARG_AXISNUM;
  std::vector<int> seen(n > 0 ? n : 1, 0);
  for (int i = 0; i < n; ++i)
    if (seen[perm[i]]++) return KOV_ERR_TRANS_PERMAX;
  return 0;
}

// Without a permutation the identity is meant.
int validate_trans_arrays(VRENK_descriptor_p a, VRENK_descriptor_p *b, const int *perm) {
  if (int rc = validate_vrenk_array(a)) return rc;
  VRENK_descriptor_p dst = b ? *b : nullptr;
  if (dst) {
    if (int rc = validate_vrenk_array(dst)) return rc;
    if (dst->rank != a->rank) return KOV_ERR_MATCH_RANK;
  }
  std::vector<int> identity(a->rank > 0 ? a->rank : 1);
  for (int i = 0; i < a->rank; ++i) identity[i] = i;
  if (!perm) perm = identity.data();
  if (int rc = validate_axis_perm(a, perm)) return rc;
  // `perm[i]` names the source axis that becomes axis i of the destination. With extents {4, 6, 8}
  // and perm {2, 0, 1} the destination must have {8, 4, 6}. Without a destination only the source
  // and the permutation are checked.
  if (dst)
    for (int i = 0; i < a->rank; ++i)
      if (dst->extents[i] != a->extents[perm[i]]) return KOV_ERR_MATCH_EXTENTS;
  return 0;
}

int VRENK_i_comm_is_in_world_group(VRENK_descriptor_p d) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  // Null communicators are sorted out first because MPI_Comm_compare does not accept them.
  if (!g || !g->global_comminfo || g->global_comminfo->all_comm == MPI_COMM_NULL ||
      VRENK_COMM_WORLD == MPI_COMM_NULL)
    return 0;
  int result;
  MPI_Comm_compare(g->global_comminfo->all_comm, VRENK_COMM_WORLD, &result);
  // Congruent means the same processes in the same order under another communicator. The same
  // processes in another order give MPI_SIMILAR and answer 0, since ranks would then not
  // correspond.
  return result == MPI_IDENT || result == MPI_CONGRUENT;
}

// The loop runs over the rank of `a`, so the caller must know that both ranks are equal.
int VRENK_i_same_initial_block_homes(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  for (int i = 0; i < a->rank; ++i)
    if (a->block_start[i] != b->block_start[i]) return 0;
  return 1;
}

int VRENK_i_verify_matching_arrays(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  // Types match when their codes share a bit, which is weaker than equality; the element sizes
  // must be equal.
  return (a->type & b->type) != 0 && a->size == b->size;
}

// Subgrid sizes and grid coordinates are those of the calling process, so the answer holds for it
// alone. Storage order and the grids' process tables are not compared.
int VRENK_i_are_distributions_identical(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (a->rank != b->rank) return 0;
  VRENK_procgrid_desc_p ga = a->procgrid_descriptor, gb = b->procgrid_descriptor;
  // Axes beyond a grid's rank lie whole on every grid process.
  auto extent = [](VRENK_procgrid_desc_p g, int i) { return i < g->rank ? g->grid_extents[i] : 1; };
  // With these defaults a rank-1 grid of 4 processes matches a 4 by 1 grid under a two-axis array.
  auto coord = [](VRENK_procgrid_desc_p g, int i) { return i < g->rank ? g->grid_coor[i] : 0; };
  for (int i = 0; i < a->rank; ++i)
    if (a->extents[i] != b->extents[i] || a->block_sizes[i] != b->block_sizes[i] ||
        a->block_start[i] != b->block_start[i] || a->subgrid_sizes[i] != b->subgrid_sizes[i] ||
        extent(ga, i) != extent(gb, i) || coord(ga, i) != coord(gb, i))
      return 0;
  return 1;
}

// `coords` and `extents` need an entry for each array axis, and the grid must have at least the
// array's rank because its extents are read without a guard.
void VRENK_i_get_subgrid_extents(VRENK_descriptor_p d, const int *coords, int *extents) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  for (int i = 0; i < d->rank; ++i) {
    int c = coords[i];
    extents[i] = vrenk_numroc_(&d->extents[i], &d->block_sizes[i], &c, &d->block_start[i],
                               &g->grid_extents[i]);
  }
}

// The entries must be distinct world ranks, but need not cover the world: {0, 2, 1} is valid among
// 4 processes, {0, 2, 2} is not. A grid with more positions than processes must fail, as some rank
// then repeats or lies out of range.
int VRENK_i_proc_table_is_valid(VRENK_procgrid_desc_p g) {
  const int32_t *table = VRENK_procgrid_proc_table_ptr(g);
  if (!table) return 0;
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  int nprocs = 0;
  VRENK_get_nprocs(&nprocs);
  std::vector<char> seen(nprocs > 0 ? nprocs : 1, 0);
  for (int p = 0; p < n; ++p) {
    // The range tests must stay ahead of the lookup, which uses the entry as an index into `seen`.
    if (table[p] < 0 || table[p] >= nprocs || seen[table[p]]) return 0;
    seen[table[p]] = 1;
  }
  return 1;
}

}  // extern "C"
