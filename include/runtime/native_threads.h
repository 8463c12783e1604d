/* The native thread interface the library is written against (thread
 * creation, keys, mutexes and condition variables), provided over POSIX
 * threads. Process-local only; hidden from the library's exported symbols. */
#ifndef NATIVE_THREADS_H
#define NATIVE_THREADS_H

#include <stddef.h>

#include "native_thread_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define KOV_HIDDEN __attribute__((visibility("hidden")))

/* thr_create flags */
#define THR_DETACHED 0x1
#define THR_NEW_LWP 0x2

/* mutex_init / cond_init kinds: this process's threads only */
#define USYNC_THREAD 0

KOV_HIDDEN int thr_create(void *stack_base, size_t stack_size, void *(*start)(void *), void *arg,
                          long flags, thread_t *new_thread);
KOV_HIDDEN int thr_join(thread_t thread, thread_t *departed, void **status);
KOV_HIDDEN void thr_exit(void *status);
KOV_HIDDEN thread_t thr_self(void);
KOV_HIDDEN int thr_keycreate(thread_key_t *key, void (*destructor)(void *));
KOV_HIDDEN int thr_setspecific(thread_key_t key, void *value);
KOV_HIDDEN int thr_getspecific(thread_key_t key, void **value);
KOV_HIDDEN void thr_yield(void);

KOV_HIDDEN int mutex_init(mutex_t *m, int type, void *arg);
KOV_HIDDEN int mutex_lock(mutex_t *m);
KOV_HIDDEN int mutex_unlock(mutex_t *m);
KOV_HIDDEN int mutex_destroy(mutex_t *m);

KOV_HIDDEN int cond_init(cond_t *c, int type, void *arg);
KOV_HIDDEN int cond_wait(cond_t *c, mutex_t *m);
KOV_HIDDEN int cond_signal(cond_t *c);
KOV_HIDDEN int cond_broadcast(cond_t *c);
KOV_HIDDEN int cond_destroy(cond_t *c);

#ifdef __cplusplus
}
#endif

#endif /* NATIVE_THREADS_H */
