// Descriptor data locks: counting (the owner may take them again) and taken
// over several operands in all-or-nothing passes, so that a caller never
// holds one lock while it waits for another.
#include <cstdlib>
#include <vector>

#include "native_threads.h"
#include "sparse_desc.h"
#include "vrenk_errors.h"
#include "vrenk_handles.h"
#include "vrenk_global.h"
#include "vrenk_locks.h"
#include "vrenk_proc_grid.h"

namespace {

bool owner_is_me(const VRENK_data_lock_s *l) {
  return l->level > 0 && pthread_equal(l->thread_id, pthread_self());
}

void release(VRENK_data_lock_p l) {
  mutex_lock(l->data_lock_mutex);
  if (--l->level <= 0) {
    l->level = 0;
    if (l->waiters > 0) cond_signal(l->data_lock_cv);
  }
  mutex_unlock(l->data_lock_mutex);
}

// All-or-nothing passes over the locks: a caller waits on one lock only,
// holding none, so no two callers can wait on each other.
void lock_all(VRENK_data_lock_p *locks, int n) {
  bool warn = KOV_get_safety() >= 2;
  int start = 0;
  std::vector<char> taken(n);
  for (;;) {
    std::fill(taken.begin(), taken.end(), 0);
    int busy = -1;
    for (int j = 0; j < n && busy < 0; ++j) {
      const int p = (start + j) % n;
      VRENK_data_lock_p l = locks[p];
      mutex_lock(l->data_lock_mutex);
      if (owner_is_me(l)) {
        ++l->level;
        taken[p] = 1;
      } else if (l->level > 0) {
        if (p == start && !warn) {
          ++l->waiters;
          while (l->level > 0) cond_wait(l->data_lock_cv, l->data_lock_mutex);
          --l->waiters;
          l->level = 1;
          l->thread_id = pthread_self();
          taken[p] = 1;
        } else {
          busy = p;
        }
      } else {
        l->level = 1;
        l->thread_id = pthread_self();
        taken[p] = 1;
      }
      mutex_unlock(l->data_lock_mutex);
    }
    if (busy < 0) return;
    start = busy;
    for (int p = n - 1; p >= 0; --p)
      if (taken[p]) release(locks[p]);
    if (warn) {
      KOV_i_error_thread_desc_locked();
      warn = false;
    }
  }
}

// The thread's request level, and what it asks of the arrays' grids: at
// levels 0 and 1 the thread's communicator record of every operand's grid
// is made here, while every process of the call holds the lock, because
// making it is collective; later paths that only one process takes (a
// description printed by one process) must find it made.
// line: the internal error's site when a record cannot be made.
void finish(VRENK_descriptor_p *descs, int n, int level, int line) {
  KOV_set_pgrid_req_level(level);
  if (level != VRENK_PGRID_LOCK_ALL && level != VRENK_PGRID_LOCK_NOBLACS) return;
  for (int i = 0; i < n; ++i) {
    VRENK_descriptor_p d = descs[i];
    if (VRENK_i_validate_comminfo(d->procgrid_descriptor) != 1)
      KOV_i_error_internal("vrenk_threads", line);
    if (level == VRENK_PGRID_LOCK_ALL && (d->rank == 1 || d->rank == 2) && d->pblas_descriptor)
      d->pblas_descriptor->ctxt_a = VRENK_i_create_blacs_grid(d->procgrid_descriptor);
  }
}

}  // namespace

extern "C" {

VRENK_data_lock_p VRENK_alloc_data_lock(void) {
  auto *l = static_cast<VRENK_data_lock_p>(std::calloc(1, sizeof(VRENK_data_lock_t)));
  if (!l) KOV_i_error_malloc();
  l->data_lock_mutex = static_cast<VRENK_mutex_t *>(std::malloc(sizeof(VRENK_mutex_t)));
  l->data_lock_cv = static_cast<VRENK_cond_t *>(std::malloc(sizeof(VRENK_cond_t)));
  if (!l->data_lock_mutex || !l->data_lock_cv) KOV_i_error_malloc();
  mutex_init(l->data_lock_mutex, USYNC_THREAD, nullptr);
  cond_init(l->data_lock_cv, USYNC_THREAD, nullptr);
  return l;
}

void VRENK_delete_data_lock(VRENK_data_lock_p l) {
  if (!l) return;
  mutex_destroy(l->data_lock_mutex);
  cond_destroy(l->data_lock_cv);
  std::free(l->data_lock_mutex);
  std::free(l->data_lock_cv);
  std::free(l);
}

int VRENK_thread_desc_lock(VRENK_descriptor_p *descs, int n, int level) {
  if (!VRENK_i_mt_is_enabled()) return 0;
  if (n > 10) KOV_i_error_internal("vrenk_threads", 212);
  VRENK_data_lock_p locks[10];
  for (int i = 0; i < n; ++i) locks[i] = descs[i]->lock;
  lock_all(locks, n);
  finish(descs, n, level, 283);
  return 0;
}

int VRENK_thread_desc_unlock(VRENK_descriptor_p *descs, int n) {
  if (!VRENK_i_mt_is_enabled()) return 0;
  for (int p = n - 1; p >= 0; --p) release(descs[p]->lock);
  return 0;
}

// Dense arrays and sparse matrices together: a sparse matrix contributes
// its lock and needs no grid records.
int VRENK_thread_desc_mixed_lock(void **handles, int n, int level) {
  if (!VRENK_i_mt_is_enabled()) return 0;
  if (n > 10) KOV_i_error_internal("vrenk_threads", 374);
  VRENK_data_lock_p locks[10];
  VRENK_descriptor_p dense[10];
  int ndense = 0;
  for (int i = 0; i < n; ++i) {
    void *record = nullptr;
    switch (KOV_i_translate_desc(handles[i], &record)) {
      case KOV_DESC_KIND_DENSE:
        dense[ndense] = static_cast<VRENK_descriptor_p>(record);
        locks[i] = dense[ndense++]->lock;
        break;
      case KOV_DESC_KIND_SPARSE: locks[i] = static_cast<Sparse_desc_p>(record)->lock; break;
      default: KOV_i_error_internal("vrenk_threads", 392);
    }
  }
  lock_all(locks, n);
  finish(dense, ndense, level, 466);
  return 0;
}

int VRENK_thread_desc_mixed_unlock(void **handles, int n) {
  if (!VRENK_i_mt_is_enabled()) return 0;
  for (int p = n - 1; p >= 0; --p) {
    void *record = nullptr;
    switch (KOV_i_translate_desc(handles[p], &record)) {
      case KOV_DESC_KIND_DENSE: release(static_cast<VRENK_descriptor_p>(record)->lock); break;
      case KOV_DESC_KIND_SPARSE: release(static_cast<Sparse_desc_p>(record)->lock); break;
      default: KOV_i_error_internal("vrenk_threads", 522);
    }
  }
  return 0;
}

}  // extern "C"
