// Grid contexts: creation from an order or a map, release and queries.
#include <cstdlib>
#include <vector>

#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"
#include "vrenk_errors.h"
#include "vrenk_pub_threads.h"

namespace {

// The communicator a system context names, or MPI_COMM_NULL when the value
// names none: in the C interface a system handle, in the Fortran interface
// a Fortran MPI handle.
MPI_Comm system_comm(int sysctxt, bool c_interface) {
  if (c_interface) {
    // Read under the table's lock: another thread may be growing it.
    VRENK_thread_blacs_sys2blacs_lock();
    MPI_Comm comm = (sysctxt < 0 || sysctxt >= BI_MaxNSysCtxt || !BI_SysContxts)
                        ? MPI_COMM_NULL
                        : BI_SysContxts[sysctxt];
    VRENK_thread_blacs_sys2blacs_unlock();
    return comm;
  }
  if (sysctxt < 0) return MPI_COMM_NULL;
  MPI_Comm comm = MPI_Comm_f2c(sysctxt);
  return comm ? comm : MPI_COMM_NULL;
}

void *detach_record(int ConTxt);
int attach_record(void *record);
void free_record(void *record);
const KOV_blacs_record_ops_t record_ops = {detach_record, attach_record, free_record};

// Status array, auxiliary requests and complex types, made once; the
// cache learns how to park and release context records.
void first_use_setup() {
  if (!BI_F77_MPI_COMM_WORLD) {
    int a, b;
    Cblacs_pinfo(&a, &b);
  }
  VRENK_thread_blacs_lock();
  if (!BI_Stats) {
    BI_AuxBuff.n_requests = 0;
    BI_AuxBuff.requests = static_cast<MPI_Request *>(std::malloc(sizeof(MPI_Request) * BI_Np));
    // One status for every request a send buffer can hold.
    BI_Stats = static_cast<MPI_Status *>(std::malloc(sizeof(MPI_Status) * BI_BuffRequests()));
    if (!BI_AuxBuff.requests || !BI_Stats) KOV_i_error_malloc();
    MPI_Type_contiguous(2, MPI_FLOAT, &BI_MPI_COMPLEX);
    MPI_Type_commit(&BI_MPI_COMPLEX);
    MPI_Type_contiguous(2, MPI_DOUBLE, &BI_MPI_DOUBLE_COMPLEX);
    MPI_Type_commit(&BI_MPI_DOUBLE_COMPLEX);
  }
  VRENK_thread_blacs_unlock();
  KOV_i_blacs_context_record_ops(&record_ops);
}

void init_scope(BlacsScope &s, MPI_Comm comm, int np, int iam, int min_id, int max_id) {
  s.comm = comm;
  s.Np = np;
  s.Iam = iam;
  s.msg_id = s.min_msg_id = min_id;
  s.max_msg_id = max_id;
}

// The settings of a new grid. A record taken back from the cache keeps its
// message ids running: its communicators are the ones the previous grid
// used, and a message of that grid still on its way must never match a
// receive of the new one.
void init_settings(BlacsContext *ctxt) {
  ctxt->cur_scope = nullptr;
  ctxt->comb_nrings = ctxt->bsbr_nrings = 1;
  ctxt->comb_nbranches = ctxt->bsbr_nbranches = 2;
  ctxt->tops_coherent = ctxt->tops_repeat = 0;
}

// Numbers a new grid is to take: while gridmap agrees on one it is
// reserved, and the record the call stores (made or taken back from the
// cache) takes it. Guarded by the grid-layer lock.
std::vector<char> reserved_slots;
thread_local int pending_slot = -1;

void make_table() {
  if (BI_MaxNCtxt == 0) {
    int world = 0;
    MPI_Comm_size(MPI_COMM_WORLD, &world);
    BI_MaxNCtxt = world + 1024;
    BI_MyContxts = static_cast<BlacsContext **>(std::calloc(BI_MaxNCtxt, sizeof(BlacsContext *)));
    if (!BI_MyContxts) KOV_i_error_malloc();
  }
  reserved_slots.resize(static_cast<size_t>(BI_MaxNCtxt), 0);
}

bool slot_free(int slot) { return slot >= 0 && slot < BI_MaxNCtxt && !BI_MyContxts[slot] && !reserved_slots[slot]; }

// Stores a record under the number gridmap agreed on, else under the
// lowest free one, making the table on first use. Called with the
// grid-layer lock held; a full table releases it and aborts.
int store_in_free_slot(BlacsContext *ctxt) {
  make_table();
  int slot = -1;
  if (pending_slot >= 0) {
    slot = pending_slot;
    reserved_slots[slot] = 0;
    pending_slot = -1;
  }
  for (int i = 0; i < BI_MaxNCtxt && slot < 0; ++i)
    if (slot_free(i)) slot = i;
  if (slot < 0) {
    VRENK_thread_blacs_unlock();
    BI_BlacsErr(-1, -1, "KOV_GRIDMAP", "too many contexts requested");
  }
  BI_MyContxts[slot] = ctxt;
  return slot;
}

// A number free on every process of comm, reserved on each of them for the
// grid being made. Processes that have made grids over different sets of
// processes hold different numbers in use, and ScaLAPACK compares context
// numbers across the processes of a grid (the tridiagonal and banded
// solves do), so the lowest free number is not enough: the processes take
// the largest of their candidates and try again above it until the number
// is free on all of them. Collective over comm; the lock is never held
// across the reductions.
int agree_slot(MPI_Comm comm, int size) {
  for (int start = 0;;) {
    VRENK_thread_blacs_lock();
    make_table();
    int mine = BI_MaxNCtxt;
    for (int i = start; i < BI_MaxNCtxt && mine == BI_MaxNCtxt; ++i)
      if (slot_free(i)) mine = i;
    VRENK_thread_blacs_unlock();
    int want = mine;
    if (size > 1) MPI_Allreduce(&mine, &want, 1, MPI_INT, MPI_MAX, comm);
    if (want >= BI_MaxNCtxt) BI_BlacsErr(-1, -1, "KOV_GRIDMAP", "too many contexts requested");
    VRENK_thread_blacs_lock();
    int ok = slot_free(want) ? 1 : 0;
    if (ok) reserved_slots[want] = 1;
    VRENK_thread_blacs_unlock();
    int all = ok;
    if (size > 1) MPI_Allreduce(&ok, &all, 1, MPI_INT, MPI_MIN, comm);
    if (all) return want;
    VRENK_thread_blacs_lock();
    if (ok) reserved_slots[want] = 0;
    VRENK_thread_blacs_unlock();
    start = want + 1;
  }
}

// Gives back the number gridmap reserved when the call stored no record
// under it (a process outside the grid, a grid the cache still held).
void drop_pending_slot() {
  VRENK_thread_blacs_lock();
  if (pending_slot >= 0) reserved_slots[pending_slot] = 0;
  pending_slot = -1;
  VRENK_thread_blacs_unlock();
}

// Whether every process of comm is a process of lib.
bool lies_inside(MPI_Comm comm, MPI_Comm lib) {
  if (comm == lib) return true;
  int inter = 0;
  MPI_Comm_test_inter(comm, &inter);
  if (inter) return false;
  MPI_Group group, libgroup;
  MPI_Comm_group(comm, &group);
  MPI_Comm_group(lib, &libgroup);
  int n = 0;
  MPI_Group_size(group, &n);
  std::vector<int> ranks(n), in_lib(n);
  for (int i = 0; i < n; ++i) ranks[i] = i;
  MPI_Group_translate_ranks(group, n, ranks.data(), libgroup, in_lib.data());
  MPI_Group_free(&group);
  MPI_Group_free(&libgroup);
  for (int r : in_lib)
    if (r == MPI_UNDEFINED) return false;
  return true;
}

// The communicator a grid is carved from: the system context's, when it
// names one whose processes all belong to the library BLACS communicator
// (a grid's own communicator, a part of the library's world, a program's
// private duplicate), else the library BLACS communicator. MPI_COMM_WORLD
// itself always means the latter: the program's world is shared by all its
// threads, while the library BLACS communicator is the calling thread's.
MPI_Comm carving_comm(int sysctxt, bool c_interface) {
  const MPI_Comm lib = KOV_i_MPI_get_blacs_comm();
  const MPI_Comm comm = system_comm(sysctxt, c_interface);
  if (comm == MPI_COMM_NULL || comm == MPI_COMM_WORLD || !lies_inside(comm, lib)) return lib;
  return comm;
}

// A map must name distinct processes of the communicator the grid is carved
// from: MPI_Comm_create would hang or fail on any other. Every process
// holds the same map, so every one of them ends here alike, before any
// collective call.
void check_map(const int *list, int nprow, int npcol, int size) {
  std::vector<char> named(size, 0);
  for (int i = 0; i < nprow * npcol; ++i) {
    const int p = list[i];
    if (p < 0 || p >= size)
      BI_BlacsErr(-1, -1, "BLACS_GRIDINIT/BLACS_GRIDMAP",
                  "Illegal grid map (%d x %d): process %d at {%d,%d}, #procs=%d", nprow, npcol, p,
                  i / npcol, i % npcol, size);
    if (named[p]++)
      BI_BlacsErr(-1, -1, "BLACS_GRIDINIT/BLACS_GRIDMAP",
                  "Illegal grid map (%d x %d): process %d named twice, #procs=%d", nprow, npcol, p,
                  size);
  }
}

// A grid built over a system context's communicator, the map read as
// ranks of that communicator and the creation collective over it alone.
void gridmap(int *ConTxt, const int *usermap, int ldumap, int nprow, int npcol,
             bool c_interface) {
  first_use_setup();
  KOV_i_blacs_context_sweep();
  MPI_Comm comm = carving_comm(*ConTxt, c_interface);
  int size = 0;
  MPI_Comm_size(comm, &size);
  if (nprow < 1 || npcol < 1 || static_cast<long>(nprow) * npcol > size)
    BI_BlacsErr(-1, -1, "BLACS_GRIDINIT/BLACS_GRIDMAP", "Illegal grid (%d x %d), #procs=%d",
                nprow, npcol, size);
  const int n = nprow * npcol;
  if (!usermap)
    BI_BlacsErr(-1, -1, "BLACS_GRIDINIT/BLACS_GRIDMAP", "Illegal grid map (%d x %d): no map, #procs=%d",
                nprow, npcol, size);
  if (npcol > 1 && ldumap < nprow)
    BI_BlacsErr(-1, -1, "BLACS_GRIDINIT/BLACS_GRIDMAP",
                "Illegal grid map (%d x %d), leading dimension %d", nprow, npcol, ldumap);
  std::vector<int> list(n > 2 ? n : 2);
  for (int r = 0; r < nprow; ++r)
    for (int c = 0; c < npcol; ++c) list[r * npcol + c] = usermap[c * ldumap + r];
  check_map(list.data(), nprow, npcol, size);

  // Every process of the carving communicator takes a cached grid, or none
  // does: the creation below is collective over the communicator, and
  // processes that ask for different grids (one slice grid each) may find
  // theirs cached on some processes only.
  VRENK_thread_blacs_lock();
  int hit = KOV_i_blacs_context_hasdup(nprow, npcol, list.data(), comm);
  VRENK_thread_blacs_unlock();
  if (size > 1) MPI_Allreduce(MPI_IN_PLACE, &hit, 1, MPI_INT, MPI_MIN, comm);
  // The number a record stored by this call takes, the same on every
  // process of the grid.
  const int slot_for_grid = agree_slot(comm, size);
  VRENK_thread_blacs_lock();
  pending_slot = slot_for_grid;
  VRENK_thread_blacs_unlock();
  if (hit) {
    VRENK_thread_blacs_lock();
    KOV_i_blacs_context_checkdup(nprow, npcol, list.data(), comm, ConTxt);
    VRENK_thread_blacs_unlock();
    drop_pending_slot();
    return;
  }

  MPI_Group group, sub;
  MPI_Comm grid;
  MPI_Comm_group(comm, &group);
  MPI_Group_incl(group, n, list.data(), &sub);
  MPI_Comm_create(comm, sub, &grid);
  MPI_Group_free(&sub);
  MPI_Group_free(&group);

  if (grid == MPI_COMM_NULL) {
    drop_pending_slot();
    *ConTxt = -1;
    VRENK_thread_blacs_lock();
    KOV_i_blacs_context_register(nprow, npcol, list.data(), comm, -1);
    VRENK_thread_blacs_unlock();
    KOV_i_blacs_context_sweep();  // the grids the registration dropped
    return;
  }

  auto *ctxt = static_cast<BlacsContext *>(std::calloc(1, sizeof(BlacsContext)));
  if (!ctxt) KOV_i_error_malloc();
  VRENK_thread_blacs_lock();
  const int slot = store_in_free_slot(ctxt);
  *ConTxt = slot;
  KOV_i_blacs_context_register(nprow, npcol, list.data(), comm, slot);
  VRENK_thread_blacs_unlock();

  int iam;
  MPI_Comm_rank(grid, &iam);
  const int myrow = iam / npcol, mycol = iam % npcol;
  MPI_Comm pt2pt, row, col;
  MPI_Comm_dup(grid, &pt2pt);
  MPI_Comm_split(grid, myrow, mycol, &row);
  MPI_Comm_split(grid, mycol, myrow, &col);
  for (MPI_Comm scope : {grid, pt2pt, row, col}) BI_SetGridErrhandler(scope);
  int ids[2];
  Cblacs_get(slot, 1, ids);
  init_scope(ctxt->all_scope, grid, n, iam, ids[0], ids[1]);
  init_scope(ctxt->pt2pt_scope, pt2pt, n, iam, ids[0], ids[1]);
  init_scope(ctxt->row_scope, row, npcol, mycol, ids[0], ids[1]);
  init_scope(ctxt->column_scope, col, nprow, myrow, ids[0], ids[1]);
  init_settings(ctxt);
  KOV_i_blacs_context_sweep();  // the grids the registration dropped
}

// An illegal shape gets no map: the mapping rejects it before reading one,
// against the size of the communicator the grid would be built on.
void gridinit(int *ConTxt, const char *order, int nprow, int npcol, bool c_interface) {
  const bool legal = nprow >= 1 && npcol >= 1;
  std::vector<int> map(legal ? static_cast<size_t>(nprow) * npcol : 0);
  const bool column = order && (*order == 'C' || *order == 'c');
  for (int r = 0; r < nprow; ++r)
    for (int c = 0; c < npcol; ++c) map[c * nprow + r] = column ? c * nprow + r : r * npcol + c;
  gridmap(ConTxt, map.data(), nprow, nprow, npcol, c_interface);
}

}  // namespace

namespace {

void free_record(void *record) {
  auto *c = static_cast<BlacsContext *>(record);
  MPI_Comm_free(&c->pt2pt_scope.comm);
  MPI_Comm_free(&c->all_scope.comm);
  MPI_Comm_free(&c->row_scope.comm);
  MPI_Comm_free(&c->column_scope.comm);
  std::free(c);
}

void *detach_record(int ConTxt) {
  BlacsContext *c = BI_MyContxts[ConTxt];
  BI_MyContxts[ConTxt] = nullptr;
  return c;
}

int attach_record(void *record) {
  auto *c = static_cast<BlacsContext *>(record);
  init_settings(c);
  return store_in_free_slot(c);
}

}  // namespace

// One entry of each of the layer's broadcast, combine and point-to-point
// units, named here so that a static link which takes the grid calls takes
// those units with them. Otherwise a program linked from the archive could
// get this layer's contexts but ScaLAPACK's own BLACS for the messages
// (further down the link line), which knows none of these contexts and
// faults on the first PBLAS call that sends or combines (a norm, say).
extern "C" {
void Cdgebs2d(int ConTxt, const char *scope, const char *top, int m, int n, double *A, int lda);
void Cdgsum2d(int ConTxt, const char *scope, const char *top, int m, int n, double *A, int lda,
              int rdest, int cdest);
void Cdgerv2d(int ConTxt, int m, int n, double *A, int lda, int rsrc, int csrc);
}
namespace {
[[gnu::used]] const void *const layer_units[] = {reinterpret_cast<const void *>(&Cdgebs2d),
                                                 reinterpret_cast<const void *>(&Cdgsum2d),
                                                 reinterpret_cast<const void *>(&Cdgerv2d)};
}  // namespace

// Frees a context's communicators and record, and empties its slot.
extern "C" BI_HIDDEN void BI_ReleaseContext(int ConTxt) { free_record(detach_record(ConTxt)); }

extern "C" {

void Cblacs_gridinit(int *ConTxt, const char *order, int nprow, int npcol) {
  gridinit(ConTxt, order, nprow, npcol, true);
}
void blacs_gridinit_(int *ConTxt, const char *order, int *nprow, int *npcol, size_t) {
  gridinit(ConTxt, order, *nprow, *npcol, false);
}

void Cblacs_gridmap(int *ConTxt, int *usermap, int ldumap, int nprow, int npcol) {
  gridmap(ConTxt, usermap, ldumap, nprow, npcol, true);
}
void blacs_gridmap_(int *ConTxt, int *usermap, int *ldumap, int *nprow, int *npcol) {
  gridmap(ConTxt, usermap, *ldumap, *nprow, *npcol, false);
}

void Cblacs_gridexit(int ConTxt) {
  if (KOV_i_blacs_context_status()) {
    KOV_i_blacs_context_decount(ConTxt);
    return;
  }
  if (ConTxt < 0 || ConTxt >= BI_MaxNCtxt)
    BI_BlacsErr(ConTxt, 37, "blacs_gridexit_", "Trying to exit non-existent context");
  if (!BI_MyContxts[ConTxt]) return;
  BI_ReleaseContext(ConTxt);
}
void blacs_gridexit_(int *ConTxt) { Cblacs_gridexit(*ConTxt); }

void Cblacs_gridinfo(int ConTxt, int *nprow, int *npcol, int *myrow, int *mycol) {
  BlacsContext *c = BI_ContextOrNull(ConTxt);
  if (!c) {
    *nprow = *npcol = *myrow = *mycol = -1;
    return;
  }
  *nprow = c->column_scope.Np;
  *npcol = c->row_scope.Np;
  *myrow = c->column_scope.Iam;
  *mycol = c->row_scope.Iam;
}
void blacs_gridinfo_(int *ConTxt, int *nprow, int *npcol, int *myrow, int *mycol) {
  Cblacs_gridinfo(*ConTxt, nprow, npcol, myrow, mycol);
}

int Cblacs_pnum(int ConTxt, int prow, int pcol) {
  BlacsContext *c = BI_Context(ConTxt, "blacs_pnum_");
  const int nprow = c->column_scope.Np, npcol = c->row_scope.Np;
  if (prow < 0 || prow >= nprow || pcol < 0 || pcol >= npcol) return -1;
  return prow * npcol + pcol;
}
int blacs_pnum_(int *ConTxt, int *prow, int *pcol) { return Cblacs_pnum(*ConTxt, *prow, *pcol); }

void Cblacs_pcoord(int ConTxt, int pnum, int *prow, int *pcol) {
  BlacsContext *c = BI_Context(ConTxt, "blacs_pcoord_");
  const int npcol = c->row_scope.Np;
  if (pnum >= 0 && pnum < c->all_scope.Np) {
    *prow = pnum / npcol;
    *pcol = pnum % npcol;
  } else {
    *prow = *pcol = -1;
  }
}
void blacs_pcoord_(int *ConTxt, int *pnum, int *prow, int *pcol) {
  Cblacs_pcoord(*ConTxt, *pnum, prow, pcol);
}

}  // extern "C"
