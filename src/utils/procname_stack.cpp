// The safety scope around every public routine and the per-thread stack of
// procedure names that reports print.
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "platform.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_safety.h"

namespace {

std::mutex safety_mutex;  // guards the record list and the generation

// The list head is the process's own record outside multithreaded mode.
VRENK_procdata_t initial_pdata = {-1, {}, nullptr};

// Bumped whenever shut-down frees the list, so that a thread never follows a
// record freed under it.
uint64_t generation = 1;

// Each thread's own record in multithreaded mode; freed at thread exit
// unless shut-down freed it first.
struct ThreadRecord {
  VRENK_procdata_p record = nullptr;
  uint64_t generation = 0;
  ~ThreadRecord() {
    if (!record) return;
    std::lock_guard<std::mutex> lock(safety_mutex);
    if (generation == ::generation) {
      for (VRENK_procdata_p *p = &initial_pdata.next; *p; p = &(*p)->next)
        if (*p == record) {
          *p = record->next;
          break;
        }
      delete record;
    }
  }
};
thread_local ThreadRecord thread_record;

void barrier_on_thread_world() {
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  if (world != MPI_COMM_NULL) MPI_Barrier(world);
}

void push_name(VRENK_procdata_p r, const char *name) {
  int slot = ++r->top;
  if (slot > VRENK_PROCNAME_SLOTS - 1) slot = VRENK_PROCNAME_SLOTS - 1;
  std::strncpy(r->names[slot], name ? name : "", VRENK_PROCNAME_LEN);
  r->names[slot][VRENK_PROCNAME_LEN] = '\0';
}

}  // namespace

extern "C" {

VRENK_procdata_p VRENK_i_get_procdata(void) {
  if (!VRENK_i_mt_is_enabled()) return &initial_pdata;
  std::lock_guard<std::mutex> lock(safety_mutex);
  ThreadRecord &t = thread_record;
  if (t.record && t.generation == generation) return t.record;
  auto *r = new VRENK_procdata_t{-1, {}, nullptr};
  VRENK_procdata_p *tail = &initial_pdata.next;
  while (*tail) tail = &(*tail)->next;
  *tail = r;
  t.record = r;
  t.generation = generation;
  return r;
}

void VRENK_i_free_procdata(VRENK_procdata_p record) {
  if (!record || record == &initial_pdata) return;
  std::lock_guard<std::mutex> lock(safety_mutex);
  for (VRENK_procdata_p *p = &initial_pdata.next; *p; p = &(*p)->next)
    if (*p == record) {
      *p = record->next;
      delete record;
      break;
    }
  if (thread_record.record == record) thread_record.record = nullptr;
}

void VRENK_i_safety_exit(void) {
  {
    std::lock_guard<std::mutex> lock(safety_mutex);
    for (VRENK_procdata_p r = initial_pdata.next; r;) {
      VRENK_procdata_p next = r->next;
      delete r;
      r = next;
    }
    initial_pdata.next = nullptr;
    initial_pdata.top = -1;
    ++generation;
  }
  VRENK_i_reset_safety_level();
}

void VRENK_i_set_current_procname(const char *name) { push_name(VRENK_i_get_procdata(), name); }

void VRENK_i_pop_procname(void) {
  VRENK_procdata_p r = VRENK_i_get_procdata();
  if (r->top >= 0) --r->top;
}

void VRENK_i_get_current_procname(char *buffer) {
  VRENK_procdata_p r = VRENK_i_get_procdata();
  if (r->top < 0) {
    std::strcpy(buffer, "unknown");
    return;
  }
  int slot = r->top < VRENK_PROCNAME_SLOTS ? r->top : VRENK_PROCNAME_SLOTS - 1;
  std::memcpy(buffer, r->names[slot], VRENK_PROCNAME_LEN + 1);
}

void VRENK_i_safety_beginproc(const char *name) {
  push_name(VRENK_i_get_procdata(), name);
  if (KOV_get_safety() > 4) barrier_on_thread_world();
}

void VRENK_i_safety_endproc(void) {
  VRENK_procdata_p r = VRENK_i_get_procdata();
  if (--r->top < -1) {
    r->top = -1;
    KOV_i_error_internal("vrenk_safety", 424);
  }
  if (KOV_get_safety() > 4) {
    barrier_on_thread_world();
  } else {
    // Both flags at once: what ieee_flags("clear", "exception", ...) does for
    // "inexact" and for "underflow", in one pass over the environment.
    ieee_clear_flags(FE_INEXACT | FE_UNDERFLOW);
  }
}

}  // extern "C"
