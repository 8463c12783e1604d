// The records of a sparse matrix: the descriptor and the data record of
// each storage form, made and released here.
#pragma once

#include <mpi.h>

#include "sparse_desc.h"
#include "vrenk_proc_grid.h"
#include "vrenk_types.h"

namespace kov::sparse {

// The size of the grid's all-process communicator for the calling thread
// and this process's rank in it (-1 when it has none; the size is then the
// grid's process count).
struct GridPlace {
  MPI_Comm comm;
  int P;
  int r;
};
GridPlace place_in(VRENK_procgrid_desc_p grid);

// A new descriptor with its lock, one more link on grid, registered as a
// handle; data is set by the caller.
Sparse_desc_p new_matrix(int stype, int dtype, int m, int n, int nnz, int nb,
                         VRENK_procgrid_desc_p grid);

// The first process of every block of ceil(count / P) items: P + 1
// offsets, 0 and the prefix sums of the numroc counts.
void split_offsets(int count, int P, int32_t *offsets);

// An index record with fresh arrays: index1 of n1 ints, index2 of nnz
// ints and nnz values of size bytes.
Sparse_index_t *new_index_record(int m, int n, int nnz, int64_t n1, int size);
void free_index_record(Sparse_index_t *r);

}  // namespace kov::sparse

extern "C" {

// The data records of the three distributed forms. _COO copies this
// process's local parts of the aligned rows, columns and values (made
// 0-based by base) and gathers every process's count; _CSR and _VBR cut
// this process's block out of a whole record and need no communication.
spdescCOO *KOV_i_create_spdescCOO(int base, VRENK_descriptor_p rows, VRENK_descriptor_p cols,
                                  VRENK_descriptor_p values, VRENK_procgrid_desc_p grid);
spdescCSR *KOV_i_create_spdescCSR(int size, int *nb, const sparse_index_record *whole,
                                  VRENK_procgrid_desc_p grid);
spdescVBR *KOV_i_create_spdescVBR(int size, VRENK_procgrid_desc_p grid,
                                  const sparse_vbr_record *whole);

}  // extern "C"

namespace kov::sparse {

// The whole 1-D array x, in global order, into dest on every process of
// its grid (the vector plan's gather; a block layout in rank order goes
// straight into dest without a plan).
void replicate(VRENK_descriptor_p x, void *dest);

}  // namespace kov::sparse
