/* Clock and floating-point services of the platform, provided over
 * clock_gettime and <fenv.h>. */
#ifndef PLATFORM_H
#define PLATFORM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define KOV_PLATFORM_HIDDEN __attribute__((visibility("hidden")))

typedef int64_t hrtime_t;

/* Nanoseconds from an arbitrary fixed origin, never going back. */
KOV_PLATFORM_HIDDEN hrtime_t gethrtime(void);

/* ieee_flags("clear", "exception", name, NULL) clears the named exception
 * flag ("inexact", "underflow", "overflow", "division", "invalid" or "all");
 * answers 0, or 1 for a request it does not know. */
KOV_PLATFORM_HIDDEN int ieee_flags(const char *action, const char *mode, const char *in,
                                   char **out);

/* Clears the floating-point exception flags in excepts (FE_* bits). The flags
 * are read first and the (slow) environment is rewritten only when one of
 * them is set. */
KOV_PLATFORM_HIDDEN void ieee_clear_flags(int excepts);

/* Restores standard arithmetic: gradual underflow, no flush-to-zero and no
 * denormals-are-zero. */
KOV_PLATFORM_HIDDEN void standard_arithmetic(void);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_H */
