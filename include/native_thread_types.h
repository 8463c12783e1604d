/* The types of the native thread interface (threads, keys, mutexes and
 * condition variables), provided over POSIX threads. The routines that
 * work on them are declared in native_threads.h. */
#ifndef NATIVE_THREAD_TYPES_H
#define NATIVE_THREAD_TYPES_H

#include <pthread.h>

typedef pthread_t thread_t;
typedef pthread_key_t thread_key_t;
typedef pthread_mutex_t mutex_t;
typedef pthread_cond_t cond_t;

#endif /* NATIVE_THREAD_TYPES_H */
