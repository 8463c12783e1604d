// Send buffers in multithreaded mode: every thread keeps its own list of
// buffers, reuses its own idle buffer and waits only for its own sends.
// The same unit keeps the per-thread element count of the absolute-value
// combines.
#include <cstdlib>
#include <mutex>

#include "bi_internal.h"
#include "native_threads.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace {

// One tracked buffer. busy is 1 from the moment the buffer is handed out until its sends are found
// complete. A slot with buf set and busy 0 holds the kept idle buffer; one with buf null is free
// to take.
struct BuffSlot {
  BlacBuff *buf;
  int len;
  int busy;
};

// slots[i] points at records[i], so slot indices, ready_slot among them, stay good when larger
// arrays replace both. in_use counts the busy slots, and ready_slot is -1 when no idle buffer is
// kept.
struct BuffList {
  BuffSlot **slots;
  BuffSlot *records;
  MPI_Status *statuses;
  int status_cap;
  int nslots;
  int in_use;
  int ready_slot;
  int ready_len;
};

std::mutex bufflist_mutex;
bool bufflist_initialized = false;
thread_key_t bufflist_key;
std::mutex activebuff_mutex;
std::mutex combinerval_mutex;
bool combinerval_initialized = false;
thread_key_t combinerval_key;

// The threads share this one pointer, hence the lock. A value already there is kept, since
// KOV_UpdateBuffs only tests it for null.
void mark_active(BlacBuff *b) {
  std::lock_guard<std::mutex> lock(activebuff_mutex);
  if (!BI_ActiveQ) BI_ActiveQ = b;
}

BuffList *thread_list() {
  {
    std::lock_guard<std::mutex> lock(bufflist_mutex);
    if (!bufflist_initialized) return nullptr;
  }
  void *v = nullptr;
  thr_getspecific(bufflist_key, &v);
  return static_cast<BuffList *>(v);
}

void *checked_calloc(size_t n, size_t size) {
  // calloc may return null for a size of zero, which would look like a failure, so at least one
  // element is requested.
  void *p = std::calloc(n > 0 ? n : 1, size);
  if (!p) KOV_i_error_malloc();
  return p;
}

BuffList *make_list() {
  auto *l = static_cast<BuffList *>(checked_calloc(1, sizeof(BuffList)));
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  int n = 1;
  // Four processes give four slots. Without a world communicator n stays 1, because free_slot
  // could not grow a list of zero by doubling.
  if (world != MPI_COMM_NULL) MPI_Comm_size(world, &n);
  l->nslots = n;
  l->records = static_cast<BuffSlot *>(checked_calloc(n, sizeof(BuffSlot)));
  l->slots = static_cast<BuffSlot **>(checked_calloc(n, sizeof(BuffSlot *)));
  for (int i = 0; i < n; ++i) l->slots[i] = &l->records[i];
  l->ready_slot = -1;
  thr_setspecific(bufflist_key, l);
  return l;
}

// A list whose slots are all busy doubles its slots: a buffer handed out
// stays tracked until its sends complete.
int free_slot(BuffList *l) {
  for (int i = 0; i < l->nslots; ++i)
    if (!l->slots[i]->busy && !l->slots[i]->buf) return i;
  int old = l->nslots, grown = 2 * old;
  auto *records = static_cast<BuffSlot *>(checked_calloc(grown, sizeof(BuffSlot)));
  // Old slots keep their index: with 4 full slots, 0 to 3 are copied, 4 to 7 stay zeroed and the
  // result is 4.
  for (int i = 0; i < old; ++i) records[i] = *l->slots[i];
  auto *slots = static_cast<BuffSlot **>(checked_calloc(grown, sizeof(BuffSlot *)));
  for (int i = 0; i < grown; ++i) slots[i] = &records[i];
  std::free(l->records);
  std::free(l->slots);
  l->records = records;
  l->slots = slots;
  l->nslots = grown;
  return old;
}

void empty(BuffSlot *s) { *s = BuffSlot{nullptr, 0, 0}; }

// Waits for each busy buffer before freeing it, as MPI may still be reading from it. It must not
// take bufflist_mutex, which KOV_FreeAllBuffs holds during the call.
void cleanup_list(void *v) {
  auto *l = static_cast<BuffList *>(v);
  if (!l) return;
  for (int i = 0; i < l->nslots && l->in_use > 0; ++i) {
    BuffSlot *s = l->slots[i];
    if (!s->busy) continue;
    KOV_BuffIsFree(s->buf, 1);
    KOV_blacbuff_free(&s->buf);
    empty(s);
    --l->in_use;
  }
  if (l->ready_slot >= 0) {
    KOV_blacbuff_free(&l->slots[l->ready_slot]->buf);
    empty(l->slots[l->ready_slot]);
  }
  std::free(l->records);
  std::free(l->slots);
  std::free(l->statuses);
  std::free(l);
}

}  // namespace

extern "C" BI_HIDDEN void KOV_bufflist_cleanup(void *list) { cleanup_list(list); }

BlacBuff *KOV_GetBuff(int length) {
  {
    std::lock_guard<std::mutex> lock(bufflist_mutex);
    if (!bufflist_initialized) {
      // The destructor releases the list of a thread that exits while it still has one.
      thr_keycreate(&bufflist_key, KOV_bufflist_cleanup);
      bufflist_initialized = true;
    }
  }
  void *v = nullptr;
  thr_getspecific(bufflist_key, &v);
  auto *l = v ? static_cast<BuffList *>(v) : make_list();
  BlacBuff *b = nullptr;
  if (l->ready_slot != -1) {
    BuffSlot *s = l->slots[l->ready_slot];
    // An idle buffer of 400 serves a request for 100, and its slot keeps len 400; a request for
    // 500 frees it and allocates anew.
    if (length <= l->ready_len) {
      b = s->buf;
      b->n_requests = 0;
      s->busy = 1;
    } else {
      KOV_blacbuff_free(&s->buf);
      empty(s);
    }
  }
  if (!b) {
    b = KOV_blacbuff_malloc(length, BI_BuffRequests());
    // The slot is found first: finding it may grow, and so move, the slots.
    const int slot = free_slot(l);
    *l->slots[slot] = BuffSlot{b, length, 1};
  }
  l->ready_slot = -1;
  l->ready_len = 0;
  ++l->in_use;
  mark_active(b);
  return b;
}

int KOV_BuffIsFree(BlacBuff *bp, int wait) {
  if (bp->n_requests <= 0) return 1;
  MPI_Status local[10];
  MPI_Status *st = bp->n_requests <= 10
                       ? local
                       : static_cast<MPI_Status *>(checked_calloc(bp->n_requests, sizeof(MPI_Status)));
  int done = 1;
  // After a wait done keeps its 1; a test sets it only when all the requests have completed.
  if (wait)
    MPI_Waitall(bp->n_requests, bp->requests, st);
  else
    MPI_Testall(bp->n_requests, bp->requests, &done, st);
  if (done) bp->n_requests = 0;
  if (st != local) std::free(st);
  return done;
}

void KOV_UpdateBuffs(BlacBuff *bp, int wait) {
  if (!bp && !wait) {
    std::lock_guard<std::mutex> lock(activebuff_mutex);
    if (!BI_ActiveQ) return;
  }
  BuffList *l = thread_list();
  // This thread tracks no buffers, so bp can only be a record the caller owns, and its sends are
  // waited for directly.
  if (!l) {
    if (bp) KOV_BuffIsFree(bp, 1);
    return;
  }
  bool met = false;
  for (int i = 0; i < l->nslots && l->in_use > 0; ++i) {
    BuffSlot *s = l->slots[i];
    if (!s->busy) continue;
    BlacBuff *b = s->buf;
    if (b == bp) met = true;
    int need = b->n_requests > 0 ? b->n_requests : 1;
    // The statuses are output only, so the old array is dropped without copying.
    if (l->status_cap < need) {
      std::free(l->statuses);
      l->statuses = static_cast<MPI_Status *>(checked_calloc(need, sizeof(MPI_Status)));
      l->status_cap = need;
    }
    if (wait) {
      if (b->n_requests > 0) MPI_Waitall(b->n_requests, b->requests, l->statuses);
    } else if (b->n_requests > 0) {
      int done = 0;
      MPI_Testall(b->n_requests, b->requests, &done, l->statuses);
      // One unfinished request keeps the whole buffer busy and counted in in_use; a later call
      // tests it again.
      if (!done) {
        mark_active(b);
        continue;
      }
    }
    b->n_requests = 0;
    // Only the longest idle buffer is kept. With 100 idle, a finished 400 replaces it, while a
    // finished 80 is freed.
    if (s->len > l->ready_len) {
      if (l->ready_slot >= 0) {
        KOV_blacbuff_free(&l->slots[l->ready_slot]->buf);
        empty(l->slots[l->ready_slot]);
      }
      l->ready_slot = i;
      l->ready_len = s->len;
      s->busy = 0;
    } else {
      KOV_blacbuff_free(&s->buf);
      empty(s);
    }
    --l->in_use;
  }
  // A record outside the list, such as one on the caller's stack, is waited for even when wait is
  // 0.
  if (bp && !met) KOV_BuffIsFree(bp, 1);
}

void KOV_FreeAllBuffs() {
  std::lock_guard<std::mutex> lock(bufflist_mutex);
  if (!bufflist_initialized) return;
  void *v = nullptr;
  thr_getspecific(bufflist_key, &v);
  if (!v) return;
  cleanup_list(v);
  // Clearing the value keeps the thread's exit from freeing the list twice and lets KOV_GetBuff
  // build a new one.
  thr_setspecific(bufflist_key, nullptr);
}

void KOV_set_combinerval(int n) {
  if (!VRENK_i_mt_is_enabled()) {
    BI_AuxBuff.length = n;
    return;
  }
  {
    std::lock_guard<std::mutex> lock(combinerval_mutex);
    if (!combinerval_initialized) {
      thr_keycreate(&combinerval_key, std::free);
      combinerval_initialized = true;
    }
  }
  void *v = nullptr;
  thr_getspecific(combinerval_key, &v);
  if (!v) {
    v = std::malloc(sizeof(int));
    if (!v) KOV_i_error_malloc();
    thr_setspecific(combinerval_key, v);
  }
  *static_cast<int *>(v) = n;
}

int KOV_get_combinerval() {
  if (VRENK_i_mt_is_enabled()) {
    bool exists;
    {
      std::lock_guard<std::mutex> lock(combinerval_mutex);
      exists = combinerval_initialized;
    }
    // The key may be read only once created. A thread that has set no count falls back to the
    // shared length below.
    if (exists) {
      void *v = nullptr;
      thr_getspecific(combinerval_key, &v);
      if (v) return *static_cast<int *>(v);
    }
  }
  return BI_AuxBuff.length;
}
