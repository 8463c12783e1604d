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

/* The context-specific table: one row per cookie, each row an array of
 * entries (key -2 in an entry never used). */
typedef struct VRENK_cts_entry_s {
  void *value;
  int key;
  int in_use;
} VRENK_cts_entry_t;

typedef struct VRENK_cts_row_s {
  VRENK_cts_entry_t *entries; /* capacity entries, made on first use */
  int capacity;
  int used;
} VRENK_cts_row_t;

/* A free entry of a row, growing the table (*nrows rows) as needed; the
 * caller holds the table's mutex. */
VRENK_cts_entry_t *VRENK_i_thread_ctsmap_get_free(int row, VRENK_cts_row_t **table, int *nrows);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_THREADS_H */
