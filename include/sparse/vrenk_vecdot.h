/* Local dot products of complex vectors, every argument by address as from
 * Fortran: with mode "C" or "c" the sum of conj(x(i)) y(i), otherwise of
 * x(i) y(i), over i < n, accumulated in the elements' precision; n below 1
 * gives zero. The hidden length of the mode string is not read. Internal to
 * the library. */
#ifndef VRENK_VECDOT_H
#define VRENK_VECDOT_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

void vecdot_c8_(const char *mode, const int *n, KOV_cmpx8 *result, const KOV_cmpx8 *x,
                const KOV_cmpx8 *y);
void vecdot_c16_(const char *mode, const int *n, KOV_cmpx16 *result, const KOV_cmpx16 *x,
                 const KOV_cmpx16 *y);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_VECDOT_H */
