// Singular value decomposition A = U S V^T of every matrix instance of a
// real array. The matrix of an instance spans the row and column axes
// (m x n, k = min(m, n)); every other axis counts instances. S holds the k
// values of an instance along its singular-value axis, its other axes
// being A's instance axes in order; U (m x k) and V^T (k x n) are written
// when their job character is 'V' / 'v'.
//
// Per-instance path (all operands held whole by one process, a rank-2
// matrix with no more rows or columns than processes, or rank 3 and more):
// for rank 2 the four operands are brought whole onto one process (the one
// holding A, else process 0), the matrix axes in order; for rank 3 and more
// A, U and V are laid out on A's grid with the matrix axes first and the
// instances spread, and S on the same processes with the values first and
// its instance axes spread in the same blocks, so every process holds the
// same instances of all four in the same local order. LAPACK ?gesvd runs on
// every instance a process holds.
//
// Distributed path (a rank-2 matrix spread over processes): the columns in
// A's column blocks over a one-row grid of A's processes, U and V^T in the
// same column blocks, ScaLAPACK p?gesvd, the values copied into S from the
// first process of that grid.
//
// The path depends only on descriptor fields every process holds alike; a
// failure to converge anywhere is agreed by an all-reduce, so every process
// answers the same code.
#include <mpi.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_relayout.h"
#include "vrenk_dense_util.hpp"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"
#include "vrenk_safety.h"
#include "vrenk_svd.h"

namespace {

using kov::dense::ceil_div;
using kov::dense::grid_count;
using kov::dense::agree;
using kov::dense::release;

bool wanted(char job) { return job == 'V' || job == 'v'; }
bool known(char job) { return job == 'V' || job == 'v' || job == 'N' || job == 'n'; }

// S of rank 2 or more laid out to pair with A's per-instance layout on pg:
// the singular-value axis first and whole, the other axes in increasing
// order, the last of them in blocks of ceil(extent / P) over pg's
// processes in pg's order (the blocks A's last instance axis takes there).
VRENK_descriptor_p values_on_grid(VRENK_descriptor_p s, int sv, int *map, VRENK_procgrid_desc_p pg) {
  const int rank = s->rank, last = rank - 1, P = grid_count(pg);
  map[0] = sv;
  for (int k = 1, next = 0; k < rank; ++k, ++next) {
    if (next == sv) ++next;
    map[k] = next;
  }
  if (sv == 0 && IS_G1_ON_PG(s, pg, last, nullptr)) return s;
  int extents[VRENK_MAX_RANK], flags[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK], grid[VRENK_MAX_RANK];
  for (int k = 0; k < rank; ++k) {
    extents[k] = s->extents[map[k]];
    flags[k] = 1;
    blocks[k] = extents[k];
    grid[k] = 1;
  }
  flags[last] = 0;
  blocks[last] = ceil_div(extents[last], P);
  grid[last] = P;
  VRENK_procgrid_desc_p flat = VRENK_i_set_procgrid_desc_detailed(
      rank, pg->major, grid, reinterpret_cast<int *>(VRENK_procgrid_proc_table_ptr(pg)));
  KOV_array_t h = nullptr;
  const int rc = VRENK_create_detailed_global_desc(&h, rank, extents, s->type, flags, blocks, flat);
  VRENK_i_delete_procgrid_desc(flat);
  if (rc != 0 || !h) KOV_i_error_malloc();
  return static_cast<VRENK_descriptor_p>(h);
}

// The operands of the per-instance paths in their stand-ins: A read, U, V
// and S written (U and V null when not wanted).
struct NodalOperands {
  kov::Proxy a2, u2, v2, s2;
  NodalOperands(VRENK_descriptor_p a, VRENK_descriptor_p u, VRENK_descriptor_p v, VRENK_descriptor_p s)
      : a2(a), u2(u, kov::Access::write), v2(v, kov::Access::write), s2(s, kov::Access::write) {}

  // The SVD of the count instances the stand-ins hold here (none for 0),
  // then A's copy dropped and U, V and S sent back; the outcome agreed on
  // every process.
  int run(int type, int m, int n, long count, char jobu, char jobv) {
    int code = 0;
    if (count > 0)
      kov_nodal_svd(type, m, n, a2->local_data_address, u2 ? u2->local_data_address : nullptr,
                    s2->local_data_address, v2 ? v2->local_data_address : nullptr, count, jobu, jobv, &code);
    a2.release();
    u2.release();
    v2.release();
    s2.release();
    return agree(code != 0) ? KOV_ERR_SVD_FAIL : 0;
  }
};

int nodal_rank2(VRENK_descriptor_p a, VRENK_descriptor_p u, VRENK_descriptor_p s, VRENK_descriptor_p v, char jobu,
                char jobv, int row, int col) {
  const int m = a->extents[row], n = a->extents[col];
  int position = -1;
  const int q = is_local(a, &position) == 1 ? process_of_position(a, position) : 0;
  // Each operand whole on q with its row axis first: held there already,
  // or copied.
  NodalOperands x(a, u, v, s);
  MAKE_LL2_ON_PROC(a, x.a2.out(), row, col, x.a2.map(), q, x.a2.fill());
  if (u) MAKE_LL2_ON_PROC(u, x.u2.out(), row, col, x.u2.map(), q, x.u2.fill());
  if (v) MAKE_LL2_ON_PROC(v, x.v2.out(), row, col, x.v2.map(), q, x.v2.fill());
  MAKE_LOCAL_ARRAY_ON_PROC(s, x.s2.out(), x.s2.fill(), q);
  const bool here = VRENK_myrank == q && x.a2->local_data_address && x.s2->local_data_address;
  return x.run(a->type, m, n, here ? 1 : 0, jobu, jobv);
}

int nodal_stack(VRENK_descriptor_p a, VRENK_descriptor_p u, VRENK_descriptor_p s, VRENK_descriptor_p v, char jobu,
                char jobv, int row, int col, int sv) {
  const int m = a->extents[row], n = a->extents[col];
  VRENK_procgrid_desc_p pg = a->procgrid_descriptor;
  NodalOperands x(a, u, v, s);
  MAKE_LL2_ON_PG(a, x.a2.out(), row, col, 0, 1, x.a2.map(), pg, x.a2.fill());
  if (u) MAKE_LL2_ON_PG(u, x.u2.out(), row, col, 0, 1, x.u2.map(), pg, x.u2.fill());
  if (v) MAKE_LL2_ON_PG(v, x.v2.out(), row, col, 0, 1, x.v2.map(), pg, x.v2.fill());
  // The map names, for each axis of S2, the axis of S it holds.
  x.s2.hold(values_on_grid(s, sv, x.s2.map(), pg));
  const long count = instances_held(x.a2, 2);
  // The layouts pair by construction (the checks hold the instance extents
  // of all four alike); a mismatch is an internal error, never an overrun.
  bool paired = instances_held(x.s2, 1) == count;
  if (x.u2) paired = paired && instances_held(x.u2, 2) == count;
  if (x.v2) paired = paired && instances_held(x.v2, 2) == count;
  if (!paired) KOV_i_error_internal("kov_svd", 298);
  return x.run(a->type, m, n, count, jobu, jobv);
}

int parallel(VRENK_descriptor_p a, VRENK_descriptor_p u, VRENK_descriptor_p s, VRENK_descriptor_p v, char jobu,
             char jobv, int row, int col, int sv) {
  // S is never copied: the values go to it from the grid's first process.
  int map_s[1];
  VRENK_descriptor_p s2 = s;
  kov::Proxy a2(a), u2(u, kov::Access::write), v2(v, kov::Access::write);
  fix_svd_array_alignement(a, a2.out(), a2.map(), u, u2.out(), u2.map(), s, &s2, map_s, v, v2.out(), v2.map(), row,
                           col, sv);
  const int k = std::min(a2->extents[0], a2->extents[1]), size = type_size(a->type);
  std::vector<unsigned char> values(static_cast<std::size_t>(size) * std::max(k, 1), 0);
  const int info = kov_i_parallel_gesvd(a2, u2, v2, jobu, jobv, values.data());
  // Every process of the grid holds the values; its first process hands
  // them on to S wherever S lies.
  const int q = process_of_position(a2, 0);
  KOV_array_t h = nullptr;
  int extent = k;
  if (VRENK_declare_local(&h, 1, &extent, a->type, q) != 0 || !h) KOV_i_error_malloc();
  VRENK_descriptor_p held = static_cast<VRENK_descriptor_p>(h);
  if (VRENK_myrank == q && held->local_data_address)
    std::memcpy(held->local_data_address, values.data(), static_cast<std::size_t>(size) * k);
  VRENK_i_new_send(held, s2, map_s);
  release(held);
  a2.release();
  u2.release();
  v2.release();
  return agree(info > 0) ? KOV_ERR_SVD_FAIL : 0;
}

constexpr kov::Road kQuiet{.report = kov::Report::none};

}  // namespace

extern "C" {

int kov_i_gen_svd_test_args(VRENK_descriptor_p a, VRENK_descriptor_p u, VRENK_descriptor_p s,
                            VRENK_descriptor_p v, char jobu, char jobv, int row, int col, int sv) {
  const int code = [&]() -> int {
    KOV_CALL(validate_vrenk_array(a));
    if (u) KOV_CALL(validate_vrenk_array(u));
    if (v) KOV_CALL(validate_vrenk_array(v));
    KOV_CALL(validate_vrenk_array(s));
    for (int axis : {row, col}) {
      KOV_CALL(validate_axis(a, axis));
      if (u) KOV_CALL(validate_axis(u, axis));
      if (v) KOV_CALL(validate_axis(v, axis));
    }
    if (row == col) return KOV_ERR_ARG_AXISNUM;
    KOV_CALL(validate_axis(s, sv));
    VRENK_descriptor_p list[3] = {a, nullptr, nullptr};
    int listed = 1;
    if (u) list[listed++] = u;
    if (v) list[listed++] = v;
    if (!have_same_type(listed, list) || s->type != a->type) return KOV_ERR_MATCH_DTYPE;
    if (!have_same_rank(listed, list) || s->rank != a->rank - 1) return KOV_ERR_MATCH_RANK;
    const int m = a->extents[row], n = a->extents[col], k = std::min(m, n);
    if (u && (u->extents[row] != m || u->extents[col] != k)) return KOV_ERR_MATCH_EXTENTS;
    if (v && (v->extents[row] != k || v->extents[col] != n)) return KOV_ERR_MATCH_EXTENTS;
    if (s->extents[sv] != k) return KOV_ERR_MATCH_EXTENTS;
    // The instance axes: U's and V's as A's, S's (the singular-value axis
    // left out) as A's in order.
    for (int x = 0, y = 0; x < a->rank; ++x) {
      if (x == row || x == col) continue;
      if (u && u->extents[x] != a->extents[x]) return KOV_ERR_MATCH_EXTENTS;
      if (v && v->extents[x] != a->extents[x]) return KOV_ERR_MATCH_EXTENTS;
      if (y == sv) ++y;
      if (s->extents[y++] != a->extents[x]) return KOV_ERR_MATCH_EXTENTS;
    }
    if (!type_is_real(a)) return KOV_ERR_ARG_DTYPE;
    if (!known(jobu) || !known(jobv)) return KOV_ERR_ARG_OP;
    return 0;
  }();
  if (code != 0) KOV_i_perror(code);
  return code;
}

int kov_i_gen_svd(VRENK_descriptor_p a, VRENK_descriptor_p u, VRENK_descriptor_p s, VRENK_descriptor_p v,
                  char jobu, char jobv, int row, int col, int sv) {
  KOV_CALL(kov_i_gen_svd_test_args(a, u, s, v, jobu, jobv, row, col, sv));
  VRENK_descriptor_p list[4] = {a, s, nullptr, nullptr};
  int listed = 2;
  if (u) list[listed++] = u;
  if (v) list[listed++] = v;
  int position = -1;
  bool local = are_local(listed, list, &position) == 1;
  const int np = max_np(listed, list);
  // A matrix with no more rows or columns than processes is never computed
  // in parallel.
  if (a->rank == 2 && (a->extents[row] <= np || a->extents[col] <= np)) local = true;
  if (a->rank == 2 && !local) return parallel(a, u, s, v, jobu, jobv, row, col, sv);
  if (a->rank == 2) return nodal_rank2(a, u, s, v, jobu, jobv, row, col);
  return nodal_stack(a, u, s, v, jobu, jobv, row, col, sv);
}

int fix_svd_array_alignement(VRENK_descriptor_p a, VRENK_descriptor_p *a2, int *map_a, VRENK_descriptor_p u,
                             VRENK_descriptor_p *u2, int *map_u, VRENK_descriptor_p s, VRENK_descriptor_p *s2,
                             int *map_s, VRENK_descriptor_p v, VRENK_descriptor_p *v2, int *map_v, int row,
                             int col, int sv) {
  (void)row;
  VRENK_procgrid_desc_p pg = a->procgrid_descriptor;
  const int block = a->block_sizes[col];
  MAKE_G1_ON_PG(a, a2, col, 1, map_a, pg, 1, &block);
  const int nb = (*a2)->block_sizes[1];
  *u2 = nullptr;
  *v2 = nullptr;
  if (u) MAKE_G1_ON_PG(u, u2, col, 1, map_u, pg, 0, &nb);
  if (v) MAKE_G1_ON_PG(v, v2, col, 1, map_v, pg, 0, &nb);
  *s2 = s;
  // The identity with 0 and sv exchanged, inverted: the identity for the
  // rank-1 S of a matrix.
  int exchange[VRENK_MAX_RANK];
  for (int k = 0; k < s->rank; ++k) exchange[k] = k;
  std::swap(exchange[0], exchange[sv]);
  perm_invert(s->rank, exchange, map_s);
  return 0;
}

int KOV_gen_svd(KOV_array_t a, KOV_array_t u, KOV_array_t s, KOV_array_t v, char jobu, char jobv, int row_axis,
                int col_axis, int sv_axis) {
  return kov::entry<kQuiet>("KOV_gen_svd", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p ds = VRENK_i_translate_to_vrenk_desc(s);
    VRENK_descriptor_p du = wanted(jobu) ? VRENK_i_translate_to_vrenk_desc(u) : nullptr;
    VRENK_descriptor_p dv = wanted(jobv) ? VRENK_i_translate_to_vrenk_desc(v) : nullptr;
    if (du && dv)
      call.lock(VRENK_PGRID_LOCK_ALL, da, ds, du, dv);
    else if (du)
      call.lock(VRENK_PGRID_LOCK_ALL, da, ds, du);
    else if (dv)
      call.lock(VRENK_PGRID_LOCK_ALL, da, ds, dv);
    else
      call.lock(VRENK_PGRID_LOCK_ALL, da, ds);
    return kov_i_gen_svd(da, du, ds, dv, jobu, jobv, row_axis, col_axis, sv_axis);
  });
}

}  // extern "C"
