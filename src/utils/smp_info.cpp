// Which processes of a communicator share an SMP node. A node is known by
// the lowest rank among the processes that share its memory
// (MPI_COMM_TYPE_SHARED): host identifiers do not tell Linux hosts apart.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_sysinfo.h"

namespace {

// Guards the links of the entry list and is held only for short walks, never during the collective
// calls that build an entry.
std::mutex smp_config_mutex;
smp_info_entry_t *smp_info_base = nullptr;
// Bumped by the cleanup, so that a thread's cached entry is never one freed
// under it.
std::atomic<unsigned long> smp_generation{1};

// The entry is usable only while its generation equals smp_generation. That counter starts at 1,
// so the initial 0 does not match.
struct CachedEntry {
  smp_info_entry_t *entry = nullptr;
  unsigned long generation = 0;
};
thread_local CachedEntry cached_entry;

// At least one int is requested even for n of 0, so a null from calloc can only mean that memory
// ran out.
int *alloc_ints(int n) {
  auto *p = static_cast<int *>(std::calloc(n > 0 ? n : 1, sizeof(int)));
  if (!p) KOV_i_error_malloc();
  return p;
}

void cache_for_thread(smp_info_entry_t *e) {
  if (!VRENK_i_mt_is_enabled()) return;
  cached_entry.entry = e;
  cached_entry.generation = smp_generation;
}

void free_comm(MPI_Comm *c) {
  int down = 0;
  // MPI_Comm_free may not be called once MPI is finalised, so a late cleanup just drops the
  // handle.
  MPI_Finalized(&down);
  if (!down && *c != MPI_COMM_NULL) MPI_Comm_free(c);
  *c = MPI_COMM_NULL;
}

}  // namespace

extern "C" {

// Node numbers are given in order of first appearance. Hosts 0, 0, 2, 0 give smp_index 0, 0, 1, 0
// and smp_size 3, 3, 1, 3; with myhost 0 the list is 0, 1, 3. Each output array needs room for n
// entries.
void KOV_i_smp_lists_from_hosts(int n, const long *host, long myhost, int *same_smp_list,
                                int *n_same_smp, int *smp_size, int *smp_index) {
  int nsame = 0, node = 0;
  for (int i = 0; i < n; ++i) {
    if (host[i] == myhost) same_smp_list[nsame++] = i;
    smp_size[i] = 1;
    smp_index[i] = node;
    bool shared = false;
    // Each matching pair is met once and raises both counts, so every member ends with the full
    // size of its node.
    for (int j = 0; j < i; ++j) {
      if (host[j] != host[i]) continue;
      ++smp_size[j];
      ++smp_size[i];
      if (!shared) smp_index[i] = smp_index[j];
      shared = true;
    }
    if (!shared) ++node;
  }
  *n_same_smp = nsame;
}

// Collective over comm: every process of it must call this together.
void KOV_i_sys_fill_smp_lists(MPI_Comm comm, int *same_smp_list, int *n_same_smp, int *smp_size,
                              int *smp_index) {
  int rank, n;
  MPI_Comm_rank(comm, &rank);
  MPI_Comm_size(comm, &n);
  MPI_Comm node;
  MPI_Comm_split_type(comm, MPI_COMM_TYPE_SHARED, rank, MPI_INFO_NULL, &node);
  int leader = rank;
  // The minimum is taken over ranks in comm, not in node, so two nodes cannot end up with the same
  // leader.
  MPI_Allreduce(MPI_IN_PLACE, &leader, 1, MPI_INT, MPI_MIN, node);
  MPI_Comm_free(&node);
  long me = leader;
  auto *host = static_cast<long *>(std::malloc(sizeof(long) * n));
  if (!host) KOV_i_error_malloc();
  MPI_Allgather(&me, 1, MPI_LONG, host, 1, MPI_LONG, comm);
  KOV_i_smp_lists_from_hosts(n, host, me, same_smp_list, n_same_smp, smp_size, smp_index);
  std::free(host);
}

smp_info_entry_t *KOV_i_sys_get_smp_info_entry(void) {
  // The generation test must come with the pointer test, since the cleanup frees entries without
  // clearing other threads' caches.
  if (VRENK_i_mt_is_enabled() && cached_entry.entry && cached_entry.generation == smp_generation)
    return cached_entry.entry;
  MPI_Comm comm;
  VRENK_i_MPI_get_comm_world(&comm);
  smp_info_entry_t *congruent = nullptr;
  {
    std::lock_guard<std::mutex> lock(smp_config_mutex);
    for (smp_info_entry_t *e = smp_info_base; e; e = e->next) {
      int result;
      MPI_Comm_compare(e->comm, comm, &result);
      if (result == MPI_IDENT) {
        cache_for_thread(e);
        return e;
      }
      // A congruent communicator has the same processes in the same order, so its node lists hold
      // here too. Its smp_comm is not shared; the new entry makes its own.
      if (result == MPI_CONGRUENT && !congruent) congruent = e;
    }
  }
  // Building an entry is collective: no lock is held across it.
  auto *e = static_cast<smp_info_entry_t *>(std::calloc(1, sizeof(smp_info_entry_t)));
  if (!e) KOV_i_error_malloc();
  int rank;
  MPI_Comm_size(comm, &e->nprocs);
  MPI_Comm_rank(comm, &rank);
  e->same_smp_list = alloc_ints(e->nprocs);
  e->smp_size = alloc_ints(e->nprocs);
  e->smp_index = alloc_ints(e->nprocs);
  // The handle is stored without duplication, and the cleanup does not free it.
  e->comm = comm;
  if (congruent) {
    e->n_same_smp = congruent->n_same_smp;
    for (int i = 0; i < e->nprocs; ++i) {
      e->same_smp_list[i] = congruent->same_smp_list[i];
      e->smp_size[i] = congruent->smp_size[i];
      e->smp_index[i] = congruent->smp_index[i];
    }
    e->cpus_per_proc = congruent->cpus_per_proc;
  } else {
    KOV_i_sys_fill_smp_lists(comm, e->same_smp_list, &e->n_same_smp, e->smp_size, e->smp_index);
    // With 16 processors online and 4 processes on the node this gives 4.0. The divisor is at
    // least 1, because a process always finds itself in its own list.
    e->cpus_per_proc =
        static_cast<float>(KOV_i_ncpus_online()) / static_cast<float>(e->n_same_smp);
  }
  // Either all processes share one node or none sees a full count, so all make the same collective
  // call. In the split, smp_index is the colour and the old rank keeps the order.
  if (e->n_same_smp == e->nprocs)
    MPI_Comm_dup(comm, &e->smp_comm);
  else
    MPI_Comm_split(comm, e->smp_index[rank], rank, &e->smp_comm);
  e->on_single_smp = e->n_same_smp == e->nprocs;
  std::lock_guard<std::mutex> lock(smp_config_mutex);
  smp_info_entry_t **tail = &smp_info_base;
  while (*tail) tail = &(*tail)->next;
  *tail = e;
  cache_for_thread(e);
  return e;
}

void KOV_sys_smp_info_init(void) {
  smp_info_entry_t *e = KOV_i_sys_get_smp_info_entry();
  KOV_i_sysconf_info_init(e->smp_comm);
  KOV_cleanup_register_func(KOV_i_sys_smp_info_cleanup);
}

// The list belongs to the entry: callers must not free it, and it is gone after the cleanup. The
// first call for a communicator may build the entry, which is collective.
void KOV_sys_get_same_smp_list(int **list, int *n) {
  smp_info_entry_t *e = KOV_i_sys_get_smp_info_entry();
  *list = e->same_smp_list;
  *n = e->n_same_smp;
}

void KOV_sys_get_node_smp_info(int **smp_size, int **smp_index, int *nprocs) {
  smp_info_entry_t *e = KOV_i_sys_get_smp_info_entry();
  *smp_size = e->smp_size;
  *smp_index = e->smp_index;
  *nprocs = e->nprocs;
}

MPI_Comm KOV_sys_get_smp_comm(void) { return KOV_i_sys_get_smp_info_entry()->smp_comm; }
int KOV_sys_on_single_smp(void) { return KOV_i_sys_get_smp_info_entry()->on_single_smp; }
float KOV_sys_cpus_per_proc(void) { return KOV_i_sys_get_smp_info_entry()->cpus_per_proc; }

void KOV_i_sys_smp_info_cleanup(void) {
  smp_info_entry_t *list;
  {
    std::lock_guard<std::mutex> lock(smp_config_mutex);
    list = smp_info_base;
    smp_info_base = nullptr;
    // Raised under the same lock that detaches the list, before anything is freed, so a later
    // lookup rejects its cached pointer.
    ++smp_generation;
  }
  while (list) {
    smp_info_entry_t *next = list->next;
    std::free(list->same_smp_list);
    std::free(list->smp_size);
    std::free(list->smp_index);
    free_comm(&list->smp_comm);
    std::free(list);
    list = next;
  }
}

}  // extern "C"
