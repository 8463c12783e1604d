/* Thread wrappers, thread-specific data, and context-specific data: values
 * that every thread working on the same world communicator (the same
 * cookie) shares under one key. */
#ifndef VRENK_THREADS_H
#define VRENK_THREADS_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

KOV_API int VRENK_thread_create(VRENK_thread_t *id, void *(*start)(void *), void *arg);
KOV_API int VRENK_thread_create_detached(VRENK_thread_t *id, void *(*start)(void *), void *arg);
KOV_API int VRENK_thread_create_lwp(VRENK_thread_t *id, void *(*start)(void *), void *arg);
KOV_API int VRENK_thread_join(VRENK_thread_t id, void **status);
KOV_API int VRENK_thread_mutex_init(VRENK_mutex_t *m);
KOV_API int VRENK_thread_cond_init(VRENK_cond_t *c);
KOV_API int VRENK_thread_equal(VRENK_thread_t a, VRENK_thread_t b);
KOV_API int VRENK_thread_keycreate(VRENK_thread_key_t *key, void (*destructor)(void *));
KOV_API void *VRENK_thread_getspecific(VRENK_thread_key_t key);
KOV_API void VRENK_thread_free_tsd(void *p);
KOV_API int VRENK_thread_cts_keycreate(VRENK_thread_key_t *key, void (*destructor)(void *));
KOV_API int VRENK_thread_cts_setspecific(VRENK_thread_key_t key, void *value);
KOV_API void *VRENK_thread_cts_getspecific(VRENK_thread_key_t key);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_THREADS_H */
