/* Axis permutations of dense arrays: the driver that chooses the path, its
 * Fortran-callable core, and the permutation of arrays held in one
 * process's memory. Destination axis i is source axis perm[i], 0-based. */
#ifndef VRENK_TRANS_H
#define VRENK_TRANS_H

#include <stdint.h>

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Code of the driver when two arrays held whole by single processes live on
 * different processes. It has no entry in the message catalogue and is
 * never reported. */
#define VRENK_TRANS_ERR_HOMES (-6)

/* Permutes the axes of a into *b_ref; a null *b_ref asks the driver to
 * declare the destination and store it there (the caller frees it).
 * Collective over the library's world communicator. Returns 0 or a code. */
KOV_API int VRENK_i_trans(VRENK_descriptor_p a, VRENK_descriptor_p *b_ref, const int *perm);

/* The Fortran-callable core: a and b are the addresses of the caller's
 * handle variables, perm is 1-based and holds its values again on return. */
KOV_API int VRENK_trans1(KOV_array_t *a, KOV_array_t *b, int *perm);

/* Permutes the axes of a into b, both column-major and held whole in this
 * process's memory. Only a's shape is read; b gives its storage. Returns 0,
 * or 15 when a is not column-major. */
KOV_API int VRENK_i_trans_local(VRENK_descriptor_p a, VRENK_descriptor_p b, const int *perm);

/* The same on raw storage: rank, source extents, perm, the source's
 * majorness and element type code. 0, 15 (not column-major) or 12 (unknown
 * type). Overlapping storage is permuted through a copy of the source. */
KOV_API int VRENK_i_trans_local_2(const void *src, void *dst, int rank, const int *extents,
                                  const int *perm, int major, int type);

/* Copies the block of source axes 0 .. top that starts at src into dst:
 * source strides s and destination strides of the source axes d, in
 * elements. The destination extents are not read. One member per element
 * width: 4, 8 and 16 bytes. */
KOV_API void VRENK_i_trans_elements_in_slice_float(int top, const int *src_extents,
                                                   const int *dst_extents, const int64_t *s,
                                                   const int64_t *d, const void *src, void *dst);
KOV_API void VRENK_i_trans_elements_in_slice_complex(int top, const int *src_extents,
                                                     const int *dst_extents, const int64_t *s,
                                                     const int64_t *d, const void *src,
                                                     void *dst);
KOV_API void VRENK_i_trans_elements_in_slice_double_complex(int top, const int *src_extents,
                                                            const int *dst_extents,
                                                            const int64_t *s, const int64_t *d,
                                                            const void *src, void *dst);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_TRANS_H */
