// The per-thread entry store, and the I/O process kept in it.
#include <cstdlib>

#include "native_threads.h"
#include "vrenk_entry_store.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace {

// Head of one list shared by all threads, where key and cookie together identify an entry. Nothing
// below locks it on its own behalf except the spokesnode calls, which hold mutex 0.
glist_entry_t *cthreads_data_p = nullptr;
mutex_t global_mutexes[2] = {PTHREAD_MUTEX_INITIALIZER, PTHREAD_MUTEX_INITIALIZER};

// The entry's value as an int, allocated (as 0) when it has none.
int *int_value(glist_entry_t *e) {
  if (!e->data) {
    e->data = std::calloc(1, sizeof(int));
    if (!e->data) KOV_i_error_malloc();
  }
  return static_cast<int *>(e->data);
}

}  // namespace

extern "C" {

int lock_global_info(int n) {
  mutex_lock(&global_mutexes[n]);
  return 0;
}

int unlock_global_info(int n) {
  mutex_unlock(&global_mutexes[n]);
  return 0;
}

// Mode 1 appends a missing entry with null data, mode 2 unlinks a found one, and other modes only
// look it up.
glist_entry_t *VRENK_i_locate_entry(int key, int mode) {
  int cookie = VRENK_i_get_thread_cookie();
  // Holding the address of the link lets the head be unlinked like any other entry, and leaves the
  // null tail link ready for an append.
  glist_entry_t **link = &cthreads_data_p;
  for (; *link; link = &(*link)->next) {
    glist_entry_t *e = *link;
    if (e->key == key && e->cookie == cookie) {
      if (mode == 2) *link = e->next;
      return e;
    }
  }
  if (mode != 1) return nullptr;
  auto *e = static_cast<glist_entry_t *>(std::malloc(sizeof(glist_entry_t)));
  if (!e) KOV_i_error_malloc();
  *e = {cookie, key, nullptr, nullptr};
  *link = e;
  return e;
}

// Frees the entries of all threads, so each data pointer must be null or come from malloc or
// calloc.
int VRENK_i_delete_glist(void) {
  for (glist_entry_t *e = cthreads_data_p; e;) {
    glist_entry_t *next = e->next;
    std::free(e->data);
    std::free(e);
    e = next;
  }
  cthreads_data_p = nullptr;
  return 0;
}

int VRENK_set_spokesnode(int process) {
  lock_global_info(0);
  *int_value(VRENK_i_locate_entry(VRENK_SPOKESNODE_KEY, 1)) = process;
  unlock_global_info(0);
  return 0;
}

int VRENK_get_spokesnode(int *process) {
  if (!process) return KOV_ERR_ARG_NULL;
  // A thread that has set no value reads 0, from the entry created here.
  lock_global_info(0);
  *process = *int_value(VRENK_i_locate_entry(VRENK_SPOKESNODE_KEY, 1));
  unlock_global_info(0);
  return 0;
}

}  // extern "C"
