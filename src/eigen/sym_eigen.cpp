// Eigenvalues, and optionally eigenvectors, of every symmetric or
// Hermitian matrix instance of an array: all of them, those in a value
// interval (vl, vu], or those with indices il to iu. The results go to E
// (eigenvalues, A's axes without the column axis), M ((m, nz) per
// instance) and V (eigenvectors, A's shape).
//
// E, M and V are worked on in copies laid out like A (or its square-block
// copy) on its grid, block starts included, so that every instance of
// them starts on the grid coordinates of A's instance.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <mpi.h>

#include <kov/kov-c.h>

#include "vrenk_cholesky.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_relayout.h"
#include "vrenk_safety.h"
#include "vrenk_slicer_loop.hpp"
#include "vrenk_sym_eigen.h"
#include "vrenk_dense_util.hpp"

namespace {


int real_type_of(int type) { return kov::floating_real_code(type); }

// The internal-error site of a square-block copy that cannot be made.
constexpr int kSquareCopySite = 171;

bool single_precision(int type) { return type == KOV_TYPE_REAL4 || type == KOV_TYPE_CMPX8; }

// The global index of local index l along axis k of a block-cyclic slice.
long global_index(VRENK_descriptor_p s, int k, long l) {
  const long b = s->block_sizes[k], p = s->procgrid_descriptor->grid_extents[k];
  const long offset = (s->procgrid_descriptor->grid_coor[k] - s->block_start[k] + p) % p;
  return (l / b * p + offset) * b + l % b;
}

template <class R>
bool upper_finite(VRENK_descriptor_p s, int words) {
  const R *x = static_cast<const R *>(s->local_data_address);
  const long rows = s->subgrid_sizes[0], cols = s->subgrid_sizes[1];
  const long ld = std::max(1, s->pblas_descriptor ? s->pblas_descriptor->lld_a : 1);
  for (long lj = 0; lj < cols; ++lj) {
    const long gj = global_index(s, 1, lj);
    for (long li = 0; li < rows; ++li) {
      if (global_index(s, 0, li) > gj) continue;
      const R *e = x + (li + lj * ld) * words;
      for (int w = 0; w < words; ++w)
        if (!std::isfinite(e[w])) return false;
    }
  }
  return true;
}

// Whether this process's part of the upper triangle of an instance (the
// part the solvers read) holds only finite numbers.
bool instance_finite(VRENK_descriptor_p s) {
  const int32_t *coor = s->procgrid_descriptor->grid_coor;
  if (!s->local_data_address || coor[0] < 0 || coor[1] < 0) return true;
  const int words = s->type == KOV_TYPE_CMPX8 || s->type == KOV_TYPE_CMPX16 ? 2 : 1;
  return single_precision(s->type) ? upper_finite<float>(s, words) : upper_finite<double>(s, words);
}

// The largest of the processes' codes, over comm (a process outside it
// keeps its own).
int largest(int code, MPI_Comm comm) {
  if (comm == MPI_COMM_NULL || comm == nullptr) return code;
  int all = code;
  MPI_Allreduce(&code, &all, 1, MPI_INT, MPI_MAX, comm);
  return all;
}

// An array of `type` on a's grid with a's block sizes and starts, axis k
// of extent extents[k] (block 1 where the extent is 1 and a's is not).
VRENK_descriptor_p laid_out_like(VRENK_descriptor_p a, const std::vector<int> &extents, int type) {
  std::vector<int> blocks(a->rank), flags(a->rank, 0);
  for (int k = 0; k < a->rank; ++k) blocks[k] = extents[k] == a->extents[k] ? a->block_sizes[k] : 1;
  KOV_array_t h = nullptr;
  std::vector<int> ext(extents);
  if (KOV_i_declare_detailed(&h, nullptr, a->rank, ext.data(), type, blocks.data(), a->block_start, flags.data(),
                             a->procgrid_descriptor, KOV_USE_MALLOC) != 0)
    KOV_i_error_malloc();
  return static_cast<VRENK_descriptor_p>(h);
}

bool same_layout(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (a->procgrid_descriptor != b->procgrid_descriptor || a->rank != b->rank) return false;
  for (int k = 0; k < a->rank; ++k)
    if (a->extents[k] != b->extents[k] || a->block_sizes[k] != b->block_sizes[k] ||
        a->block_start[k] != b->block_start[k])
      return false;
  return true;
}

int eigen(kov::Call &call, KOV_array_t ha, int row, int col, KOV_array_t he, KOV_array_t hv, KOV_array_t hm,
          int vectors, int range, const void *bounds, const void *tolerances) {
  VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(ha);
  VRENK_descriptor_p e = VRENK_i_translate_to_vrenk_desc(he);
  VRENK_descriptor_p m = VRENK_i_translate_to_vrenk_desc(hm);
  VRENK_descriptor_p v = vectors ? VRENK_i_translate_to_vrenk_desc(hv) : nullptr;
  call.lock(VRENK_PGRID_LOCK_ALL, a, e, m, v);
  auto args = [&](int code, int p1, int p2 = 0) { return p2 ? call.arg(call.arg(code, p1), p2) : call.arg(code, p1); };
  if (row < 0 || col < 0 || row >= col || col >= a->rank) return args(KOV_ERR_ARG_AXISNUM, 2, 3);
  if (e->rank != a->rank - 1) return args(KOV_ERR_MATCH_RANK, 1, 4);
  if (m->rank != e->rank) return args(KOV_ERR_MATCH_RANK, 4, 6);
  if (v && v->rank != a->rank) return args(KOV_ERR_MATCH_RANK, 1, 5);
  const int n = a->extents[row];
  if (n != a->extents[col]) return args(KOV_ERR_ARRNOTSQ, 1);
  if (e->extents[row] != n) return args(KOV_ERR_MATCH_EXTENTS, 1, 4);
  if (v) {
    for (int k = 0; k < a->rank; ++k)
      if (v->extents[k] != a->extents[k]) return args(KOV_ERR_MATCH_EXTENTS, 1, 5);
    if (!VRENK_i_verify_matching_arrays(a, v)) return args(KOV_ERR_MATCH_DTYPE, 1, 5);
  }
  // E and M must pair their instances with A's and hold the types the
  // solvers write.
  for (int k = 0, i = 0; k < a->rank; ++k) {
    if (k == col) continue;
    if (k != row && e->extents[i] != a->extents[k]) return args(KOV_ERR_MATCH_EXTENTS, 1, 4);
    if (m->extents[i] != (k == row ? 2 : a->extents[k])) return args(KOV_ERR_MATCH_EXTENTS, 1, 6);
    ++i;
  }
  if (real_type_of(a->type) != 0 && e->type != real_type_of(a->type)) return args(KOV_ERR_MATCH_DTYPE, 1, 4);
  if (m->type != KOV_TYPE_INT4) return args(KOV_ERR_MATCH_DTYPE, 6);
  if ((range == 1 || range == 2) && !bounds) return args(KOV_ERR_ARG_NULL, 9);
  if (range == 1) {
    bool inverted = false;
    if (single_precision(a->type)) {
      const float *b = static_cast<const float *>(bounds);
      inverted = !(b[0] < b[1]);  // a NaN bound is no interval either
    } else if (real_type_of(a->type) == KOV_TYPE_REAL8) {
      const double *b = static_cast<const double *>(bounds);
      inverted = !(b[0] < b[1]);
    }
    if (inverted) return args(KOV_ERR_ARG_RANGE_INV, 9);
  } else if (range == 2) {
    const int *b = static_cast<const int *>(bounds);
    if (b[1] < b[0] || b[0] < 0 || b[1] > n - 1) return args(KOV_ERR_ARG_RANGE_INV, 9);
  } else if (range != 0) {
    return args(KOV_ERR_ARG_RANGE_INV, 9);
  }
  if (!tolerances) return args(KOV_ERR_ARG_NULL, 10);
  VRENK_i_safety_check(a, 1);

  // A': square blocks of at most 64 unless both matrix axes lie on one
  // grid process; A is only read.
  kov::Proxy work(a);
  kov::dense::hold_square_blocks(work, row, col, "eigen", kSquareCopySite);
  // E2, M2 and V2 laid out like A', filled from E (through its view of A's
  // rank), M and V, and copied back into them when the instances are done.
  VRENK_descriptor_p e_alias = nullptr, m_alias = nullptr;
  VRENK_i_create_padded_array_alias(e, &e_alias, a->rank, &col);
  VRENK_i_create_padded_array_alias(m, &m_alias, a->rank, &col);
  std::vector<int> ext_e(a->extents, a->extents + a->rank), ext_m(ext_e);
  ext_e[col] = 1;
  ext_m[col] = 1;
  ext_m[row] = 2;
  kov::Proxy e2(e_alias, kov::Access::read_write), m2(m_alias, kov::Access::read_write),
      v2(v, kov::Access::read_write);
  e2.hold(laid_out_like(work, ext_e, e->type));
  m2.hold(laid_out_like(work, ext_m, KOV_TYPE_INT4));
  VRENK_i_new_send(e_alias, e2, nullptr);
  VRENK_i_new_send(m_alias, m2, nullptr);
  if (v && !same_layout(v, work)) {
    const std::vector<int> ext_v(a->extents, a->extents + a->rank);
    v2.hold(laid_out_like(work, ext_v, a->type));
    VRENK_i_new_send(v, v2, nullptr);
  }
  // Entries beyond those found read 0 for the first instance.
  if ((range == 1 || range == 2) && KOV_get_safety() > 0) {
    VRENK_i_zero_elements(e2);
    if (v2.get()) VRENK_i_zero_elements(v2);
  }

  const int axes[2] = {row, col};
  const char *range_char = range == 0 ? "A" : range == 1 ? "V" : "I";
  int rc = 0;
  {
    kov::InstanceLoop loop(work, 2, axes);
    kov::Slice sa(work), se(e2), sm(m2), sv(v2);
    while (loop.next()) {
      sa.load();
      se.load();
      sm.load();
      sv.load();
      // The solvers are given finite matrices only: ScaLAPACK's, given a NaN
      // or an infinity, overruns its workspaces or ends the job. The processes
      // of the instance agree on the scan, and on the status, so that all of
      // them call the solver or none, and all leave the loop together.
      const MPI_Comm instance_comm = VRENK_desc_pgrid_all_comm(sa.get());
      if (!kov::is_floating_type(sa->type))
        rc = KOV_ERR_ARG_DTYPE;
      else if (largest(instance_finite(sa.get()) ? 0 : 1, instance_comm) != 0)
        rc = KOV_ERR_PARAM_INVALID;
      else
        rc = largest(KOV_i_eigen(sa.get(), se.get(), sv.get(), sm.get(), range_char, range == 1 ? bounds : nullptr,
                                 range == 2 ? static_cast<const int *>(bounds) : nullptr, tolerances),
                     instance_comm);
      se.store();
      sm.store();
      sv.store();
      if (rc != 0) break;
    }
  }
  work.release();
  e2.write_back();
  m2.write_back();
  e2.release();
  m2.release();
  v2.release();
  VRENK_i_free_padded_array_alias(&e_alias);
  VRENK_i_free_padded_array_alias(&m_alias);
  // Processes that ran other instances answer the same code.
  MPI_Comm world;
  VRENK_i_MPI_get_comm_world(&world);
  rc = largest(rc, world);
  if (rc == KOV_ERR_PARAM_INVALID) call.arg(rc, 1);
  return rc;
}

constexpr kov::Road kRoad{.open = kov::Open::after_lock};

}  // namespace

extern "C" {

int KOV_sym_eigen(KOV_array_t a, int row_axis, int col_axis, KOV_array_t e, KOV_array_t v, KOV_array_t m,
                  int vectors, int range, void *bounds, void *tolerances) {
  return kov::entry<kRoad>("KOV_eigen_detailed", [&](kov::Call &call) {
    kov::NameScope named("KOV_eigen_detailed");
    return eigen(call, a, row_axis, col_axis, e, v, m, vectors, range, bounds, tolerances);
  });
}

}  // extern "C"
