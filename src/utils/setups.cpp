// The parts of the setup registry that are not per record type: the id
// agreement and what a setup was made for.
//
// Agreement: each process claims the next free id of the facility and the
// processes take the largest claim. When all claimed that one, it is
// theirs; otherwise each process that claimed less claims the largest (or,
// when a thread of its own has meanwhile gone past it, the next free id
// above) and they compare again. Claims only grow, so the loop ends as soon
// as no other thread of a process registers in between; a claim that is
// given up is never handed out, so ids are never reused.
#include "vrenk_setups.hpp"

#include <algorithm>

#include "vrenk_desc.h"
#include "vrenk_proc_grid.h"

namespace kov {
namespace setups_detail {

namespace {

int claim(std::mutex &mutex, int &next, int at_least) {
  std::lock_guard<std::mutex> hold(mutex);
  const int id = std::max(next, at_least);
  next = id + 1;
  return id;
}

}  // namespace

int agree_id(MPI_Comm comm, std::mutex &mutex, int &next) {
  int mine = claim(mutex, next, 1);
  for (;;) {
    int span[2] = {mine, -mine};  // the largest and the negated smallest claim
    MPI_Allreduce(MPI_IN_PLACE, span, 2, MPI_INT, MPI_MAX, comm);
    if (span[0] == -span[1]) return mine;
    if (mine < span[0]) mine = claim(mutex, next, span[0]);
  }
}

MPI_Comm thread_world() {
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

}  // namespace setups_detail

void release_owned_array(VRENK_descriptor_p d) {
  if (!d) return;
  KOV_array_t h = d;
  int up = 0, ierr = 0;
  VRENK_initialized(&up);
  if (up) {
    VRENK_free(&h);
    return;
  }
  VRENK_dealloc_array(&h, &ierr);
  VRENK_delete_desc(&h, &ierr);
}

SetupShape SetupShape::of(VRENK_descriptor_p a) {
  SetupShape s;
  s.type = a->type;
  s.rank = a->rank;
  s.major = a->major;
  const int r = std::max(a->rank, 0);
  // A descriptor made by hand (tests, benchmarks) may leave tables unset.
  auto take = [r](std::vector<int> &to, const int32_t *from) {
    if (from) to.assign(from, from + r);
  };
  take(s.extents, a->extents);
  take(s.blocks, a->block_sizes);
  take(s.starts, a->block_start);
  take(s.local, a->axis_is_local);
  s.local.push_back(a->distrib);
  s.local.push_back(a->distrib ? 0 : a->home);
  if (VRENK_procgrid_desc_p g = a->procgrid_descriptor) {
    s.grid_extents.assign(g->grid_extents, g->grid_extents + std::max(g->rank, 0));
    long count = 1;
    for (int e : s.grid_extents) count *= e;
    if (const int32_t *t = VRENK_desc_pgrid_proc_table_ptr(a)) s.procs.assign(t, t + count);
  }
  return s;
}

int SetupShape::differs(VRENK_descriptor_p a, bool layout) const {
  const SetupShape o = of(a);
  if (o.type != type) return KOV_ERR_MATCH_DTYPE;
  if (o.rank != rank) return KOV_ERR_MATCH_RANK;
  if (o.extents != extents) return KOV_ERR_MATCH_EXTENTS;
  if (o.grid_extents != grid_extents || o.procs != procs) return KOV_ERR_ARG_SETUP;
  if (layout && (o.major != major || o.blocks != blocks || o.starts != starts || o.local != local))
    return KOV_ERR_ARG_SETUP;
  return 0;
}

}  // namespace kov
