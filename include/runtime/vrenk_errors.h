/* Error names, the message catalogue and every runtime report. */
#ifndef VRENK_ERRORS_H
#define VRENK_ERRORS_H

#include <nl_types.h>
#include <stddef.h>
#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Catalogue sets. */
#define KOV_SET_INTERNAL 1
/* Set numbers are the first argument of KOV_i_catgets and must agree with the message catalogue.
   After a mismatch, a text whose conversions differ falls back to English, but one whose
   conversions happen to match would be printed as the wrong message. */
#define KOV_SET_USER 2
#define KOV_SET_DENSE 3
#define KOV_SET_SPARSE 4
#define KOV_SET_PGRID 5
#define KOV_SET_WARNING 6
#define KOV_SET_SCALAPACK 7
#define KOV_SET_HANDLE 8

KOV_API const char *KOV_i_errno_to_string(int code);

KOV_API nl_catd KOV_catd(void);
KOV_API void KOV_i18n_close_catalog(void);
/* The catalogue's text for (set, number) when its conversions match those of
 * the built-in English text, else the English text. */
KOV_API const char *KOV_i_catgets(int set, int number, const char *english);

KOV_API void KOV_i_error_print(const char *text);
KOV_API void KOV_i_error_exit(void) __attribute__((noreturn));

KOV_API void KOV_i_error_internal(const char *file, int line) __attribute__((noreturn));
KOV_API void KOV_i_warning_internal(const char *file, int line);
/* guarded() calls this in its bad_alloc handler with no return statement after it, so it must
   never come back. */
KOV_API void KOV_i_error_malloc(void) __attribute__((noreturn));
KOV_API void KOV_i_error_memalign(void) __attribute__((noreturn));
KOV_API void KOV_i_error_realloc(void) __attribute__((noreturn));

KOV_API int KOV_i_perror(int code);
/* The entry template passes every result here, zero included, and ignores what this returns. A
   body that did arg(code, 3) arrives with count 1 and positions {3}; Call keeps at most 8
   positions and drops later ones. */
KOV_API int KOV_i_perror_args(int code, int count, const int *positions);
KOV_API int KOV_i_perror_arg_entries(int code, int argument, int entry);
void argnums_to_buffer(char *buffer, size_t size, int count, const int *positions);

/* Does not return, so a routine that translates handles before its scope opens needs a NameScope
   first for the report to carry its name. */
KOV_API void KOV_i_error_invalid_desc(void) __attribute__((noreturn));
KOV_API void KOV_i_error_desc_not_dense(void) __attribute__((noreturn));
KOV_API void KOV_i_error_desc_not_sparse(void) __attribute__((noreturn));

KOV_API void KOV_i_error_timer_envvar(void);
KOV_API void KOV_i_error_nans_found(int argument);
KOV_API void KOV_i_error_nans_found_zeroed(int argument);
KOV_API void KOV_i_error_safety_level_env(void);
KOV_API void KOV_i_error_thread_desc_locked(void);
KOV_API void KOV_i_warning_libkalvix_xarch(void);

/* Fortran calling convention: the integers come by address, and routine is a blank-padded name
   whose length follows as the hidden last argument, with no terminating null to rely on. */
KOV_API void pxerbla_(int *context, const char *routine, int *argument, size_t routine_len);
KOV_API void KOV_i_error_pxerbla(int context, const char *routine, int argument)
    __attribute__((noreturn));
KOV_API void KOV_i_error_pberror(int info, int divisor, int row, int column, const char *routine);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_ERRORS_H */
