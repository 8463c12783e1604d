// Rank-2 LU factorisation driver. The kernels always see a matrix whose
// row axis is axis 0 and whose row and column block sizes are equal; any
// other layout is copied into such a square-block copy, factored there and
// written back in the caller's layout. The pivots and the block size of the
// matrix factored stay in the setup so that solve and invert can rebuild
// the same layout.
#include <algorithm>
#include <climits>
#include <vector>

#include "lu_kernel_calls.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "vrenk_desc.h"
#include "vrenk_global.h"
#include "vrenk_lu_drivers.h"
#include "vrenk_lu_setup.h"
#include "vrenk_lu_typed.hpp"
#include "vrenk_movers.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_relayout.h"

namespace {

using kov::la::desc_of;

VRENK_descriptor_p as_desc(KOV_array_t a) { return static_cast<VRENK_descriptor_p>(a); }

int ceil_div(int a, int b) { return b > 0 ? (a + b - 1) / b : a; }

// The internal-error site of a square-block copy that cannot be declared.
constexpr int kSquareCopySite = 40;

// The square-block copy of a with block size b: a's row axis on axis 0
// (held whole), its column axis on axis 1 (distributed), filled from a.
VRENK_descriptor_p square_copy(VRENK_descriptor_p a, int row, int col, int b) {
  VRENK_descriptor_p t = nullptr;
  if (make_square_matrix(a, row, col, b, &t)) KOV_i_error_internal("lu_factor_2d", kSquareCopySite);
  return t;
}

// Step P: the pivot array of t (LOCr + MB entries held by this process) and
// the block size of the matrix factored.
void prepare(VRENK_descriptor_p t, lu_setup_p s) {
  const int *desc = desc_of(t);
  int ext[2] = {t->subgrid_sizes[0] + desc[4], 1};
  KOV_array_t piv = nullptr;
  VRENK_declare_local(&piv, 2, ext, KOV_TYPE_INT4, VRENK_myrank);
  s->pivots = as_desc(piv);
  s->block_sizes[0] = desc[4];
}

}  // namespace

namespace kov::lu {

// The tuned double kernel when its test passes on every process of t's
// grid (the test looks at each process's own data address, and the two
// kernels must not be mixed within one factorisation), the generic one
// otherwise.
int factor_matrix(VRENK_descriptor_p t, int *ipiv, lu_setup_s *s) {
  int cache = 0;
  int tuned = allocate_large_buffer(s, desc_of(t)[2], &cache);
  MPI_Comm grid = VRENK_desc_pgrid_all_comm(t);
  if (grid != MPI_COMM_NULL) MPI_Allreduce(MPI_IN_PLACE, &tuned, 1, MPI_INT, MPI_MIN, grid);
  if (tuned) {
    KOV_i_lu_allocate_work_space(t, s, cache);
    return VRENK_i_lu_factor2d_new(t, ipiv, s);
  }
  return VRENK_i_lu_factor2d(t, ipiv);
}

}  // namespace kov::lu

extern "C" {

int VRENK_i_conform_square_block(VRENK_descriptor_p a, int i, int j) {
  return a->block_sizes[i] == a->block_sizes[j];
}

int VRENK_i_get_min_blocksize(VRENK_descriptor_p a) {
  int b = INT_MAX;
  for (int k = 0; k < a->rank; ++k) b = std::min(b, a->block_sizes[k]);
  return b;
}

int VRENK_i_create_sqrblk_2d_geometry_a(VRENK_descriptor_p a, VRENK_descriptor_p *t,
                                        lu_setup_p s, int min_block) {
  const int row = s ? s->row_axis : 0, col = s ? s->col_axis : 1;
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  const int q0 = ceil_div(a->extents[row], g->grid_extents[0]);
  const int q1 = ceil_div(a->extents[col], g->rank > 1 ? g->grid_extents[1] : 1);
  const int b = std::max(1, std::min({q0, q1, min_block}));
  if (s) {
    s->factored_in_copy = 1;
    s->block_sizes[0] = s->block_sizes[1] = b;
  }
  *t = square_copy(a, row, col, b);
  return 0;
}

int VRENK_i_get_sqrblk_LU_LG(VRENK_descriptor_p a, VRENK_descriptor_p *t, const lu_setup_s *s) {
  if (!s) return KOV_ERR_ARG_SETUP;
  *t = square_copy(a, s->row_axis, s->col_axis, s->block_sizes[0]);
  return 0;
}

int VRENK_i_lu_factor2d_new(VRENK_descriptor_p t, int *pivots, lu_setup_p s) {
  int info = 0, one = 1;
  if (desc_of(t)[1] < 0) return 0;
  if (t->type != KOV_TYPE_REAL8) return KOV_ERR_ARG_DTYPE;
  kov::la::CallDesc desc(t);
  kov::la::BlacsComm comm(t);
  kov::lu::tuned_getrf(&desc[2], &desc[3], static_cast<double *>(t->local_data_address), &one,
                       &one, desc, pivots, &info, *s);
  return info > 0 ? KOV_ERR_FACTOR_SING : info;
}

int VRENK_i_lu_factor2d(VRENK_descriptor_p t, int *pivots) {
  const long mb = t->block_sizes[0];
  const long lwork = std::max(std::max<long>(t->subgrid_sizes[0], 1) * mb, mb * mb);
  return kov::dispatch_type<kov::FloatingTypes>(t->type, [&](auto e) -> int {
    using T = typename decltype(e)::type;
    std::vector<T> work(lwork);
    int info = 0, one = 1;
    if (desc_of(t)[1] < 0) return 0;
    kov::la::CallDesc desc(t);
    kov::la::BlacsComm comm(t);
    T *a = static_cast<T *>(t->local_data_address);
    kov::lu::pgetrf_loop(&desc[2], &desc[3], a, &one, &one, desc, pivots, &info, work.data());
    return info > 0 ? KOV_ERR_FACTOR_SING : info;
  });
}

int KOV_i_lu_factor_2d(VRENK_descriptor_p a, int row, int col, lu_setup_p s) {
  // The matrix factored: a itself when its row axis is axis 0 and its
  // blocks are square, else the square-block copy, whose factors go back
  // into a along the matrix axes when the factorisation returns.
  kov::Proxy t(a, kov::Access::read_write);
  if (!(VRENK_i_conform_square_block(a, row, col) && row == 0 && col == 1)) {
    VRENK_i_create_sqrblk_2d_geometry_a(a, t.out(), s, VRENK_i_get_min_blocksize(a));
    int *back = t.map();
    back[0] = row;
    back[1] = col;
  }
  prepare(t, s);
  return kov::lu::factor_matrix(t, static_cast<int *>(s->pivots->local_data_address), s);
}

}  // extern "C"
