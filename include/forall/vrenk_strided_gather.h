/* Strided sections gathered into packed arrays whose first index varies
 * fastest: on one process from plain column-by-column memory, and from a
 * distributed dense array into a new array held whole by one process. */
#ifndef VRENK_STRIDED_GATHER_H
#define VRENK_STRIDED_GATHER_H

#include <kov/kov-c.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bounds from 0, both included, strides of at least 1, up to 31 axes;
 * element sizes 4, 8 or 16 (any other copies nothing). The caller checks
 * the section. */
int sg_i_strided_section(const void *source, void *destination, int esize, int rank,
                         const int *extents, const int *lb, const int *ub, const int *st);
/* Allocates the destination (null for an empty section), which the caller
 * owns, and gathers into it. */
int sg_strided_section(const void *source, void **destination, int esize, int rank,
                       const int *extents, const int *lb, const int *ub, const int *st);
/* Fortran-callable: every argument by address, bounds from 1. Exported
 * for outside callers. */
KOV_API void sg_i_strided_section_(const void *source, void *destination, const int *esize,
                                   const int *rank, const int *extents, const int *lb,
                                   const int *ub, const int *st);
/* Collective over the world: a new array of the section's extents, every
 * axis local, held whole by the first process of a's grid, receives the
 * section in order, element by element. A section outside the array (or
 * with a stride below 1) answers 103 and null arguments 31, with *copy
 * null. */
int sg_strided_section_par(KOV_array_t a, KOV_array_t *copy, const int *lb, const int *ub,
                           const int *st);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_STRIDED_GATHER_H */
