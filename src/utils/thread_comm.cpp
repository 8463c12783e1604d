// Per-thread world communicators: every thread works on the library's
// world communicator until it sets up a private duplicate of one of its
// own; each private communicator is named by a cookie that all its
// processes agree on.
#include <atomic>
#include <cstdlib>
#include <mutex>
#include <vector>

#include <mpi.h>

#include "native_threads.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_safety.h"
#include "vrenk_sysinfo.h"
#include "vrenk_thread_comm.h"
#include "vrenk_threads.h"

#include <kov/kov_errno-c.h>

namespace {

// The thread's world communicator, bound under a key on first use.
std::mutex comm_world_key_mutex;
bool comm_world_key_made = false;
thread_key_t comm_world_key;

struct intcomm_entry {
  MPI_Comm user_comm = MPI_COMM_NULL;
  MPI_Comm internal_comm = MPI_COMM_NULL;
  int keyval = MPI_KEYVAL_INVALID;
  int in_use = 0;
  int cookie = -1;
  int refcount = 0;
};

mutex_t intcomm_mutex = PTHREAD_MUTEX_INITIALIZER;
cond_t intcomm_cv = PTHREAD_COND_INITIALIZER;
// Never destroyed, like the entries it holds: a program that never shut the
// library down leaves them reachable, and MPI_Finalize's attribute
// callbacks may still read them.
std::vector<intcomm_entry *> &intcomm_list = *new std::vector<intcomm_entry *>;
int intcomm_active = 0;

// Cookie agreement: a counter and, on rank 0 of the library's world, a
// busy count that lets one agreement run at a time.
mutex_t cookie_mutex = PTHREAD_MUTEX_INITIALIZER;
cond_t cookie_cv = PTHREAD_COND_INITIALIZER;
int cookie_counter = 1;
int cookie_busy = 0;

// Private communicators belong to one library run: a binding or cached
// cookie from an earlier run (before a KOV_exit) counts as none.
std::atomic<unsigned> generation{1};

struct Binding {
  MPI_Comm comm;  // MPI_COMM_NULL: the library's world, whatever its handle
  unsigned generation;
};

// The thread's cached cookie (address of its entry's cookie).
thread_local const int *cached_cookie = nullptr;
thread_local unsigned cached_generation = 0;

void make_world_key() {
  std::lock_guard<std::mutex> hold(comm_world_key_mutex);
  if (!comm_world_key_made) {
    thr_keycreate(&comm_world_key, VRENK_thread_free_tsd);
    comm_world_key_made = true;
  }
}

bool congruent_with_world(MPI_Comm comm) {
  int r = MPI_UNEQUAL;
  MPI_Comm_compare(comm, VRENK_COMM_WORLD, &r);
  return r == MPI_IDENT || r == MPI_CONGRUENT;
}

}  // namespace

extern "C" {

void VRENK_i_MPI_get_comm_world(MPI_Comm *comm) {
  if (!VRENK_i_mt_is_enabled()) {
    *comm = VRENK_COMM_WORLD;
    return;
  }
  make_world_key();
  void *mine = nullptr;
  thr_getspecific(comm_world_key, &mine);
  if (!mine) {
    VRENK_i_MPI_set_comm_world(VRENK_COMM_WORLD);
    thr_getspecific(comm_world_key, &mine);
    if (!mine) KOV_i_error_internal("vrenk_threads_comm", 724);
  }
  const auto *b = static_cast<Binding *>(mine);
  *comm = b->comm == MPI_COMM_NULL || b->generation != generation.load() ? VRENK_COMM_WORLD : b->comm;
}

void VRENK_i_MPI_set_comm_world(MPI_Comm comm) {
  if (!VRENK_i_mt_is_enabled()) return;
  make_world_key();
  void *mine = nullptr;
  thr_getspecific(comm_world_key, &mine);
  if (!mine) {
    mine = std::malloc(sizeof(Binding));
    if (!mine) KOV_i_error_malloc();
    thr_setspecific(comm_world_key, mine);
  }
  *static_cast<Binding *>(mine) = {comm == VRENK_COMM_WORLD ? MPI_COMM_NULL : comm, generation.load()};
  cached_cookie = nullptr;
}

void kov_i_mpi_get_comm_world_(MPI_Fint *comm) {
  MPI_Comm c;
  VRENK_i_MPI_get_comm_world(&c);
  *comm = MPI_Comm_c2f(c);
}

int KOV_i_update_cookie_counter(MPI_Comm comm) {
  if (comm == MPI_COMM_NULL) {
    mutex_lock(&cookie_mutex);
    while (cookie_busy) cond_wait(&cookie_cv, &cookie_mutex);
    cookie_counter = 1;
    mutex_unlock(&cookie_mutex);
    return -1;
  }
  if (!congruent_with_world(comm)) KOV_i_error_internal("vrenk_threads_comm", 106);
  int world_rank = 0;
  MPI_Comm_rank(VRENK_COMM_WORLD, &world_rank);
  if (world_rank == 0) {
    mutex_lock(&cookie_mutex);
    while (cookie_busy) cond_wait(&cookie_cv, &cookie_mutex);
    ++cookie_busy;
    mutex_unlock(&cookie_mutex);
  }
  MPI_Barrier(comm);
  mutex_lock(&cookie_mutex);
  if (cookie_busy > 1) KOV_i_error_internal("vrenk_threads_comm", 143);
  const int mine = ++cookie_counter;
  mutex_unlock(&cookie_mutex);
  int cookie = mine;
  MPI_Allreduce(&mine, &cookie, 1, MPI_INT, MPI_MAX, comm);
  // Every process of comm leaves with the agreed value as its counter, so
  // the next agreement starts above it everywhere.
  mutex_lock(&cookie_mutex);
  if (cookie_counter < cookie) cookie_counter = cookie;
  mutex_unlock(&cookie_mutex);
  MPI_Barrier(comm);
  if (world_rank == 0) {
    mutex_lock(&cookie_mutex);
    --cookie_busy;
    cond_broadcast(&cookie_cv);
    mutex_unlock(&cookie_mutex);
  }
  return cookie;
}

int KOV_thread_nullify_user_comm(MPI_Comm, int keyval, void *attr, void *) {
  mutex_lock(&intcomm_mutex);
  if (!intcomm_list.empty() && attr) {
    auto *e = static_cast<intcomm_entry *>(attr);
    if (e->keyval != keyval) KOV_i_error_internal("vrenk_threads_comm", 390);
    e->user_comm = MPI_COMM_NULL;
  }
  mutex_unlock(&intcomm_mutex);
  return MPI_SUCCESS;
}

void KOV_thread_internal_comm_cleanup(void) {
  mutex_lock(&intcomm_mutex);
  std::vector<intcomm_entry *> list;
  list.swap(intcomm_list);
  intcomm_active = 0;
  ++generation;
  mutex_unlock(&intcomm_mutex);
  KOV_i_update_cookie_counter(MPI_COMM_NULL);
  for (intcomm_entry *e : list) {
    if (e->in_use) {
      // The user's communicator may outlive the library: detach the entry
      // from it first, so that freeing it later finds nothing of ours.
      if (e->user_comm != MPI_COMM_NULL && e->keyval != MPI_KEYVAL_INVALID)
        MPI_Comm_delete_attr(e->user_comm, e->keyval);
      VRENK_i_nonworld_comm_free(&e->internal_comm);
      if (e->keyval != MPI_KEYVAL_INVALID) MPI_Comm_free_keyval(&e->keyval);
    }
    delete e;
  }
}

MPI_Comm VRENK_thread_get_internal_comm(MPI_Comm user) {
  if (!VRENK_i_mt_is_enabled()) return VRENK_COMM_WORLD;
  mutex_lock(&intcomm_mutex);
  if (intcomm_active >= static_cast<int>(intcomm_list.size()))
    for (int k = 0; k < 16; ++k) intcomm_list.push_back(new intcomm_entry);
  intcomm_entry *free_entry = nullptr;
  int seen = 0;
  for (size_t k = 0; k < intcomm_list.size(); ++k) {
    intcomm_entry *e = intcomm_list[k];
    if (!e->in_use) {
      if (!free_entry) free_entry = e;
      continue;
    }
    ++seen;
    int r = MPI_UNEQUAL;
    if (e->user_comm != MPI_COMM_NULL && e->user_comm == user) MPI_Comm_compare(e->user_comm, user, &r);
    if (r == MPI_IDENT) {
      while (e->internal_comm == MPI_COMM_NULL || e->cookie == -1) cond_wait(&intcomm_cv, &intcomm_mutex);
      ++e->refcount;
      MPI_Comm c = e->internal_comm;
      mutex_unlock(&intcomm_mutex);
      return c;
    }
    if (seen >= intcomm_active && free_entry) break;
  }
  intcomm_entry *e = free_entry;
  e->user_comm = user;
  e->in_use = 1;
  e->cookie = -1;
  e->refcount = 1;
  if (++intcomm_active == 1) KOV_cleanup_register_func(KOV_thread_internal_comm_cleanup);
  mutex_unlock(&intcomm_mutex);

  MPI_Comm internal = MPI_COMM_NULL;
  MPI_Comm_dup(user, &internal);
  const int cookie = KOV_i_update_cookie_counter(internal);
  int keyval = MPI_KEYVAL_INVALID;
  MPI_Comm_create_keyval(MPI_COMM_NULL_COPY_FN, KOV_thread_nullify_user_comm, &keyval, nullptr);
  mutex_lock(&intcomm_mutex);
  e->keyval = keyval;
  mutex_unlock(&intcomm_mutex);
  MPI_Comm_set_attr(user, keyval, e);
  mutex_lock(&intcomm_mutex);
  e->cookie = cookie;
  e->internal_comm = internal;
  cond_broadcast(&intcomm_cv);
  mutex_unlock(&intcomm_mutex);
  return internal;
}

// The work comes before the scope, so that at the higher levels its
// barriers run on the new communicator; at level 0 no scope is opened.
int KOV_thread_comm_setup(MPI_Comm comm) {
  constexpr kov::Road road{.start = kov::Start::require, .open = kov::Open::after_body_unless_0};
  return kov::entry<road>("KOV_thread_comm_setup", [&] {
    if (comm == MPI_COMM_NULL) return KOV_ERR_ARG_NULL;
    if (!congruent_with_world(comm)) return KOV_ERR_COMM_INVAL;
    if (!VRENK_i_mt_is_enabled()) return KOV_ERR_THREAD_UNSAFE;
    MPI_Comm internal = VRENK_thread_get_internal_comm(comm);
    VRENK_i_MPI_set_comm_world(internal);
    KOV_sys_cpus_per_proc();  // the thread's node membership, collective over internal
    return 0;
  });
}

void kov_thread_comm_setup_(MPI_Fint *comm, int *ierr) { *ierr = KOV_thread_comm_setup(MPI_Comm_f2c(*comm)); }

int VRENK_i_get_thread_cookie(void) {
  if (!VRENK_i_mt_is_enabled()) return 1;
  if (cached_cookie && cached_generation == generation.load()) return *cached_cookie;
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  if (world == VRENK_COMM_WORLD) return 1;
  mutex_lock(&intcomm_mutex);
  int seen = 0;
  for (intcomm_entry *e : intcomm_list) {
    if (!e->in_use) continue;
    while (e->internal_comm == MPI_COMM_NULL) cond_wait(&intcomm_cv, &intcomm_mutex);
    int r = MPI_UNEQUAL;
    MPI_Comm_compare(e->internal_comm, world, &r);
    if (r == MPI_IDENT) {
      while (e->cookie == -1) cond_wait(&intcomm_cv, &intcomm_mutex);
      cached_cookie = &e->cookie;
      cached_generation = generation.load();
      const int c = e->cookie;
      mutex_unlock(&intcomm_mutex);
      return c;
    }
    if (++seen >= intcomm_active) break;
  }
  mutex_unlock(&intcomm_mutex);
  return 1;
}

}  // extern "C"
