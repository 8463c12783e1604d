// The thread's world, the right-hand side copied whole to process 0 and
// back, and the gather of a matrix to process 0 in compressed columns.
#include "spsolve_common.h"

#include <kov/kov-c.h>

#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_solver_helpers.h"
#include "vrenk_spsolve.h"

namespace kov::spsolve {

// Moves right-hand sides and matrices between distributed arrays and plain storage on process 0.
// Both classes ask rank() where they are, and rank() asks world(), so the answer follows the
// calling thread. Each class owns what it allocates and gives it back in its destructor.
MPI_Comm world() {
  MPI_Comm w = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&w);
  return w;
}

int rank() {
  int r = 0;
  MPI_Comm_rank(world(), &r);
  return r;
}

RootCopy::RootCopy(KOV_array_t b) : b_(b) {
  VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(b);
  // A vector gets a second extent of 1: length 5 gives rows 5 and columns 1, while 5 x 3 gives 5
  // and 3.
  int extents[2] = {d->extents[0], d->rank == 2 ? d->extents[1] : 1};
  int local[2] = {1, 1};
  rows = extents[0];
  columns = d->rank == 2 ? extents[1] : 1;
  rc = VRENK_declare(&copy_, d->rank, extents, KOV_TYPE_REAL8, local);
  if (rc) return;
  auto *c = static_cast<VRENK_descriptor_p>(copy_);
  // If this copy fails, copy_ stays declared for the destructor; check rc before calling
  // write_back, which tests only copy_.
  rc = VRENK_i_copy_array(d, c);
  if (rank() == 0) data = c->local_data_address;
}

int RootCopy::write_back() {
  if (!copy_) return rc;
  const int copied = VRENK_i_copy_array(static_cast<VRENK_descriptor_p>(copy_), VRENK_i_translate_to_vrenk_desc(b_));
  const int freed = VRENK_free(&copy_);
  // The copy is released even when copying back failed, and the copying error takes precedence.
  return copied ? copied : freed;
}

RootCopy::~RootCopy() {
  if (copy_) VRENK_free(&copy_);
}

Columns::Columns(KOV_array_t A) {
  int m = 0;
  double *v = nullptr;
  int *r = nullptr, *c = nullptr;
  gb_sparse_to_local(A, &m, &n, &nnz, &v, &r, &c, 1, 0);
  // n serves as both dimensions, so the matrix is taken as square and m goes unused.
  if (rank() == 0) kov_i_coo_to_csc(n, n, nnz, v, r, c, &values, &rows, &col_start);
  std::free(v);
  std::free(r);
  std::free(c);
}

Columns::~Columns() {
  std::free(values);
  std::free(rows);
  std::free(col_start);
}

}  // namespace kov::spsolve
