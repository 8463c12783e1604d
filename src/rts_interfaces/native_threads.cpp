// The native thread interface over POSIX threads.
#include "native_threads.h"

#include <sched.h>

extern "C" {

// Returns 0 or the error number of the first step that failed. Once rc is nonzero the later steps
// are skipped, so no thread starts with half-applied attributes.
int thr_create(void *stack_base, size_t stack_size, void *(*start)(void *), void *arg,
               long flags, thread_t *new_thread) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr)) return rc;
  // A caller-provided stack is honoured only with its size; a size alone sets the size.
  int rc = 0;
  if (stack_base && stack_size)
    rc = pthread_attr_setstack(&attr, stack_base, stack_size);
  else if (stack_size)
    rc = pthread_attr_setstacksize(&attr, stack_size);
  if (!rc && (flags & THR_DETACHED))
    rc = pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  // Every POSIX thread on Linux is its own kernel thread, so THR_NEW_LWP needs nothing.
  if (!rc) {
    // The handle lands in a local first, so new_thread may be null and the caller's variable stays
    // untouched when creation fails.
    thread_t t;
    rc = pthread_create(&t, &attr, start, arg);
    if (!rc && new_thread) *new_thread = t;
  }
  // Reached on success and failure alike once the attributes are initialised; a running thread no
  // longer depends on them.
  pthread_attr_destroy(&attr);
  return rc;
}

// Waits for the one thread named, which must be joinable, so departed simply repeats that handle
// and is written only on success.
int thr_join(thread_t thread, thread_t *departed, void **status) {
  int rc = pthread_join(thread, status);
  if (!rc && departed) *departed = thread;
  return rc;
}

void thr_exit(void *status) { pthread_exit(status); }
thread_t thr_self(void) { return pthread_self(); }
int thr_keycreate(thread_key_t *key, void (*destructor)(void *)) {
  return pthread_key_create(key, destructor);
}
int thr_setspecific(thread_key_t key, void *value) { return pthread_setspecific(key, value); }
// A thread that has stored nothing under the key reads null, which pumma_i_ictxt_ takes as its cue
// to allocate a cell.
int thr_getspecific(thread_key_t key, void **value) {
  *value = pthread_getspecific(key);
  return 0;
}
void thr_yield(void) { sched_yield(); }

// The two unnamed arguments are ignored and default attributes apply, so a thread must not lock a
// mutex it already holds.
int mutex_init(mutex_t *m, int, void *) { return pthread_mutex_init(m, nullptr); }
int mutex_lock(mutex_t *m) { return pthread_mutex_lock(m); }
int mutex_unlock(mutex_t *m) { return pthread_mutex_unlock(m); }
int mutex_destroy(mutex_t *m) { return pthread_mutex_destroy(m); }

int cond_init(cond_t *c, int, void *) { return pthread_cond_init(c, nullptr); }
// The caller must hold m, and has to test its condition again on return because wakeups can be
// spurious.
int cond_wait(cond_t *c, mutex_t *m) { return pthread_cond_wait(c, m); }
int cond_signal(cond_t *c) { return pthread_cond_signal(c); }
int cond_broadcast(cond_t *c) { return pthread_cond_broadcast(c); }
int cond_destroy(cond_t *c) { return pthread_cond_destroy(c); }

}  // extern "C"
