// Process grids: made collectively over the calling thread's world
// communicator, shared by equal requests, released at shut-down.
//
// A grid whose last link goes stays registered, with its communicators, for
// an equal request to take again ("parked"). At most kParkedGrids grids are
// parked: parking one more releases the one parked longest, which leaves the
// registry and frees its communicators and BLACS context, so that a program
// making many distinct grids in turn holds a bounded number of them. A
// search looks at each grid under a link of its own, taken under the
// registry's mutex, and a parked grid is released only while it holds no
// link, so no search ever reads a released grid. The processes need not
// agree on what they release: a grid is reused only when every process
// finds it.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_proc_grid.h"
#include "vrenk_thread_comm.h"
#include "vrenk_threads.h"
#include "native_threads.h"

namespace {

constexpr size_t kParkedGrids = 32;

std::mutex procgrid_links_key;          // the registry list and the parked list
std::mutex number_of_links_mutex_key;   // link counts
VRENK_procgrid_desc_p initial_procgrid_desc = nullptr;
VRENK_procgrid_desc_p current_procgrid_desc = nullptr;
int global_number_procgrid_descs = 0;
int allocated_procgrids_counter = 0;
thread_local int pgrid_req_level = 0;
// Grids without a link, longest parked first. Guarded by procgrid_links_key.
std::vector<VRENK_procgrid_desc_p> parked;

// Per-thread communicator records: the chain from a grid's global record
// holds one record per thread world communicator (one per cookie). The
// chain mutex guards every chain and a record's completion (its table set
// last); the two process-local mutexes serve the cross-process sections of
// grid construction and of duplicating a grid's communicators.
std::mutex chain_mutex;
std::condition_variable chain_cv;
VRENK_mutex_t construction_mutex = PTHREAD_MUTEX_INITIALIZER;
VRENK_mutex_t chain_dup_mutex = PTHREAD_MUTEX_INITIALIZER;

// A grid is complete, usable by other threads, once its reserved record has
// its table; the building thread sets it last and wakes the waiters.
std::mutex procgrid_construction_mutex;
std::condition_variable procgrid_construction_cv;

// Grids whose comminfo_key could not be made (the system's keys ran out):
// their threads find their records by the chain alone. Guarded by
// chain_mutex.
std::set<VRENK_procgrid_desc_p> keyless;
std::atomic<int> nkeyless{0};

bool has_key(VRENK_procgrid_desc_p g) {
  if (!VRENK_i_mt_is_enabled()) return false;
  if (nkeyless.load(std::memory_order_acquire) == 0) return true;
  std::lock_guard<std::mutex> lock(chain_mutex);
  return keyless.count(g) == 0;
}

// The record of the thread whose world is w: the first one in the chain
// made for w, once complete; null when there is none and wait is false.
VRENK_procgrid_comminfo_p find_record(VRENK_procgrid_desc_p g, MPI_Comm w, bool wait) {
  std::unique_lock<std::mutex> lock(chain_mutex);
  for (VRENK_procgrid_comminfo_p c = g->global_comminfo; c; c = c->next)
    if (c->parent_comm == w) {
      if (!wait && !c->proc_table) return nullptr;
      chain_cv.wait(lock, [&] { return c->proc_table != nullptr; });
      return c;
    }
  return nullptr;
}

// Whether the grid is complete, without waiting for it.
bool complete(VRENK_procgrid_desc_p g) {
  std::lock_guard<std::mutex> lock(procgrid_construction_mutex);
  return g->reserved_comminfo->proc_table != nullptr;
}

MPI_Comm thread_world() {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

// The calling thread's complete record of g, without making one: its
// comminfo_key value while that serves the thread's present world
// communicator, else the chain's record for that world, which then becomes
// the key value.
VRENK_procgrid_comminfo_p own_record(VRENK_procgrid_desc_p g, MPI_Comm w) {
  const bool keyed = has_key(g);
  if (keyed) {
    void *v = nullptr;
    thr_getspecific(g->comminfo_key, &v);
    auto *r = static_cast<VRENK_procgrid_comminfo_p>(v);
    if (r && r->parent_comm == w) return r;
  }
  VRENK_procgrid_comminfo_p r = find_record(g, w, false);
  if (r && keyed) thr_setspecific(g->comminfo_key, r);
  return r;
}

template <class T>
T *checked_calloc(size_t n) {
  auto *p = static_cast<T *>(std::calloc(n > 0 ? n : 1, sizeof(T)));
  if (!p) KOV_i_error_malloc();
  return p;
}

int product(int n, const int *extents) {
  int p = 1;
  for (int i = 0; i < n; ++i) p *= extents[i];
  return p;
}

void free_comminfo(VRENK_procgrid_comminfo_p c, int rank) {
  VRENK_i_nonworld_comm_free(&c->all_comm);
  for (int k = 0; k < rank; ++k) VRENK_i_nonworld_comm_free(&c->axis_comm[k]);
  std::free(c->axis_comm);
  std::free(c);
}

// Frees a grid record with its chain of per-thread records, their
// communicators and BLACS contexts. The grid is out of the registry.
void destroy_grid(VRENK_procgrid_desc_p g) {
  const int rank = g->rank;
  if (has_key(g)) pthread_key_delete(g->comminfo_key);
  std::free(g->grid_extents);
  std::free(g->grid_coor);
  free_comminfo(g->reserved_comminfo, rank);
  const int32_t *first_table = g->global_comminfo->proc_table;
  for (VRENK_procgrid_comminfo_p c = g->global_comminfo; c;) {
    VRENK_procgrid_comminfo_p cn = c->next;
    if (c->blacs_context != -100 && c->blacs_context != -1) Cblacs_gridexit(c->blacs_context);
    if (c->proc_table && (c == g->global_comminfo || c->proc_table != first_table))
      std::free(c->proc_table);
    free_comminfo(c, rank);
    c = cn;
  }
  VRENK_i_handle_forget(g);
  {
    std::lock_guard<std::mutex> lock(chain_mutex);
    if (keyless.erase(g)) nkeyless.fetch_sub(1, std::memory_order_release);
  }
  std::free(g);
}

// Takes the grid out of the registry. Called with procgrid_links_key held.
void unlink_grid(VRENK_procgrid_desc_p g) {
  VRENK_procgrid_desc_p prev = nullptr;
  for (VRENK_procgrid_desc_p p = initial_procgrid_desc; p; prev = p, p = p->next) {
    if (p != g) continue;
    (prev ? prev->next : initial_procgrid_desc) = g->next;
    if (current_procgrid_desc == g) current_procgrid_desc = prev;
    g->next = nullptr;
    --global_number_procgrid_descs;
    return;
  }
}

// Called with procgrid_links_key held.
bool unpark(VRENK_procgrid_desc_p g) {
  auto it = std::find(parked.begin(), parked.end(), g);
  if (it == parked.end()) return false;
  parked.erase(it);
  return true;
}

int links_of(VRENK_procgrid_desc_p g) {
  std::lock_guard<std::mutex> lock(number_of_links_mutex_key);
  return g->number_of_links;
}

// Parks a grid whose last link went and answers the grid parked longest
// that must go now (out of the registry already), or null. Called with
// procgrid_links_key held.
VRENK_procgrid_desc_p park(VRENK_procgrid_desc_p g) {
  if (std::find(parked.begin(), parked.end(), g) == parked.end()) parked.push_back(g);
  if (parked.size() <= kParkedGrids) return nullptr;
  for (auto it = parked.begin(); it != parked.end(); ++it) {
    VRENK_procgrid_desc_p victim = *it;
    if (links_of(victim) > 0) continue;  // a search is looking at it
    parked.erase(it);
    unlink_grid(victim);
    return victim;
  }
  return nullptr;
}

// The registered grid after g (the first when g is null), with a link taken
// for the caller's look, or null at the end of the registry. The link does
// not unpark the grid: only a match does.
VRENK_procgrid_desc_p next_linked(VRENK_procgrid_desc_p g) {
  std::lock_guard<std::mutex> registry(procgrid_links_key);
  VRENK_procgrid_desc_p n = g ? g->next : initial_procgrid_desc;
  if (n) {
    std::lock_guard<std::mutex> lock(number_of_links_mutex_key);
    ++n->number_of_links;
  }
  return n;
}

// Drops the link of a look at g that did not match: a grid whose holders
// let go meanwhile is parked now.
void end_look(VRENK_procgrid_desc_p g) {
  VRENK_procgrid_desc_p victim = nullptr;
  {
    std::lock_guard<std::mutex> registry(procgrid_links_key);
    int left;
    {
      std::lock_guard<std::mutex> lock(number_of_links_mutex_key);
      left = --g->number_of_links;
    }
    if (left == 0) victim = park(g);
  }
  if (victim) destroy_grid(victim);
}

// A look that matched keeps its link for the caller: the grid is in use.
void keep_look(VRENK_procgrid_desc_p g) {
  std::lock_guard<std::mutex> registry(procgrid_links_key);
  unpark(g);
}

bool tables_equal(const int32_t *a, const int *b, int n) {
  for (int i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

}  // namespace

extern "C" {

void KOV_set_pgrid_req_level(int level) { pgrid_req_level = level; }
int KOV_get_pgrid_req_level(void) { return pgrid_req_level; }

int VRENK_procgrid_count(void) {
  std::lock_guard<std::mutex> lock(procgrid_links_key);
  return global_number_procgrid_descs;
}

void VRENK_i_nonworld_comm_free(MPI_Comm *comm) {
  if (!comm || *comm == MPI_COMM_NULL) return;
  int down = 0;
  MPI_Finalized(&down);
  if (down) return;
  for (MPI_Comm keep : {VRENK_COMM_WORLD, MPI_COMM_WORLD, thread_world()}) {
    if (keep == MPI_COMM_NULL) continue;
    int result;
    MPI_Comm_compare(*comm, keep, &result);
    if (result == MPI_IDENT) return;
  }
  MPI_Comm_free(comm);
}

VRENK_procgrid_comminfo_p VRENK_i_allocate_procgrid_comminfo(int rank) {
  auto *c = checked_calloc<VRENK_procgrid_comminfo_t>(1);
  c->all_comm = MPI_COMM_NULL;
  c->axis_comm = checked_calloc<MPI_Comm>(rank);
  for (int k = 0; k < rank; ++k) c->axis_comm[k] = MPI_COMM_NULL;
  c->parent_comm = MPI_COMM_NULL;
  c->proc_table = nullptr;
  c->blacs_context = -100;
  c->next = nullptr;
  return c;
}

VRENK_procgrid_desc_p VRENK_i_allocate_procgrid_desc(int rank) {
  auto *g = checked_calloc<VRENK_procgrid_desc_t>(1);
  g->magic_number = VRENK_MAGIC_PGRID;
  g->rank = rank;
  g->grid_extents = checked_calloc<int32_t>(rank);
  g->grid_coor = checked_calloc<int32_t>(rank);
  g->global_comminfo = VRENK_i_allocate_procgrid_comminfo(rank);
  g->reserved_comminfo = VRENK_i_allocate_procgrid_comminfo(rank);
  g->number_of_links = 1;
  VRENK_i_handle_register(g);
  if (VRENK_i_mt_is_enabled()) {
    if (VRENK_thread_keycreate(&g->comminfo_key, nullptr) == 0) {
      thr_setspecific(g->comminfo_key, g->global_comminfo);
    } else {
      std::lock_guard<std::mutex> lock(chain_mutex);
      keyless.insert(g);
      nkeyless.fetch_add(1, std::memory_order_release);
    }
  }
  std::lock_guard<std::mutex> lock(procgrid_links_key);
  g->external_procgrids = allocated_procgrids_counter++;
  if (current_procgrid_desc)
    current_procgrid_desc->next = g;
  else
    initial_procgrid_desc = g;
  current_procgrid_desc = g;
  ++global_number_procgrid_descs;
  return g;
}

void VRENK_i_register_procgrid_desc_link(VRENK_procgrid_desc_p grid) {
  std::lock_guard<std::mutex> registry(procgrid_links_key);
  int now;
  {
    std::lock_guard<std::mutex> lock(number_of_links_mutex_key);
    now = ++grid->number_of_links;
  }
  if (now > 0) unpark(grid);
}

int VRENK_i_deregister_procgrid_desc_link(VRENK_procgrid_desc_p grid) {
  std::lock_guard<std::mutex> lock(number_of_links_mutex_key);
  return --grid->number_of_links;
}

// The last link's release parks the grid, which may release the grid
// parked longest.
int VRENK_i_delete_procgrid_desc(VRENK_procgrid_desc_p grid) {
  int left;
  VRENK_procgrid_desc_p victim = nullptr;
  {
    std::lock_guard<std::mutex> registry(procgrid_links_key);
    left = VRENK_i_deregister_procgrid_desc_link(grid);
    if (left == 0) victim = park(grid);
  }
  if (victim) destroy_grid(victim);
  return left < 0 ? 1 : 0;
}

// The calling thread's record: outside multithreaded mode the building
// thread's; in it the record of the thread's world communicator, made on
// first use (with the thread's BLACS grid when it asks for one).
VRENK_procgrid_comminfo_p VRENK_get_procgrid_comminfo(VRENK_procgrid_desc_p grid) {
  if (!grid) return nullptr;
  if (!VRENK_i_mt_is_enabled()) return grid->global_comminfo;
  const MPI_Comm w = thread_world();
  if (VRENK_procgrid_comminfo_p r = own_record(grid, w)) return r;
  VRENK_i_validate_comminfo(grid);
  VRENK_procgrid_comminfo_p r = find_record(grid, w, true);
  if (!r) KOV_i_error_internal("proc_grid_utils", 470);
  if (pgrid_req_level == 0 && grid->rank >= 1 && grid->rank <= 2 && r->blacs_context == -100)
    VRENK_i_create_blacs_grid(grid);
  return r;
}

void KOV_i_wait_for_procgrid_construction(VRENK_procgrid_comminfo_p reserved) {
  std::unique_lock<std::mutex> lock(procgrid_construction_mutex);
  procgrid_construction_cv.wait(lock, [&] { return reserved->proc_table != nullptr; });
}

// Makes the calling thread's record of the grid when it has none; a thread
// that has one answers at once. Collective over the thread's world
// communicator when the record is made.
int VRENK_i_validate_comminfo(VRENK_procgrid_desc_p grid) {
  if (!VRENK_i_mt_is_enabled()) return 1;
  const MPI_Comm w = thread_world();
  if (own_record(grid, w)) return 1;
  if (!grid->global_comminfo) KOV_i_error_internal("proc_grid_utils", 430);
  VRENK_procgrid_comminfo_p reserved = grid->reserved_comminfo;
  KOV_i_wait_for_procgrid_construction(reserved);
  int cmp = MPI_UNEQUAL;
  MPI_Comm_compare(w, reserved->parent_comm, &cmp);
  if (cmp == MPI_UNEQUAL) KOV_i_error_internal("proc_grid_utils", 440);
  VRENK_procgrid_comminfo_p r;
  {
    // Another thread of this world may be making the record: it is taken
    // once complete.
    std::unique_lock<std::mutex> lock(chain_mutex);
    VRENK_procgrid_comminfo_p last = grid->global_comminfo;
    for (VRENK_procgrid_comminfo_p c = last; c; c = c->next) {
      if (c->parent_comm == w) {
        chain_cv.wait(lock, [&] { return c->proc_table != nullptr; });
        lock.unlock();
        own_record(grid, w);
        return 1;
      }
      last = c;
    }
    r = VRENK_i_allocate_procgrid_comminfo(grid->rank);
    r->parent_comm = w;
    last->next = r;
  }
  if (reserved->all_comm != MPI_COMM_NULL) {
    KOV_thread_global_mutex_lock(&chain_dup_mutex, reserved->all_comm, w, KOV_GMUTEX_GRID_COMMS);
    MPI_Comm_dup(reserved->all_comm, &r->all_comm);
    for (int k = 0; k < grid->rank; ++k) MPI_Comm_dup(reserved->axis_comm[k], &r->axis_comm[k]);
    KOV_thread_global_mutex_unlock(&chain_dup_mutex, reserved->all_comm, w);
  }
  // A world congruent with the grid's parent shares the reserved table; a
  // similar one (the same processes ranked otherwise) gets the table of
  // their ranks in it.
  int32_t *table = reserved->proc_table;
  if (cmp == MPI_SIMILAR) {
    const int n = product(grid->rank, grid->grid_extents);
    table = checked_calloc<int32_t>(n);
    MPI_Group parent, mine;
    MPI_Comm_group(reserved->parent_comm, &parent);
    MPI_Comm_group(w, &mine);
    MPI_Group_translate_ranks(parent, n, reserved->proc_table, mine, table);
    MPI_Group_free(&parent);
    MPI_Group_free(&mine);
  }
  {
    std::lock_guard<std::mutex> lock(chain_mutex);
    r->proc_table = table;
  }
  chain_cv.notify_all();
  own_record(grid, w);
  return 1;
}

VRENK_procgrid_desc_p VRENK_i_get_existing_procgrid_desc(int rank, int major, const int *extents,
                                                          const int *procs, int mode) {
  const MPI_Comm w = thread_world();
  const int stored_major = major == VRENK_MAJOR_COLUMN ? VRENK_MAJOR_COLUMN : VRENK_MAJOR_ROW;
  // Each grid is looked at under a link of the search's own, which a match
  // keeps for the caller.
  for (VRENK_procgrid_desc_p g = next_linked(nullptr), after = nullptr; g;
       after = next_linked(g), end_look(g), g = after) {
    if (g->rank != rank || g->major != stored_major) continue;
    // Outside the construction section a grid another thread is still
    // making is passed over rather than waited for; inside it every grid
    // made before is complete.
    if (mode == 0 && !complete(g)) continue;
    KOV_i_wait_for_procgrid_construction(g->reserved_comminfo);
    int cmp;
    MPI_Comm_compare(w, g->reserved_comminfo->parent_comm, &cmp);
    if (cmp == MPI_UNEQUAL) continue;
    bool all_given = extents != nullptr;
    bool same = true;
    for (int i = 0; i < rank; ++i) {
      int e = extents ? extents[i] : 0;
      if (e <= 0) all_given = false;
      if (e > 0 && e != g->grid_extents[i]) same = false;
    }
    if (!same) continue;
    const int n = product(rank, g->grid_extents);
    // This thread's record: none yet is no match in mode 0; mode 1 makes it.
    VRENK_procgrid_comminfo_p mine = g->global_comminfo;
    if (VRENK_i_mt_is_enabled()) {
      mine = mode == 0 ? own_record(g, w) : VRENK_get_procgrid_comminfo(g);
      if (!mine) continue;
    }
    if (procs) {
      const int32_t *table = ((cmp == MPI_IDENT || cmp == MPI_CONGRUENT) && all_given)
                                 ? g->reserved_comminfo->proc_table
                                 : mine->proc_table;
      if (!tables_equal(table, procs, n)) continue;
    } else {
      // Without a list the grid holds the processes in rank order.
      bool identity = true;
      for (int i = 0; i < n && identity; ++i) identity = g->global_comminfo->proc_table[i] == i;
      if (!identity) continue;
    }
    keep_look(g);
    return g;
  }
  return nullptr;
}

VRENK_procgrid_desc_p VRENK_i_set_procgrid_desc_detailed(int rank, int major, int *extents,
                                                          int *procs) {
  const MPI_Comm w = thread_world();
  int P = 1, me = 0;
  MPI_Comm_size(w, &P);
  MPI_Comm_rank(w, &me);
  std::vector<int> shape(rank > 0 ? rank : 1, 1);
  bool complete = extents != nullptr;
  for (int i = 0; i < rank && complete; ++i) complete = extents[i] >= 1;
  if (complete)
    std::memcpy(shape.data(), extents, sizeof(int) * rank);
  else
    VRENK_i_calc_procgrid_extents(rank, major, P, extents, shape.data());

  VRENK_procgrid_desc_p found = VRENK_i_get_existing_procgrid_desc(rank, major, shape.data(), procs, 0);
  int have = found ? 1 : 0, all = 0;
  MPI_Allreduce(&have, &all, 1, MPI_INT, MPI_SUM, w);
  if (all == P) return found;
  if (found) VRENK_i_delete_procgrid_desc(found);
  // Grids are made one at a time across the processes, so that every
  // process registers them in one order; a grid another thread made in the
  // meantime is taken with a record of this thread's own.
  struct Section {
    MPI_Comm w;
    explicit Section(MPI_Comm c) : w(c) {
      KOV_thread_global_mutex_lock(&construction_mutex, VRENK_COMM_WORLD, w, KOV_GMUTEX_PROCGRID);
    }
    ~Section() { KOV_thread_global_mutex_unlock(&construction_mutex, VRENK_COMM_WORLD, w); }
  } section(w);
  if (VRENK_i_mt_is_enabled()) {
    found = VRENK_i_get_existing_procgrid_desc(rank, major, shape.data(), procs, 1);
    have = found ? 1 : 0;
    MPI_Allreduce(&have, &all, 1, MPI_INT, MPI_SUM, w);
    if (all == P) return found;
    if (found) VRENK_i_delete_procgrid_desc(found);
  }

  VRENK_procgrid_desc_p g = VRENK_i_allocate_procgrid_desc(rank);
  g->major = major == VRENK_MAJOR_COLUMN ? VRENK_MAJOR_COLUMN : VRENK_MAJOR_ROW;
  const char order = g->major == VRENK_MAJOR_COLUMN ? 'c' : 'r';
  const int N = product(rank, shape.data());
  for (int i = 0; i < rank; ++i) {
    g->grid_extents[i] = shape[i];
    g->grid_coor[i] = -1;
  }
  VRENK_procgrid_comminfo_p info = g->global_comminfo;
  info->proc_table = checked_calloc<int32_t>(N);
  bool identity = N == P;
  for (int pos = 0; pos < N; ++pos) {
    info->proc_table[pos] = procs ? procs[pos] : pos;
    identity &= info->proc_table[pos] == pos;
  }
  int mypos = -1;
  for (int pos = 0; pos < N && mypos < 0; ++pos)
    if (info->proc_table[pos] == me) mypos = pos;
  if (mypos >= 0) VRENK_i_1_to_ND_coords(rank, g->grid_extents, g->grid_coor, &mypos, order);

  info->parent_comm = w;
  if (identity) {
    MPI_Comm_dup(w, &info->all_comm);
  } else {
    MPI_Group wg, sub;
    MPI_Comm_group(w, &wg);
    MPI_Group_incl(wg, N, info->proc_table, &sub);
    MPI_Comm_create(w, sub, &info->all_comm);
    MPI_Group_free(&sub);
    MPI_Group_free(&wg);
  }
  VRENK_procgrid_comminfo_p reserved = g->reserved_comminfo;
  reserved->parent_comm = w;
  if (info->all_comm != MPI_COMM_NULL) {
    int r;
    MPI_Comm_rank(info->all_comm, &r);
    for (int k = 0; k < rank; ++k) MPI_Comm_split(info->all_comm, g->grid_coor[k], r, &info->axis_comm[k]);
    MPI_Comm_dup(info->all_comm, &reserved->all_comm);
    for (int k = 0; k < rank; ++k) MPI_Comm_dup(info->axis_comm[k], &reserved->axis_comm[k]);
  }
  {
    std::lock_guard<std::mutex> lock(procgrid_construction_mutex);
    reserved->proc_table = info->proc_table;
  }
  procgrid_construction_cv.notify_all();
  if (rank == 1 || rank == 2) VRENK_i_create_blacs_grid(g);
  return g;
}

VRENK_procgrid_desc_p VRENK_set_procgrid_desc(int rank, int major, int *extents) {
  return VRENK_i_set_procgrid_desc_detailed(rank, major, extents, nullptr);
}

int VRENK_i_create_blacs_grid(VRENK_procgrid_desc_p grid) {
  VRENK_procgrid_comminfo_p info = VRENK_get_procgrid_comminfo(grid);
  if (!info) KOV_i_error_internal("proc_grid_utils", 560);
  if (info->blacs_context != -100) return info->blacs_context;
  int nprow, npcol;
  char order[2] = {grid->major == VRENK_MAJOR_COLUMN ? 'c' : 'r', '\0'};
  if (grid->rank == 1) {
    nprow = grid->major == VRENK_MAJOR_COLUMN ? grid->grid_extents[0] : 1;
    npcol = grid->major == VRENK_MAJOR_COLUMN ? 1 : grid->grid_extents[0];
  } else if (grid->rank == 2) {
    nprow = grid->grid_extents[0];
    npcol = grid->grid_extents[1];
  } else {
    KOV_i_error_internal("proc_grid_utils", 575);
  }
  int context;
  Cblacs_get(0, 0, &context);
  if (info->proc_table) {
    std::vector<int> map(static_cast<size_t>(nprow) * npcol);
    for (int row = 0; row < nprow; ++row)
      for (int col = 0; col < npcol; ++col) {
        int pos = 0;
        if (grid->rank == 1) {
          pos = row + col;
        } else {
          const int c[2] = {row, col};
          pos = VRENK_i_ND_to_1_coords(2, grid->grid_extents, c, nullptr, order[0]);
        }
        map[row + col * nprow] = info->proc_table[pos];
      }
    Cblacs_gridmap(&context, map.data(), nprow, nprow, npcol);
  } else {
    Cblacs_gridinit(&context, order, nprow, npcol);
  }
  if (context <= -100) KOV_i_error_internal("proc_grid_utils", 600);
  info->blacs_context = context;
  return context;
}

int VRENK_i_delete_all_procgrids(void) {
  VRENK_procgrid_desc_p list;
  {
    std::lock_guard<std::mutex> lock(procgrid_links_key);
    list = initial_procgrid_desc;
    initial_procgrid_desc = current_procgrid_desc = nullptr;
    global_number_procgrid_descs = 0;
    parked.clear();
  }
  while (list) {
    VRENK_procgrid_desc_p next = list->next;
    destroy_grid(list);
    list = next;
  }
  return 0;
}

}  // extern "C"

#include "vrenk_describe.h"

// The registry's dump: the list from its first grid, each next link read
// under the registry's own mutex.
extern "C" void VRENK_describe_existing_procgrids(int process, int level) {
  if (process >= 0 && VRENK_myrank != process) return;
  VRENK_procgrid_desc_p first;
  {
    std::lock_guard<std::mutex> lock(procgrid_links_key);
    first = initial_procgrid_desc;
  }
  KOV_i_print_procgrid(first, &procgrid_links_key, level);
}
