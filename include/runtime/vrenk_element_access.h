/* One element of a dense array between its owner and other processes. */
#ifndef VRENK_ELEMENT_ACCESS_H
#define VRENK_ELEMENT_ACCESS_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Every process of the array's grid calls it alike: the element at the
 * 0-based coordinates travels as bytes (any element type) from its owner
 * into the buffer of the process at the destination grid coordinates. No
 * lock, no scope, no report: the caller holds the array's lock at a level
 * that made the calling thread's grid communicators. */
KOV_API void VRENK_i_get_elem(VRENK_descriptor_p d, const int *coordinates,
                              const int *destination, void *buffer);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_ELEMENT_ACCESS_H */
