// The common work of the printing and array-file entries and their
// Fortran-callable twins.
#pragma once

#include <kov/kov-c.h>
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The argument check of the file entries: the descriptor's validation code,
 * 501 for a missing file name, 502 unless the format's first word begins
 * with "ascii" or "binary" in any case. */
int KOV_i_rw_array_check_args(VRENK_descriptor_p d, const char *name, const char *format);

/* Print with indices shifted by base (0 for C, 1 for Fortran); the bounds
 * are base-based and left as they are. Codes are returned, not reported. */
int VRENK_i_print_array(KOV_array_t a, int base);
int VRENK_i_print_sub_array(KOV_array_t a, const int *lb, const int *ub, const int *st, int base);

/* The rank of the array a handle designates. */
int KOV_i_array_rank(KOV_array_t a);

#ifdef __cplusplus
}
#endif
