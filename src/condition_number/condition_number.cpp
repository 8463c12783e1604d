// Reciprocal condition numbers in the one-norm or the infinity-norm: the
// matrix's norm (p?lange_), an LU factorisation of a private copy in
// 32 x 32 blocks (p?getrf_), and ScaLAPACK's estimator on the factors
// (the library's own, gecon.cpp, on its own one-norm estimator). For one
// rank-2 matrix, or for every matrix instance of an array with one result
// per instance.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_desc.h"
#include "vrenk_gecon.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_la.hpp"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"
#include "vrenk_relayout.h"
#include "vrenk_slicer_loop.hpp"
#include "vrenk_thread_comm.h"

namespace {

// One estimator mutex per element type.
template <class T>
VRENK_mutex_t *estimator_mutex() {
  static VRENK_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
  return &m;
}

template <class T>
T *allocate(long count) {
  void *p = std::malloc(static_cast<size_t>(count < 1 ? 1 : count) * sizeof(T));
  if (!p) KOV_i_error_malloc();
  return static_cast<T *>(p);
}

// Count of the elements of a vector of extent n in blocks of nb that grid
// coordinate `coord` of p holds, the first block on `src`.
int local_count(int n, int nb, int coord, int src, int p) {
  return vrenk_numroc_(&n, &nb, &coord, &src, &p);
}

template <class T>
int estimate(kov::real_t<T> *rcond, VRENK_descriptor_p s, int norm) {
  using R = kov::real_t<T>;
  if (s->rank != 2) KOV_i_error_internal("condition_number", 121);
  const int32_t *coor = s->procgrid_descriptor->grid_coor;
  if (coor[0] < 0 || coor[1] < 0) return 0;  // outside the matrix's grid
  const int *grid = s->procgrid_descriptor->grid_extents;
  const char *which = norm == 1 ? "1" : "I";
  const int m = s->extents[0], n = s->extents[1], one = 1;

  // The norm's workspace: local columns (one-norm) or rows (infinity-norm)
  // of the matrix starting at its first element.
  int size = 0;
  if (norm == 1)
    size = local_count(n, s->block_sizes[1], coor[1], s->block_start[1], grid[1]);
  else if (norm == 0)
    size = local_count(m, s->block_sizes[0], coor[0], s->block_start[0], grid[0]);
  else
    return KOV_ERR_ARG_OP;

  KOV_array_t hc = nullptr;
  {
    kov::la::BlacsComm blacs(s);
    R *nwork = allocate<R>(size);
    const R anorm = kov::la::plange(which, &m, &n, static_cast<const T *>(s->local_data_address), &one, &one,
                                    kov::la::CallDesc(s), nwork);
    std::free(nwork);

    // The LU copy: 32 x 32 blocks, the instance's block starts, on its grid.
    int blocks[2] = {32, 32}, flags[2] = {0, 0};
    if (KOV_i_declare_detailed(&hc, nullptr, 2, s->extents, s->type, blocks, s->block_start, flags,
                               s->procgrid_descriptor, KOV_USE_MALLOC) != 0)
      KOV_i_error_malloc();
    VRENK_descriptor_p c = static_cast<VRENK_descriptor_p>(hc);
    VRENK_i_copy_array(s, c);
    const kov::la::CallDesc descc(c);
    // p?getrf_ writes a pivot for every local row plus one block.
    int *pivots = allocate<int>(static_cast<long>(c->subgrid_sizes[0]) + blocks[0]);
    int info = 0;
    kov::la::pgetrf(&m, &n, static_cast<T *>(c->local_data_address), &one, &one, descc, pivots, &info);
    std::free(pivots);

    // A zero pivot (the status is the same on every process of the grid)
    // means an exactly singular matrix, whose reciprocal condition number
    // is 0, as LAPACK answers; the estimator would divide by the pivot.
    if (info > 0) {
      *rcond = R(0);
    } else {
      MPI_Comm comm = VRENK_desc_pgrid_all_comm(c);
      KOV_thread_global_mutex_lock(estimator_mutex<T>(), comm, comm, KOV_GMUTEX_CONDITION);
      *rcond = kov::dense::gecon<T>(norm == 1, m, static_cast<const T *>(c->local_data_address), descc, anorm);
      KOV_thread_global_mutex_unlock(estimator_mutex<T>(), comm, comm);
    }
  }
  VRENK_free(&hc);
  return 0;
}

// The estimate of one matrix into *result (a float or a double by type).
int estimate_into(void *result, VRENK_descriptor_p s, int norm) {
  return kov::dispatch_type<kov::FloatingTypes>(s->type, [&](auto e) {
    using T = kov::math_t<typename decltype(e)::type>;
    return estimate<T>(static_cast<kov::real_t<T> *>(result), s, norm);
  });
}

// The result type of A's precision; 0 for a type without one.
int result_type(int type) { return kov::floating_real_code(type); }

constexpr kov::Road kRoad{.open = kov::Open::after_lock};

}  // namespace

extern "C" {

int KOV_gbl_condition_number(void *rcond, KOV_array_t a, int norm) {
  return kov::entry<kRoad>("KOV_gbl_condition_number", [&](kov::Call &call) {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_ALL, d);
    if (!rcond) return KOV_ERR_ARG_NULL;
    if (d->rank != 2) return KOV_ERR_ARG_RANK;
    if (static_cast<unsigned>(norm) > 1) return KOV_ERR_ARG_OP;
    if (d->extents[0] != d->extents[1]) return KOV_ERR_ARRNOTSQ;
    VRENK_i_safety_check(d, 2);
    const kov::Proxy cd(kov::by_columns, d, kov::Access::read);
    return estimate_into(rcond, cd.get(), norm);
  });
}

int KOV_condition_number(KOV_array_t r, KOV_array_t a, int row_axis, int col_axis, int norm) {
  return kov::entry<kRoad>("KOV_condition_number", [&](kov::Call &call) {
    VRENK_descriptor_p dr = VRENK_i_translate_to_vrenk_desc(r);
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_ALL, da, dr);
    if (da->rank < 2) return call.arg(KOV_ERR_ARG_RANK, 2);
    if (row_axis < 0 || col_axis < 0 || row_axis >= col_axis || col_axis >= da->rank)
      return call.arg(call.arg(KOV_ERR_ARG_AXISNUM, 3), 4);
    if (da->extents[row_axis] != da->extents[col_axis]) return call.arg(KOV_ERR_ARRNOTSQ, 2);
    if (dr->rank != da->rank - 2) return call.arg(KOV_ERR_MATCH_RANK, 1);
    for (int k = 0, i = 0; k < da->rank; ++k) {
      if (k == row_axis || k == col_axis) continue;
      if (da->extents[k] != dr->extents[i++]) return call.arg(call.arg(KOV_ERR_MATCH_EXTENTS, 1), 2);
    }
    if (static_cast<unsigned>(norm) > 1) return KOV_ERR_ARG_OP;
    // The results are written as A's real type: R must hold that type.
    if (result_type(da->type) != 0 && dr->type != result_type(da->type))
      return call.arg(call.arg(KOV_ERR_MATCH_DTYPE, 1), 2);
    VRENK_i_safety_check(da, 2);

    // R2: R on A's grid with extent-1 axes at the matrix axes, the
    // instance axes laid out as A's, so that it slices with A.
    const int positions[2] = {row_axis, col_axis};
    VRENK_descriptor_p padded = nullptr;
    VRENK_i_create_padded_array_alias(dr, &padded, da->rank, positions);
    std::vector<int> extents(da->rank), blocks(da->rank), starts(da->rank), flags(da->rank, 0);
    for (int k = 0; k < da->rank; ++k) {
      const bool matrix = k == row_axis || k == col_axis;
      extents[k] = matrix ? 1 : da->extents[k];
      blocks[k] = matrix ? 1 : da->block_sizes[k];
      starts[k] = matrix ? 0 : da->block_start[k];
    }
    KOV_array_t h2 = nullptr;
    if (KOV_i_declare_detailed(&h2, nullptr, da->rank, extents.data(), dr->type, blocks.data(), starts.data(),
                               flags.data(), da->procgrid_descriptor, KOV_USE_MALLOC) != 0)
      KOV_i_error_malloc();

    const int axes[2] = {row_axis, col_axis};
    int rc = 0;
    {
      // R2 goes into R's view when the instances are done.
      kov::Proxy r2(padded, kov::Access::write);
      r2.hold(static_cast<VRENK_descriptor_p>(h2));
      kov::InstanceLoop loop(da, 2, axes);
      kov::Slice sa(da), sr(r2);
      const bool holds = sr.held();
      double scratch = 0;
      while (loop.next()) {
        sa.load();
        rc = estimate_into(holds ? sr->local_data_address : &scratch, sa.get(), norm);
        if (holds) sr.store();
      }
    }
    VRENK_i_free_padded_array_alias(&padded);
    return rc;
  });
}

}  // extern "C"
