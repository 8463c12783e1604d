// Handle translation: classify a handle by the magic number of its record,
// following at most one level of indirection, and the fault-guarded probe
// used where a handle may point anywhere.
//
// Records are recognised through a registry of the live ones, so that a
// freed record or a value that never was a handle is refused without being
// read through; the only word read at an unregistered address is read by the
// kernel, which answers a fault as an error.
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>

#include <pthread.h>
#include <setjmp.h>
#include <signal.h>
#include <sys/uio.h>
#include <unistd.h>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_sysinfo.h"
#include "native_threads.h"
#include "vrenk_threads.h"
#include "vrenk_types.h"

namespace {

// A record's first word, read wherever the handle points: the read must
// really happen (the probe relies on it faulting in place) and a handle is
// not necessarily aligned.
typedef uintptr_t loose_word __attribute__((aligned(1), may_alias));

uintptr_t first_word(uintptr_t address) {
  return *reinterpret_cast<const volatile loose_word *>(address);
}

// ---------------------------------------------------------------------------
// The registry of live records.

struct Registry {
  std::shared_mutex mutex;
  std::unordered_set<uintptr_t> live;
  // Dense records still declared at shut-down: no longer handles, kept
  // reachable.
  std::unordered_set<uintptr_t> retired;
};

Registry &registry() {
  static Registry *r = new Registry;  // outlives every static destructor
  return *r;
}

bool registered(uintptr_t at) {
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> lock(r.mutex);
  return r.live.count(at) != 0;
}

// Reads the word at address through the kernel: false when the address is
// not readable. process_vm_readv on the own process needs no privilege;
// where it is not available a pipe write serves the same way.
bool read_word(uintptr_t address, uintptr_t *word) {
  struct iovec mine = {word, sizeof *word};
  struct iovec there = {reinterpret_cast<void *>(address), sizeof *word};
  ssize_t n = process_vm_readv(getpid(), &mine, 1, &there, 1, 0);
  if (n == static_cast<ssize_t>(sizeof *word)) return true;
  if (n >= 0 || errno == EFAULT) return false;
  int ends[2];
  if (pipe(ends) != 0) return false;
  bool ok = write(ends[1], there.iov_base, sizeof *word) == static_cast<ssize_t>(sizeof *word) &&
            read(ends[0], word, sizeof *word) == static_cast<ssize_t>(sizeof *word);
  close(ends[0]);
  close(ends[1]);
  return ok;
}

uintptr_t page_size() {
  int known = KOV_i_page_size();
  return static_cast<uintptr_t>(known > 0 ? known : getpagesize());
}

// KOV_i_get_desc_ptr's answer as a translator's.
int kind_of(int answer) {
  switch (answer) {
    case KOV_DESC_PTR_DENSE: return KOV_DESC_KIND_DENSE;
    case KOV_DESC_PTR_SPARSE: return KOV_DESC_KIND_SPARSE;
    case KOV_DESC_PTR_PGRID: return KOV_DESC_KIND_PGRID;
    default: return KOV_DESC_KIND_UNKNOWN;
  }
}

// ---------------------------------------------------------------------------
// The fault-guarded probe.
//
// Signal dispositions belong to the process, so one probe at a time owns
// them: probe_mutex is held from saving the caller's dispositions until they
// are back. The jump-back buffer is the probing thread's own and is set only
// while that thread reads through the handle: in multithreaded mode as the
// thread's value of signal_buf_key, otherwise in signal_buf_ptr together
// with the probing thread. A fault in any other thread meanwhile is passed
// on to the disposition that was in force before the probe, as though the
// probe's handler had never been there.

pthread_mutex_t probe_mutex = PTHREAD_MUTEX_INITIALIZER;

// The dispositions before the current probe; written under probe_mutex
// before the probe's handler goes in.
struct sigaction saved_segv;
struct sigaction saved_bus;

// Made once, under its own mutex, the first time a probe runs in
// multithreaded mode.
pthread_mutex_t signal_buf_key_mutex = PTHREAD_MUTEX_INITIALIZER;
bool signal_buf_key_made = false;
VRENK_thread_key_t signal_buf_key;

// Outside multithreaded mode: the buffer and the thread it belongs to.
sigjmp_buf *volatile signal_buf_ptr = nullptr;
pthread_t signal_buf_thread;

// A fault the kernel raised for an instruction, as opposed to a signal sent
// by kill, raise or sigqueue: returning from the handler repeats it.
bool raised_by_fault(const siginfo_t *info) { return info && info->si_code > 0; }

// Passes a signal that no probe is waiting for to the saved disposition.
void pass_on(int sig, siginfo_t *info, void *context) {
  struct sigaction *saved = sig == SIGSEGV ? &saved_segv : &saved_bus;
  if (saved->sa_handler == SIG_DFL || saved->sa_handler == SIG_IGN) {
    // A fault cannot be ignored: the kernel applies the default action to
    // it, and so do we.
    if (saved->sa_handler == SIG_IGN && !raised_by_fault(info)) return;
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    if (raised_by_fault(info)) return;  // the instruction faults again, now fatally
    sigset_t just;
    sigemptyset(&just);
    sigaddset(&just, sig);
    pthread_sigmask(SIG_UNBLOCK, &just, nullptr);
    raise(sig);
    return;
  }
  // A handler: run it as its own delivery would, with its mask in force.
  struct sigaction handler = *saved;
  if (handler.sa_flags & SA_RESETHAND) saved->sa_handler = SIG_DFL;
  sigset_t block = handler.sa_mask, before;
  if (!(handler.sa_flags & SA_NODEFER)) sigaddset(&block, sig);
  pthread_sigmask(SIG_BLOCK, &block, &before);
  if (handler.sa_flags & SA_SIGINFO)
    handler.sa_sigaction(sig, info, context);
  else
    handler.sa_handler(sig);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

// The probe's fault handlers: a bus error or segmentation fault in the
// probing thread jumps back to its buffer (the probe clears it after the
// jump); any other signal returns without effect. The multithreaded one
// reads the key with the native call itself (the key exists while a probe
// runs), which takes no lock.
extern "C" void kov_i_sighandler_mt(int sig, siginfo_t *info, void *context) {
  if (sig != SIGSEGV && sig != SIGBUS) return;
  void *v = nullptr;
  thr_getspecific(signal_buf_key, &v);
  if (auto *jump = static_cast<sigjmp_buf *>(v)) siglongjmp(*jump, 1);
  pass_on(sig, info, context);
}

extern "C" void kov_i_sighandler_nonmt(int sig, siginfo_t *info, void *context) {
  if (sig != SIGSEGV && sig != SIGBUS) return;
  sigjmp_buf *jump = signal_buf_ptr;
  if (jump && pthread_equal(signal_buf_thread, pthread_self())) {
    signal_buf_ptr = nullptr;
    siglongjmp(*jump, 1);
  }
  pass_on(sig, info, context);
}

namespace {

using Handler = void (*)(int, siginfo_t *, void *);

// Puts the probe's handler in place of sig's disposition, saved in *saved
// first so that a fault arriving the moment the handler is in finds it.
bool install(int sig, Handler handler, struct sigaction *saved) {
  struct sigaction mine = {};
  mine.sa_sigaction = handler;
  mine.sa_flags = SA_SIGINFO | SA_NODEFER;
  sigemptyset(&mine.sa_mask);
  if (sigaction(sig, nullptr, saved) != 0) return false;
  return sigaction(sig, &mine, nullptr) == 0;
}

// Points the handler at this thread's jump-back buffer, or at none.
void set_buffer(bool mt, sigjmp_buf *jump) {
  if (mt) {
    thr_setspecific(signal_buf_key, jump);
  } else {
    signal_buf_thread = pthread_self();
    signal_buf_ptr = jump;
  }
}

// Classifies handle with the probe's handler in place. The classification
// reads only registered records and reads unregistered addresses through the
// kernel, so the jump back is a last resort; nothing here allocates.
int guarded_kind(bool mt, void *handle, void **found) {
  volatile int kind = KOV_DESC_KIND_UNKNOWN;
  void *volatile record = nullptr;
  sigjmp_buf jump;
  if (sigsetjmp(jump, 1) == 0) {
    set_buffer(mt, &jump);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    void *out = nullptr;
    int answer = KOV_i_get_desc_ptr(handle, &out);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    kind = kind_of(answer);
    record = out;
  }
  // The buffer dies with this frame: the key's value must not outlive it.
  set_buffer(mt, nullptr);
  *found = record;
  return kind;
}

}  // namespace

extern "C" {

void VRENK_i_handle_register(void *record) {
  Registry &r = registry();
  std::unique_lock<std::shared_mutex> lock(r.mutex);
  r.live.insert(reinterpret_cast<uintptr_t>(record));
}

void VRENK_i_handle_forget(void *record) {
  Registry &r = registry();
  std::unique_lock<std::shared_mutex> lock(r.mutex);
  r.live.erase(reinterpret_cast<uintptr_t>(record));
}

size_t VRENK_i_handle_live_count(void) {
  Registry &r = registry();
  std::shared_lock<std::shared_mutex> lock(r.mutex);
  return r.live.size();
}

void VRENK_i_handle_retire_dense(void) {
  Registry &r = registry();
  std::unique_lock<std::shared_mutex> lock(r.mutex);
  for (auto it = r.live.begin(); it != r.live.end();) {
    if (first_word(*it) == VRENK_MAGIC_DENSE) {
      r.retired.insert(*it);
      it = r.live.erase(it);
    } else {
      ++it;
    }
  }
}

int KOV_i_get_desc_ptr(void *handle, void **record) {
  if (!handle) {
    *record = nullptr;
    return KOV_DESC_PTR_INVALID;
  }
  *record = handle;
  const uintptr_t page = page_size();
  uintptr_t at = reinterpret_cast<uintptr_t>(handle);
  if (at < page) return KOV_DESC_PTR_INVALID;
  if (!registered(at)) {
    // Perhaps the address of a variable holding the record's address; one
    // such step only, and only to a registered record.
    uintptr_t word;
    if (!read_word(at, &word)) return KOV_DESC_PTR_INVALID;
    if (word < page) {
      *record = nullptr;  // a magic word, but no live record carries it
      return KOV_DESC_PTR_INVALID;
    }
    if (!registered(word)) {
      uintptr_t next;
      if (read_word(word, &next) && next < page) *record = nullptr;
      return KOV_DESC_PTR_INVALID;
    }
    at = word;
  }
  int answer;
  switch (first_word(at)) {
    case VRENK_MAGIC_DENSE: answer = KOV_DESC_PTR_DENSE; break;
    case VRENK_MAGIC_SPARSE: answer = KOV_DESC_PTR_SPARSE; break;
    case VRENK_MAGIC_PGRID: answer = KOV_DESC_PTR_PGRID; break;
    default: *record = nullptr; return KOV_DESC_PTR_INVALID;
  }
  *record = reinterpret_cast<void *>(at);
  return answer;
}

int KOV_i_translate_unknown_desc(void *handle, void **record) {
  kov::start_library();
  void *found = nullptr;
  int kind = kind_of(KOV_i_get_desc_ptr(handle, &found));
  if (kind != KOV_DESC_KIND_UNKNOWN && record) *record = found;
  return kind;
}

int KOV_i_translate_desc(void *handle, void **record) {
  int kind = KOV_i_translate_unknown_desc(handle, record);
  if (kind == KOV_DESC_KIND_UNKNOWN) KOV_i_error_invalid_desc();
  return kind;
}

VRENK_descriptor_p VRENK_i_translate_to_vrenk_desc(void *handle) {
  void *record = nullptr;
  switch (KOV_i_translate_unknown_desc(handle, &record)) {
    case KOV_DESC_KIND_DENSE: return static_cast<VRENK_descriptor_p>(record);
    case KOV_DESC_KIND_SPARSE:
    case KOV_DESC_KIND_PGRID: KOV_i_error_desc_not_dense();
    default: KOV_i_error_invalid_desc();
  }
}

int KOV_i_translate_desc_nosignals(void *handle, void **record) {
  // Started before the probe's handlers go in: start-up may install fault
  // handlers of its own (MPI does), which must not be undone afterwards, and
  // must never be jumped out of.
  kov::start_library();

  const bool mt = VRENK_i_mt_is_enabled();
  if (mt) {
    pthread_mutex_lock(&signal_buf_key_mutex);
    if (!signal_buf_key_made)
      signal_buf_key_made = VRENK_thread_keycreate(&signal_buf_key, VRENK_thread_free_tsd) == 0;
    const bool keyed = signal_buf_key_made;
    pthread_mutex_unlock(&signal_buf_key_mutex);
    // Without the key no fault can be caught: the handle is not read.
    if (!keyed) return KOV_DESC_KIND_UNKNOWN;
  }
  const Handler handler = mt ? kov_i_sighandler_mt : kov_i_sighandler_nonmt;

  pthread_mutex_lock(&probe_mutex);
  bool segv = install(SIGSEGV, handler, &saved_segv);
  bool bus = install(SIGBUS, handler, &saved_bus);
  if (!segv || !bus) std::fputs("cannot initialize sigaction\n", stderr);

  void *found = nullptr;
  int kind = guarded_kind(mt, handle, &found);

  bool cleared = true;
  if (bus) cleared = sigaction(SIGBUS, &saved_bus, nullptr) == 0;
  if (segv) cleared = sigaction(SIGSEGV, &saved_segv, nullptr) == 0 && cleared;
  if (!cleared) std::fputs("cannot clear sigaction\n", stderr);
  pthread_mutex_unlock(&probe_mutex);

  if (kind != KOV_DESC_KIND_UNKNOWN && record) *record = found;
  return kind;
}

}  // extern "C"
