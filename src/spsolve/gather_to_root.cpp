// The gather of a double coordinate matrix to one process: the triples of
// every process, process by process in rank order, each in its local
// order, with the indices as stored (0-based).
#include <cstdlib>

#include <kov/kov-c.h>

#include "sparse_desc.h"
#include "spsolve_common.h"
#include "vrenk_handles.h"
#include "vrenk_sparse.h"
#include "vrenk_spsolve.h"

extern "C" {

int gb_sparse_to_local(void *A, int *m, int *n, int *nnz, double **values, int **rows,
                       int **cols, int allocate, int root) {
  void *record = nullptr;
  KOV_i_translate_desc(A, &record);
  auto *a = static_cast<Sparse_desc_p>(record);
  *m = a->m;
  *n = a->n;
  *nnz = a->nnz;
  int me = -1;
  if (MPI_Comm comm = VRENK_procgrid_all_comm(a->pg); comm != MPI_COMM_NULL) MPI_Comm_rank(comm, &me);
  sparse_index_record whole{};
  if (me == root) {
    if (allocate == 1) {
      *values = kov::spsolve::fresh<double>(a->nnz);
      *rows = kov::spsolve::fresh<int>(a->nnz);
      *cols = kov::spsolve::fresh<int>(a->nnz);
    }
    whole.index1 = *rows;
    whole.index2 = *cols;
    whole.values = *values;
  }
  return KOV_i_gather_matrix_coo(2, root, a, &whole);
}

}  // extern "C"
