/* Human-readable descriptions of dense arrays, sparse matrices and process
 * grids, printed on standard output by one chosen process, and the dump of
 * every internal process grid. */
#ifndef VRENK_DESCRIBE_H
#define VRENK_DESCRIBE_H

#include "sparse_desc.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Print on the process whose rank is `process`; 0 on every process. */
KOV_API int KOV_i_describe_dense(VRENK_descriptor_p d, int process);
KOV_API int KOV_i_describe_sparse(Sparse_desc_p s, int process);
/* embedded 0: a description of its own on `process`; otherwise the indented
 * grid block of an array's description, printed by the caller. */
KOV_API int KOV_i_describe_pgrid(VRENK_procgrid_desc_p g, int process, int embedded);

/* Prints every registered grid on the process whose rank is `process`, or
 * on every process when it is negative; level as for KOV_i_print_procgrid. */
KOV_API void VRENK_describe_existing_procgrids(int process, int level);

#ifdef __cplusplus
}

#include <mutex>

/* Prints the grid list that starts at first, reading each next link under
 * list_mutex (null: the list does not change). Verbosity 1 adds the record
 * addresses and process tables, 2 the process of every grid position. */
extern "C" KOV_API void KOV_i_print_procgrid(VRENK_procgrid_desc_p first, std::mutex *list_mutex,
                                             int verbosity);
#endif

#endif /* VRENK_DESCRIBE_H */
