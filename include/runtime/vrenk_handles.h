/* Handle translation: turning the opaque handle of an array, a sparse matrix
 * or a process grid into the record it names.
 *
 * A handle is either the address of the record (C callers) or the address of
 * a variable holding that address (Fortran-callable twins); the record is
 * recognised by the magic number in its first pointer-wide word.
 *
 * Only records the library has registered are ever recognised: a freed
 * record, an integer that was never a handle or any other stray value is
 * found missing from the registry without being read through, and the one
 * word the translation must read at an unregistered address (the variable a
 * Fortran-callable twin passes) is read by the kernel, so that an unmapped
 * address answers "invalid" instead of a fault. */
#ifndef VRENK_HANDLES_H
#define VRENK_HANDLES_H

#include <kov/kov-c.h>
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Answers of KOV_i_get_desc_ptr. */
#define KOV_DESC_PTR_DENSE 0
#define KOV_DESC_PTR_SPARSE 1
#define KOV_DESC_PTR_PGRID 2
#define KOV_DESC_PTR_INVALID 3

/* Answers of the translators. */
#define KOV_DESC_KIND_DENSE 1
#define KOV_DESC_KIND_SPARSE 2
#define KOV_DESC_KIND_PGRID 3
#define KOV_DESC_KIND_UNKNOWN 4

/* The registry of live records. A record is registered once it carries its
 * magic number and forgotten before its memory goes; registering an address
 * twice or forgetting an unknown one has no effect. */
KOV_API void VRENK_i_handle_register(void *record);
KOV_API void VRENK_i_handle_forget(void *record);
/* How many records are live (arrays, sparse matrices, grids): lets tests
 * see that a call leaves no temporary behind. */
size_t VRENK_i_handle_live_count(void);
/* Shut-down: every dense array still declared stops being a handle (its
 * grid is gone). The records stay allocated, so that the user's handles
 * keep naming memory nothing else can be given. */
void VRENK_i_handle_retire_dense(void);

/* Classifies handle without starting the library. *record receives the
 * record for a recognised handle, null for a null handle or an unknown magic
 * number, and the handle itself for a value below the page size or a second
 * level of indirection. */
KOV_API int KOV_i_get_desc_ptr(void *handle, void **record);

/* The translators start the library when it is not running. record may be
 * null; it is written only for a recognised handle. */

/* Dense, sparse, grid or unknown; never reports. */
KOV_API int KOV_i_translate_unknown_desc(void *handle, void **record);
/* Dense, sparse or grid; an unrecognised handle is a fatal error. */
KOV_API int KOV_i_translate_desc(void *handle, void **record);
/* The dense descriptor; any other handle is a fatal error. */
KOV_API VRENK_descriptor_p VRENK_i_translate_to_vrenk_desc(void *handle);
/* Like KOV_i_translate_unknown_desc, but a memory fault while reading
 * through the handle answers unknown instead of ending the process. */
KOV_API int KOV_i_translate_desc_nosignals(void *handle, void **record);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_HANDLES_H */
