/* The two local storage orders of an array: by columns (first index
 * fastest), as every array the library declares, and by rows (last index
 * fastest), as C attachments. BLAS, LAPACK and ScaLAPACK read columns
 * only; the dense operations give them a column-major twin of any operand
 * stored by rows (kov::Proxy with kov::by_columns). */
#ifndef VRENK_STORAGE_ORDER_H
#define VRENK_STORAGE_ORDER_H

#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 when d's local storage is column-major (rank 1 is either order). */
int VRENK_i_column_storage(VRENK_descriptor_p d);

/* The element strides of d's local box, axis by axis, in d's order. */
void VRENK_i_local_strides(VRENK_descriptor_p d, long *strides);

/* A new array of a's layout, grid and type, stored by columns in storage
 * of its own, its elements not set; freed with VRENK_free. */
VRENK_descriptor_p VRENK_i_column_major_twin(VRENK_descriptor_p a);

/* Copies this process's elements of src into dst, an array of the same
 * local box, each in its own storage order. */
void VRENK_i_copy_local_elements(VRENK_descriptor_p src, VRENK_descriptor_p dst);

/* Writes this process's elements of src to out, a buffer of the local
 * box's size, in the storage order `major` (VRENK_MAJOR_ROW or
 * VRENK_MAJOR_COLUMN). */
void VRENK_i_pack_local_elements(VRENK_descriptor_p src, int major, void *out);

#ifdef __cplusplus
}
#endif

#endif /* VRENK_STORAGE_ORDER_H */
