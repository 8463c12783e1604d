// Thread wrappers over the native threads, thread-specific data that
// answers null for keys never made, and context-specific data shared by
// the threads of one cookie.
#include <climits>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "native_threads.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_threads.h"

namespace {

// Keys made through the library, so that a read of any other key answers
// null instead of touching an invalid key.
std::mutex keys_mutex;
// Indexed by key value and guarded by keys_mutex.
std::vector<bool> made_keys;

void note_key(thread_key_t key) {
  std::lock_guard<std::mutex> lock(keys_mutex);
  // Key 5 on an empty vector grows it to 6 flags, and those skipped over stay false.
  if (made_keys.size() <= key) made_keys.resize(key + 1, false);
  made_keys[key] = true;
}

bool known_key(thread_key_t key) {
  std::lock_guard<std::mutex> lock(keys_mutex);
  return key < made_keys.size() && made_keys[key];
}

constexpr int kRowGrowth = 32, kEntriesPerRow = 32;

using CtsEntry = VRENK_cts_entry_t;
using CtsRow = VRENK_cts_row_t;

// Guards the table, its rows and their entries while they are searched or extended; find expects
// the caller to hold it.
std::mutex cts_mutex;
CtsRow *cts_rows = nullptr;  // cts_nrows rows, indexed by cookie
int cts_nrows = 0;

// Looks only at the first used entries of the row, which is where setspecific places new ones. The
// pointer returned survives later growth of the table, because realloc moves the rows but not the
// entry arrays they point to.
CtsEntry *find(int c, int key) {
  if (c >= cts_nrows || !cts_rows[c].entries) return nullptr;
  CtsRow &row = cts_rows[c];
  for (int i = 0; i < row.used; ++i)
    if (row.entries[i].in_use && row.entries[i].key == key) return &row.entries[i];
  return nullptr;
}

// The entry this thread has bound to the key, or null if it has bound none yet.
CtsEntry *bound(thread_key_t key) {
  void *v = nullptr;
  thr_getspecific(key, &v);
  return static_cast<CtsEntry *>(v);
}

}  // namespace

extern "C" {

// A free entry of row c, growing the table by whole steps of rows until row
// c exists and giving the row its entries on first use; cts_mutex held.
VRENK_cts_entry_t *VRENK_i_thread_ctsmap_get_free(int c, VRENK_cts_row_t **table, int *nrows) {
  if (*nrows <= c) {
    // Row 40 of an empty table takes two steps, 0 to 32 to 64. The added rows are cleared below
    // because realloc leaves them uninitialised, and a null entries pointer marks a row without
    // storage.
    int grown = *nrows;
    while (grown <= c) grown += kRowGrowth;
    auto *rows = static_cast<CtsRow *>(std::realloc(*table, sizeof(CtsRow) * grown));
    if (!rows) KOV_i_error_malloc();
    for (int r = *nrows; r < grown; ++r) rows[r] = CtsRow{nullptr, 0, 0};
    *table = rows;
    *nrows = grown;
  }
  // Taken only after the growth, since realloc may have moved the table.
  CtsRow &row = (*table)[c];
  if (!row.entries) {
    row.entries = static_cast<CtsEntry *>(std::malloc(sizeof(CtsEntry) * kEntriesPerRow));
    if (!row.entries) KOV_i_error_malloc();
    // malloc leaves the entries uninitialised, while the search below reads in_use and value.
    for (int i = 0; i < kEntriesPerRow; ++i) row.entries[i] = CtsEntry{nullptr, -2, 0};
    row.capacity = kEntriesPerRow;
  }
  // Entries before used are taken already. The one returned is not marked here: the caller must
  // fill in its key, set in_use and raise used before releasing the lock.
  for (int i = row.used; i < row.capacity; ++i) {
    CtsEntry &e = row.entries[i];
    if (e.in_use) continue;
    if (e.value) {
      KOV_i_warning_internal("threads_cts", 424);
      KOV_i_error_internal("threads_cts", 140);
    }
    return &e;
  }
  // A row never grows past its 32 entries, so a 33rd key under one cookie ends here.
  KOV_i_error_internal("threads_cts", 373);
}

int VRENK_thread_create(VRENK_thread_t *id, void *(*start)(void *), void *arg) {
  return thr_create(nullptr, 0, start, arg, 0, id);
}
int VRENK_thread_create_detached(VRENK_thread_t *id, void *(*start)(void *), void *arg) {
  return thr_create(nullptr, 0, start, arg, THR_DETACHED, id);
}
int VRENK_thread_create_lwp(VRENK_thread_t *id, void *(*start)(void *), void *arg) {
  return thr_create(nullptr, 0, start, arg, THR_NEW_LWP, id);
}
int VRENK_thread_join(VRENK_thread_t id, void **status) { return thr_join(id, nullptr, status); }
int VRENK_thread_mutex_init(VRENK_mutex_t *m) { return mutex_init(m, USYNC_THREAD, nullptr); }
int VRENK_thread_cond_init(VRENK_cond_t *c) { return cond_init(c, USYNC_THREAD, nullptr); }
int VRENK_thread_equal(VRENK_thread_t a, VRENK_thread_t b) { return pthread_equal(a, b) ? 1 : 0; }

int VRENK_thread_keycreate(VRENK_thread_key_t *key, void (*destructor)(void *)) {
  int rc = thr_keycreate(key, destructor);
  // Only a key that was really made is noted, so after a failure reads do not take it for a known
  // one.
  if (rc == 0) note_key(*key);
  return rc;
}

void *VRENK_thread_getspecific(VRENK_thread_key_t key) {
  if (!known_key(key)) return nullptr;
  void *v = nullptr;
  thr_getspecific(key, &v);
  return v;
}

void VRENK_thread_free_tsd(void *p) { std::free(p); }

// The destructor is dropped: a thread binds a pointer into the shared table, which must not be
// freed when that one thread exits.
int VRENK_thread_cts_keycreate(VRENK_thread_key_t *key, void (*)(void *)) {
  VRENK_thread_keycreate(key, nullptr);
  return 0;
}

int VRENK_thread_cts_setspecific(VRENK_thread_key_t key, void *value) {
  std::lock_guard<std::mutex> lock(cts_mutex);
  // The cookie lookup may take intcomm_mutex, so the order is cts_mutex first; taking them the
  // other way round could deadlock.
  const int c = VRENK_i_get_thread_cookie();
  CtsEntry *e = find(c, static_cast<int>(key));
  if (!e) {
    e = VRENK_i_thread_ctsmap_get_free(c, &cts_rows, &cts_nrows);
    e->key = static_cast<int>(key);
    e->in_use = 1;
    ++cts_rows[c].used;
  }
  // Writing into the shared entry changes the value for every thread bound to it, and binding it
  // spares this thread the table search on later reads.
  e->value = value;
  thr_setspecific(key, e);
  return 0;
}

void *VRENK_thread_cts_getspecific(VRENK_thread_key_t key) {
  if (!known_key(key)) return nullptr;
  // Once bound, the entry is read without cts_mutex.
  if (CtsEntry *e = bound(key)) {
    if (e->key != static_cast<int>(key)) KOV_i_error_internal("threads_cts", 189);
    if (!e->in_use) KOV_i_error_internal("threads_cts", 194);
    return e->value;
  }
  std::lock_guard<std::mutex> lock(cts_mutex);
  if (CtsEntry *e = bound(key)) {
    if (e->key != static_cast<int>(key)) KOV_i_error_internal("threads_cts", 222);
    if (!e->in_use) KOV_i_error_internal("threads_cts", 227);
    return e->value;
  }
  // Another thread of the same cookie may have set the value; it is found through the table and
  // bound here. An entry with a null value is left unbound and answers null.
  CtsEntry *e = find(VRENK_i_get_thread_cookie(), static_cast<int>(key));
  if (e && e->value) {
    thr_setspecific(key, e);
    return e->value;
  }
  return nullptr;
}

}  // extern "C"
