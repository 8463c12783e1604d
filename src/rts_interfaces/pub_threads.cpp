// Hooks of the grid layer and of the distributed linear-algebra routines:
// locks, the library BLACS communicator, the grid-context cache, and the
// work records kept per communicator cookie or per thread.
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "native_threads.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_pub_threads.h"

namespace {

mutex_t blacs_mutex = PTHREAD_MUTEX_INITIALIZER;
mutex_t sys2blacs_mutex = PTHREAD_MUTEX_INITIALIZER;
mutex_t blacs_pinfo_mutex = PTHREAD_MUTEX_INITIALIZER;
mutex_t clartg_mutex = PTHREAD_MUTEX_INITIALIZER, zlartg_mutex = PTHREAD_MUTEX_INITIALIZER,
        dlartg_mutex = PTHREAD_MUTEX_INITIALIZER, slartg_mutex = PTHREAD_MUTEX_INITIALIZER,
        dlamch_mutex = PTHREAD_MUTEX_INITIALIZER, slamch_mutex = PTHREAD_MUTEX_INITIALIZER;

bool library_up() {
  int up = 0;
  VRENK_initialized(&up);
  return up;
}

MPI_Comm thread_world() {
  MPI_Comm w;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

// Library BLACS communicator: one outside multithreaded mode, one per
// cookie in it.
std::mutex blacs_comm_mutex;
int blacs_comm_initialized = 0;
MPI_Comm base_blacs_comm = MPI_COMM_NULL;
std::map<int, MPI_Comm> blacs_comm_by_cookie;
bool blacs_comm_forget_registered = false;

// A communicator set during one run of the library does not outlive it:
// shut-down releases the communicators it could name, so the next run
// starts from the thread's world communicator again.
void forget_blacs_comm() {
  std::lock_guard<std::mutex> lock(blacs_comm_mutex);
  blacs_comm_initialized = 0;
  base_blacs_comm = MPI_COMM_NULL;
  blacs_comm_by_cookie.clear();
  blacs_comm_forget_registered = false;
}

// Grid-context cache. An entry whose count falls to 0 gives its number
// back and keeps the grid layer's record (`parked`, context -1); a hit
// attaches the record again under the lowest free number. Numbers are thus
// handed out as by a layer that frees a context at its exit, so processes
// that make and exit the same grids in the same order hold the same
// numbers, while the communicators are made once.
//
// The cache holds at most kGridsPerComm entries per carving communicator
// (and cookie); a new entry beyond that drops the least recently requested
// one. Every process of a communicator makes the same requests over it in
// the same order, so all of them drop the same entry and keep hitting or
// missing together; the choice therefore rests on the requests alone, never
// on the exits, which only the members of a grid make. A dropped entry that
// is parked has its communicators released; one still held goes on living
// unshared, and its last exit releases it.
constexpr int kGridsPerComm = 32;
struct bctxt_info {
  int nprow, npcol;
  std::vector<int> map;
  int cookie;
  MPI_Comm comm;
  int refcount;
  int context;
  void *parked;
  unsigned long last_use;  // request clock of the latest request
};
// A held context no request can share any more.
struct unshared_info {
  int context;
  int refcount;
};
std::mutex bctxt_caching_mutex;
int bctxt_caching_active = 1;
unsigned long request_clock = 0;  // guarded by the grid-layer lock
// The cache's lists are never destroyed: MPI_Finalize releases the
// communicators a program left behind, and their attribute callbacks reach
// these lists after static destruction may have begun; what a program that
// never shut the library down leaves in them stays reachable.
// In registration order.
std::vector<bctxt_info> &bctxt_info_base = *new std::vector<bctxt_info>;
// Records no request can reach again (their communicator was released, or
// their entry was dropped), waiting to be freed outside the grid-layer lock.
std::vector<void *> &orphans = *new std::vector<void *>;
std::vector<unshared_info> &unshared = *new std::vector<unshared_info>;
const KOV_blacs_record_ops_t *record_ops = nullptr;

// Takes an entry out of the cache: its parked record waits to be freed, a
// held context lives on unshared. Called with the grid-layer lock held.
void drop_entry(bctxt_info &e) {
  if (e.parked)
    orphans.push_back(e.parked);
  else if (e.context >= 0 && e.refcount > 0)
    unshared.push_back({e.context, e.refcount});
  e.parked = nullptr;
}

// Keeps at most kGridsPerComm entries of comm and cookie, dropping the least
// recently requested ones. Called with the grid-layer lock held.
void bound_entries(MPI_Comm comm, int cookie) {
  for (;;) {
    int count = 0;
    auto oldest = bctxt_info_base.end();
    for (auto it = bctxt_info_base.begin(); it != bctxt_info_base.end(); ++it) {
      if (it->comm != comm || it->cookie != cookie) continue;
      ++count;
      if (oldest == bctxt_info_base.end() || it->last_use < oldest->last_use) oldest = it;
    }
    if (count <= kGridsPerComm) return;
    drop_entry(*oldest);
    bctxt_info_base.erase(oldest);
  }
}

int cache_cookie() { return library_up() ? VRENK_i_get_thread_cookie() : 0; }

// Entries name their communicator by handle, and MPI may hand a released
// communicator's handle to a new one. Every communicator with entries
// therefore carries an attribute; its deletion, when the communicator is
// released, retires the entries: they leave the cache, their held contexts
// keep their counts but never match a request again.
int cache_keyval = MPI_KEYVAL_INVALID;

int retire_entries(MPI_Comm comm, int, void *, void *) {
  VRENK_thread_blacs_lock();
  for (auto it = bctxt_info_base.begin(); it != bctxt_info_base.end();) {
    if (it->comm == comm) {
      drop_entry(*it);
      it = bctxt_info_base.erase(it);
    } else {
      ++it;
    }
  }
  VRENK_thread_blacs_unlock();
  return MPI_SUCCESS;
}

// Called with the grid-layer lock held.
void watch_communicator(MPI_Comm comm) {
  if (cache_keyval == MPI_KEYVAL_INVALID)
    MPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, retire_entries, &cache_keyval, nullptr);
  void *value = nullptr;
  int present = 0;
  MPI_Comm_get_attr(comm, cache_keyval, &value, &present);
  if (!present) MPI_Comm_set_attr(comm, cache_keyval, nullptr);
}

// Per-cookie records of the PB-BLAS tools.
std::mutex records_mutex;
KOV_pbbuf_t static_pbbuf = {nullptr, 0, -1};
char static_ptop[7] = "      ";
// The records, each with its work buffer, live as long as the process.
struct PbbufRecords : std::map<int, KOV_pbbuf_t *> {
  ~PbbufRecords() {
    for (auto &entry : *this) {
      std::free(entry.second->buffer);
      std::free(entry.second);
    }
  }
};
struct PtopRecords : std::map<int, char *> {
  ~PtopRecords() {
    for (auto &entry : *this) std::free(entry.second);
  }
};
PbbufRecords pbbuf_by_cookie;
PtopRecords ptop_by_cookie;

// PUMMA context: one static cell, or one cell per thread.
int static_pumma_context = -100;
std::once_flag pumma_key_once;
thread_key_t pumma_key;

}  // namespace

extern "C" {

void VRENK_thread_blacs_lock(void) { mutex_lock(&blacs_mutex); }
void VRENK_thread_blacs_unlock(void) { mutex_unlock(&blacs_mutex); }
void VRENK_thread_blacs_sys2blacs_lock(void) {
  if (VRENK_i_mt_is_enabled()) mutex_lock(&sys2blacs_mutex);
}
void VRENK_thread_blacs_sys2blacs_unlock(void) {
  if (VRENK_i_mt_is_enabled()) mutex_unlock(&sys2blacs_mutex);
}
void VRENK_thread_blacs_pinfo_lock(void) { mutex_lock(&blacs_pinfo_mutex); }
void VRENK_thread_blacs_pinfo_unlock(void) { mutex_unlock(&blacs_pinfo_mutex); }

MPI_Comm KOV_i_MPI_get_blacs_comm(void) {
  if (!library_up()) return MPI_COMM_WORLD;
  if (VRENK_i_mt_is_enabled()) {
    {
      std::lock_guard<std::mutex> lock(blacs_comm_mutex);
      if (blacs_comm_initialized) {
        auto it = blacs_comm_by_cookie.find(VRENK_i_get_thread_cookie());
        if (it != blacs_comm_by_cookie.end()) return it->second;
      }
    }
    return thread_world();
  }
  return blacs_comm_initialized ? base_blacs_comm : thread_world();
}

void KOV_i_MPI_set_blacs_comm(MPI_Comm comm) {
  bool first_in_run = false;
  {
    std::lock_guard<std::mutex> lock(blacs_comm_mutex);
    blacs_comm_initialized = 1;
    if (VRENK_i_mt_is_enabled())
      blacs_comm_by_cookie[VRENK_i_get_thread_cookie()] = comm;
    else
      base_blacs_comm = comm;
    if (library_up() && !blacs_comm_forget_registered)
      first_in_run = blacs_comm_forget_registered = true;
  }
  if (first_in_run) KOV_cleanup_register_func(forget_blacs_comm);
}

void KOV_i_MPI_reset_blacs_comm(void) {
  if (library_up()) KOV_i_MPI_set_blacs_comm(thread_world());
}

int KOV_i_blacs_context_status(void) {
  std::lock_guard<std::mutex> lock(bctxt_caching_mutex);
  return bctxt_caching_active;
}

void KOV_i_blacs_context_set(int flag) {
  std::lock_guard<std::mutex> lock(bctxt_caching_mutex);
  bctxt_caching_active = flag;
}

void KOV_i_blacs_context_register(int nprow, int npcol, const int *map, MPI_Comm comm,
                                  int context) {
  if (!KOV_i_blacs_context_status()) return;
  watch_communicator(comm);
  int n = nprow * npcol;
  const int cookie = cache_cookie();
  bctxt_info_base.push_back({nprow, npcol, std::vector<int>(map, map + (n > 0 ? n : 0)), cookie,
                             comm, 1, context, nullptr, ++request_clock});
  bound_entries(comm, cookie);
}

namespace {

// The live cache entry of this thread for the grid, or null.
bctxt_info *find_cached(int nprow, int npcol, const int *map, MPI_Comm comm) {
  if (!KOV_i_blacs_context_status()) return nullptr;
  const int cookie = cache_cookie();
  const bool compare_comms = library_up();
  const int n = nprow * npcol;
  for (bctxt_info &e : bctxt_info_base) {
    if (e.nprow != nprow || e.npcol != npcol || e.cookie != cookie) continue;
    if (e.comm == MPI_COMM_NULL) continue;  // retired
    if (compare_comms) {
      int result;
      MPI_Comm_compare(e.comm, comm, &result);
      if (result != MPI_IDENT) continue;
    }
    if (n > 0 && std::memcmp(e.map.data(), map, sizeof(int) * n) != 0) continue;
    return &e;
  }
  return nullptr;
}

}  // namespace

int KOV_i_blacs_context_hasdup(int nprow, int npcol, const int *map, MPI_Comm comm) {
  return find_cached(nprow, npcol, map, comm) != nullptr;
}

int KOV_i_blacs_context_checkdup(int nprow, int npcol, const int *map, MPI_Comm comm,
                                 int *context) {
  bctxt_info *e = find_cached(nprow, npcol, map, comm);
  if (!e) return 0;
  if (e->parked) {
    e->context = record_ops->attach(e->parked);
    e->parked = nullptr;
  }
  ++e->refcount;
  e->last_use = ++request_clock;
  *context = e->context;
  return 1;
}

// Only a number this process holds is counted down; -1 (outside a grid) and
// parked entries have none.
void KOV_i_blacs_context_record_ops(const KOV_blacs_record_ops_t *ops) {
  VRENK_thread_blacs_lock();
  record_ops = ops;
  VRENK_thread_blacs_unlock();
}

void KOV_i_blacs_context_decount(int context) {
  if (!library_up() || context < 0) return;
  VRENK_thread_blacs_lock();
  bool found = false;
  for (bctxt_info &e : bctxt_info_base)
    if (e.context == context) {
      found = true;
      if (--e.refcount <= 0 && record_ops) {
        e.refcount = 0;
        e.context = -1;
        e.parked = record_ops->detach(context);
      }
      break;
    }
  // A context no request shares any more is released by its last exit.
  for (auto it = unshared.begin(); !found && it != unshared.end(); ++it)
    if (it->context == context) {
      found = true;
      if (--it->refcount <= 0 && record_ops) {
        orphans.push_back(record_ops->detach(context));
        unshared.erase(it);
      }
      break;
    }
  VRENK_thread_blacs_unlock();
  KOV_i_blacs_context_sweep();
}

// Frees the orphaned records. Freeing their communicators may retire
// entries carved from them, which adds orphans, so it runs until none is
// left.
void KOV_i_blacs_context_sweep(void) {
  for (;;) {
    VRENK_thread_blacs_lock();
    std::vector<void *> batch;
    batch.swap(orphans);
    // Read under the lock: the grid layer stores the operations at every
    // first use of a grid, from whichever thread makes one.
    const KOV_blacs_record_ops_t *ops = record_ops;
    VRENK_thread_blacs_unlock();
    if (batch.empty()) return;
    for (void *record : batch) ops->release(record);
  }
}

// The parked records are released with the list; the live contexts stay
// with their holders, whose exits free them now that caching is off.
void KOV_i_blacs_context_freelist(void) {
  if (KOV_i_blacs_context_status()) return;
  VRENK_thread_blacs_lock();
  std::vector<bctxt_info> entries;
  entries.swap(bctxt_info_base);
  for (bctxt_info &e : entries)
    if (e.parked) orphans.push_back(e.parked);
  unshared.clear();
  VRENK_thread_blacs_unlock();
  KOV_i_blacs_context_sweep();
  // With no entries left the key goes too; communicators still carrying
  // the attribute keep it alive in MPI until they are released, and a
  // later run of the library makes a key of its own.
  int down = 0;
  MPI_Finalized(&down);
  if (cache_keyval != MPI_KEYVAL_INVALID && !down) MPI_Comm_free_keyval(&cache_keyval);
  cache_keyval = MPI_KEYVAL_INVALID;
}

void kov_thread_getpbbuf(KOV_pbbuf_t **record) {
  if (!VRENK_i_mt_is_enabled()) {
    *record = &static_pbbuf;
    return;
  }
  std::lock_guard<std::mutex> lock(records_mutex);
  KOV_pbbuf_t *&r = pbbuf_by_cookie[VRENK_i_get_thread_cookie()];
  if (!r) {
    r = static_cast<KOV_pbbuf_t *>(std::malloc(sizeof(KOV_pbbuf_t)));
    if (!r) KOV_i_error_malloc();
    *r = {nullptr, 0, -1};
  }
  *record = r;
}

void kov_thread_ptop(char **topologies) {
  if (!VRENK_i_mt_is_enabled()) {
    *topologies = static_ptop;
    return;
  }
  std::lock_guard<std::mutex> lock(records_mutex);
  char *&t = ptop_by_cookie[VRENK_i_get_thread_cookie()];
  if (!t) {
    t = static_cast<char *>(std::malloc(7));
    if (!t) KOV_i_error_malloc();
    std::memcpy(t, "      ", 7);
  }
  *topologies = t;
}

void kov_i_mt_is_enabled_(int *out) { *out = VRENK_i_mt_is_enabled() ? 1 : 0; }

void pumma_i_ictxt_(int *context, int *set) {
  int *cell = &static_pumma_context;
  if (VRENK_i_mt_is_enabled()) {
    std::call_once(pumma_key_once, [] { thr_keycreate(&pumma_key, std::free); });
    void *mine = nullptr;
    thr_getspecific(pumma_key, &mine);
    if (!mine) {
      if (!*set) KOV_i_error_internal("pub_threads", 879);
      mine = std::malloc(sizeof(int));
      if (!mine) KOV_i_error_malloc();
      thr_setspecific(pumma_key, mine);
    }
    cell = static_cast<int *>(mine);
  }
  if (*set) {
    *cell = *context;
    return;
  }
  if (*cell == -100) KOV_i_error_internal("pub_threads", 895);
  *context = *cell;
}

void kov_thread_clartg_lock_(void) { mutex_lock(&clartg_mutex); }
void kov_thread_clartg_unlock_(void) { mutex_unlock(&clartg_mutex); }
void kov_thread_zlartg_lock_(void) { mutex_lock(&zlartg_mutex); }
void kov_thread_zlartg_unlock_(void) { mutex_unlock(&zlartg_mutex); }
void kov_thread_dlartg_lock_(void) { mutex_lock(&dlartg_mutex); }
void kov_thread_dlartg_unlock_(void) { mutex_unlock(&dlartg_mutex); }
void kov_thread_slartg_lock_(void) { mutex_lock(&slartg_mutex); }
void kov_thread_slartg_unlock_(void) { mutex_unlock(&slartg_mutex); }
void kov_thread_dlamch_lock_(void) { mutex_lock(&dlamch_mutex); }
void kov_thread_dlamch_unlock_(void) { mutex_unlock(&dlamch_mutex); }
void kov_thread_slamch_lock_(void) { mutex_lock(&slamch_mutex); }
void kov_thread_slamch_unlock_(void) { mutex_unlock(&slamch_mutex); }

}  // extern "C"
