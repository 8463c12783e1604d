// Tridiagonal factor and solve with partial pivoting on every instance of
// three diagonal arrays D, DU, DL (one named axis along the diagonals, the
// other axes counting instances), and the setups that keep what else the
// factors need.
//
// Two paths: diagonals of rank 2 or more, or rank-1 diagonals held whole by
// one process, are factored and solved instance by instance on the
// instances a process holds, after the diagonal axis has been put first
// and the instances spread (make_llg1 / make_llg2: the other axes keep
// their order, so B's instances pair with the diagonals' whatever the
// positions of the named axes): real types by the interleaved kernels of
// trid_serial_kernels.cpp, which give LAPACK's ?gttrf / ?gtts2 results
// bit for bit, complex types by LAPACK itself; rank-1 diagonals spread
// over processes go to ScaLAPACK p?dttrf / p?dttrs on a 1 x P grid.
//
// The outcome of a factor is agreed by an all-reduce, so every process
// registers the setup or none does; the setup registry agrees on its id.
#include <mpi.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_blacs.h"
#include "vrenk_relayout.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"
#include "vrenk_safety.h"
#include "vrenk_setups.hpp"
#include "vrenk_dense_util.hpp"
#include "vrenk_la.hpp"
#include "vrenk_trid_kernels.h"

namespace {

using kov::dense::agree;
using kov::dense::grid_count;
using kov::dense::checked_alloc;

enum Kind { kDistributed = 1, kPerInstance = 2 };

// A tridiagonal setup: the factors' path and what they need beside the
// diagonals, and what the diagonals were (shape, grid, layout, the
// diagonal axis), so that a solve on other arrays is refused.
struct TridSetup {
  static constexpr int freed_id = 0;
  int kind = 0;
  void *af = nullptr;
  int laf = 0;
  void *du2 = nullptr;
  int32_t *ipiv = nullptr;
  int axis = 0;
  kov::SetupShape made[3];

  TridSetup(int kind_, void *af_, int laf_, void *du2_, int32_t *ipiv_)
      : kind(kind_), af(af_), laf(laf_), du2(du2_), ipiv(ipiv_) {}
  ~TridSetup() {
    std::free(af);
    std::free(du2);
    std::free(ipiv);
  }
  TridSetup(const TridSetup &) = delete;
  TridSetup &operator=(const TridSetup &) = delete;
};

using Registry = kov::Setups<TridSetup>;
using Lease = Registry::Lease;

// Instances held by this process of an array whose first `lead` axes hold
// each matrix whole, the rest counting instances.
long local_instances(VRENK_descriptor_p a, int lead) {
  long count = 1;
  for (int k = lead; k < a->rank; ++k) count *= a->subgrid_sizes[k];
  for (int k = 0; k < lead; ++k)
    if (a->subgrid_sizes[k] < a->extents[k]) return 0;
  return a->local_data_address ? count : 0;
}

// The grids of the distributed path, over the diagonals' own processes in
// their grid's order: the rows go in blocks of nb = ceil(n / P) to the
// first np = ceil(n / nb) of them, so that every process of the solver's
// grid holds at least one row (ScaLAPACK needs that). `data` is the rank-1
// grid the diagonals are re-laid on; `blacs` the 1 x np grid over the same
// processes in the same order, made at request level 0 so that it carries
// a BLACS context.
class SolverGrids {
 public:
  explicit SolverGrids(VRENK_descriptor_p d) {
    const int n = d->extents[0], p = grid_count(d->procgrid_descriptor);
    nb_ = kov::dense::ceil_div(n, p);
    np_ = kov::dense::ceil_div(n, nb_);
    std::vector<int> procs(np_);
    for (int k = 0; k < np_; ++k) procs[k] = VRENK_desc_pgrid_proc_table(d, k);
    int line[1] = {np_}, flat[2] = {1, np_};
    data_ = VRENK_i_set_procgrid_desc_detailed(1, VRENK_MAJOR_COLUMN, line, procs.data());
    const int level = KOV_get_pgrid_req_level();
    KOV_set_pgrid_req_level(0);
    blacs_ = VRENK_i_set_procgrid_desc_detailed(2, VRENK_MAJOR_COLUMN, flat, procs.data());
    KOV_set_pgrid_req_level(level);
    if (!data_ || !blacs_) KOV_i_error_internal("kov_gen_trid", 201);
    context_ = VRENK_procgrid_icontxt(blacs_);
  }
  ~SolverGrids() {
    VRENK_i_delete_procgrid_desc(blacs_);
    VRENK_i_delete_procgrid_desc(data_);
  }
  SolverGrids(const SolverGrids &) = delete;
  SolverGrids &operator=(const SolverGrids &) = delete;
  int nb() const { return nb_; }
  int np() const { return np_; }
  VRENK_procgrid_desc_p data() const { return data_; }
  int context() const { return context_; }
  bool inside() const { return context_ >= 0 && VRENK_procgrid_all_comm(blacs_) != MPI_COMM_NULL; }
  MPI_Comm comm() const { return VRENK_procgrid_all_comm(blacs_); }
  // This process's column of the 1 x np grid.
  int column() const {
    int rows = 0, cols = 0, row = -1, col = -1;
    Cblacs_gridinfo(context_, &rows, &cols, &row, &col);
    return col;
  }

 private:
  VRENK_procgrid_desc_p data_ = nullptr, blacs_ = nullptr;
  int nb_ = 1, np_ = 1, context_ = -1;
};

// x re-laid on the data grid in blocks of nb (x itself when it is laid so).
void relay_on(VRENK_descriptor_p x, const SolverGrids &g, VRENK_descriptor_p *out) {
  if (x->procgrid_descriptor == g.data() && x->block_sizes[0] == g.nb() && x->block_start[0] == 0 &&
      !x->axis_is_local[0]) {
    *out = x;
    return;
  }
  int extents[1] = {x->extents[0]}, blocks[1] = {g.nb()}, starts[1] = {0}, flags[1] = {0};
  KOV_array_t h = nullptr;
  if (KOV_i_declare_detailed(&h, nullptr, 1, extents, x->type, blocks, starts, flags, g.data(), KOV_USE_MALLOC) != 0 ||
      !h)
    KOV_i_error_malloc();
  *out = static_cast<VRENK_descriptor_p>(h);
  VRENK_i_new_send(x, *out, nullptr);
}

// ---------------------------------------------------------------- checks

int perror_ret(int code) {
  KOV_i_perror(code);
  return code;
}

int factor_checks(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, int axis) {
  VRENK_descriptor_p list[3] = {d, du, dl};
  for (VRENK_descriptor_p x : list)
    if (int rc = validate_vrenk_array(x)) return perror_ret(rc);
  for (VRENK_descriptor_p x : list)
    if (validate_axis(x, axis) != 0) return perror_ret(KOV_ERR_ARG_AXISNUM);
  if (!have_same_type(3, list)) return perror_ret(KOV_ERR_MATCH_DTYPE);
  if (!have_same_rank(3, list)) return perror_ret(KOV_ERR_MATCH_RANK);
  if (!have_same_extents(3, list)) return perror_ret(KOV_ERR_MATCH_EXTENTS);
  if (!type_is_scalapack(d)) return perror_ret(KOV_ERR_ARG_DTYPE);
  if (d->rank == 1 && d->extents[0] < 2 * grid_count(d->procgrid_descriptor))
    return perror_ret(KOV_ERR_ARRTOOSMALL);
  return 0;
}

int solve_checks(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, int axis,
                 VRENK_descriptor_p b, int brow, int bcol, int id, Lease *setup) {
  if (int rc = factor_checks(d, du, dl, axis)) return rc;
  if (int rc = validate_vrenk_array(b)) return perror_ret(rc);
  if (validate_axis(b, brow) != 0 || validate_axis(b, bcol) != 0 || brow == bcol)
    return perror_ret(KOV_ERR_ARG_AXISNUM);
  if (b->type != d->type) return perror_ret(KOV_ERR_MATCH_DTYPE);
  if (b->rank != d->rank + 1) return perror_ret(KOV_ERR_MATCH_RANK);
  if (b->extents[brow] != d->extents[axis]) return perror_ret(KOV_ERR_MATCH_EXTENTS);
  for (int k = 0, j = 0; k < d->rank; ++k) {
    if (k == axis) continue;
    while (j == brow || j == bcol) ++j;
    if (d->extents[k] != b->extents[j++]) return perror_ret(KOV_ERR_MATCH_EXTENTS);
  }
  *setup = Registry::get().find(id);
  if (!*setup) return perror_ret(KOV_ERR_ARG_SETUP);
  // The setup serves only the diagonals and the axis it was made for.
  const TridSetup &s = **setup;
  if (axis != s.axis) return perror_ret(KOV_ERR_ARG_SETUP);
  VRENK_descriptor_p list[3] = {d, du, dl};
  for (int i = 0; i < 3; ++i)
    if (int rc = s.made[i].differs(list[i])) return perror_ret(rc);
  return 0;
}

// ------------------------------------------------------ per-instance path

// First non-zero INFO of the instances; pivots and DU2 are allocated here.
int nodal_trid_factor(int type, int n, char *d, char *du, char *dl, long count, int32_t **ipiv, void **du2) {
  const int size = type_size(type);
  const long s2 = std::max(n - 2, 0);
  *ipiv = static_cast<int32_t *>(checked_alloc(sizeof(int32_t) * n * count));
  *du2 = checked_alloc(static_cast<std::size_t>(size) * s2 * count);
  int status = 0;
  kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    T *pd = static_cast<T *>(static_cast<void *>(d)), *pu = static_cast<T *>(static_cast<void *>(du));
    T *pl = static_cast<T *>(static_cast<void *>(dl)), *p2 = static_cast<T *>(*du2);
    // Real types: the interleaved kernels, bit for bit LAPACK's ?gttrf.
    if constexpr (std::is_same_v<T, double>)
      status = VRENK_i_gttrf_d(n, count, pl + 1, pd, pu, n, p2, s2, *ipiv, nullptr);
    else if constexpr (std::is_same_v<T, float>)
      status = VRENK_i_gttrf_s(n, count, pl + 1, pd, pu, n, p2, s2, *ipiv, nullptr);
    else
      for (long i = 0; i < count; ++i) {
        int info = 0;
        const long off = i * n;
        kov::la::gttrf(&n, pl + off + 1, pd + off, pu + off, p2 + i * s2, *ipiv + i * n, &info);
        if (info != 0 && status == 0) status = info;
      }
  });
  return status;
}

void nodal_trid_solve(int type, int n, int nrhs, char *d, char *du, char *dl, char *b, long count,
                      const int32_t *ipiv, const void *du2) {
  const long s2 = std::max(n - 2, 0);
  const int ldb = std::max(n, 1), no_transpose = 0;
  if (n == 0 || nrhs == 0) return;
  const long bstride = static_cast<long>(n) * nrhs;
  kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    const T *pd = static_cast<const T *>(static_cast<void *>(d)), *pu = static_cast<const T *>(static_cast<void *>(du));
    const T *pl = static_cast<const T *>(static_cast<void *>(dl)), *p2 = static_cast<const T *>(du2);
    T *pb = static_cast<T *>(static_cast<void *>(b));
    // Real types: the interleaved kernels, bit for bit LAPACK's ?gtts2.
    if constexpr (std::is_same_v<T, double>)
      VRENK_i_gtts2_d(n, nrhs, count, pl + 1, pd, pu, n, p2, s2, ipiv, pb, ldb, bstride);
    else if constexpr (std::is_same_v<T, float>)
      VRENK_i_gtts2_s(n, nrhs, count, pl + 1, pd, pu, n, p2, s2, ipiv, pb, ldb, bstride);
    else
      for (long i = 0; i < count; ++i) {
        const long off = i * n;
        kov::la::gtts2(&no_transpose, &n, &nrhs, pl + off + 1, pd + off, pu + off, p2 + i * s2, ipiv + i * n,
                       pb + i * bstride, &ldb);
      }
  });
}

int per_instance_factor(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, int axis,
                        std::shared_ptr<TridSetup> *made) {
  const int rank = d->rank, n = d->extents[axis];
  VRENK_descriptor_p list[3] = {d, du, dl};
  kov::Proxy r[3] = {kov::Proxy(d, kov::Access::read_write), kov::Proxy(du, kov::Access::read_write),
                     kov::Proxy(dl, kov::Access::read_write)};
  if (rank >= 2) {
    const int np = max_np(3, list);
    for (int i = 0; i < 3; ++i) make_llg1(list[i], r[i].out(), axis, r[i].map(), np);
  }
  VRENK_descriptor_p d2 = r[0].get();
  long count = local_instances(d2, 1);
  if (rank == 1) {
    int pos = -1;
    is_local(d2, &pos);
    count = process_of_position(d2, pos) == VRENK_myrank && d2->local_data_address ? 1 : 0;
  }
  int32_t *ipiv = nullptr;
  void *du2 = nullptr;
  int status = 0;
  if (count > 0) {
    status = nodal_trid_factor(d->type, n, static_cast<char *>(d2->local_data_address),
                               static_cast<char *>(r[1].get()->local_data_address),
                               static_cast<char *>(r[2].get()->local_data_address), count, &ipiv, &du2);
    if (status < 0) KOV_i_error_internal("kov_gen_trid", 441);
    if (status > 0) KOV_i_perror(KOV_ERR_FACTOR_FAIL);
  }
  const int all = agree(status);
  for (auto &x : r) x.write_back();
  if (all != 0) {
    std::free(ipiv);
    std::free(du2);
    return KOV_ERR_FACTOR_FAIL;
  }
  *made = std::make_shared<TridSetup>(kPerInstance, nullptr, 0, du2, ipiv);
  return 0;
}

int per_instance_solve(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, int axis,
                       VRENK_descriptor_p b, int brow, int bcol, const TridSetup *setup) {
  const int rank = d->rank, n = d->extents[axis];
  VRENK_descriptor_p list[3] = {d, du, dl};
  kov::Proxy r[3] = {kov::Proxy(d), kov::Proxy(du), kov::Proxy(dl)};
  const int nrhs = b->extents[bcol];
  kov::Proxy b2(b, kov::Access::read_write);
  long count = 0;
  if (rank >= 2) {
    const int np = max_np(3, list);
    for (int i = 0; i < 3; ++i) make_llg1(list[i], r[i].out(), axis, r[i].map(), np);
    make_llg2(b, b2.out(), brow, bcol, b2.map(), np);
    count = local_instances(r[0].get(), 1);
  } else {
    int pos = -1;
    is_local(d, &pos);
    const int q = process_of_position(d, pos);
    // B's rows at axis 0 and right-hand sides at axis 1, whole on q.
    MAKE_LL2_ON_PROC(b, b2.out(), brow, bcol, b2.map(), q, b2.fill());
    count = q == VRENK_myrank && d->local_data_address ? 1 : 0;
  }
  if (count > 0 && setup->ipiv)
    nodal_trid_solve(d->type, n, nrhs, static_cast<char *>(r[0].get()->local_data_address),
                     static_cast<char *>(r[1].get()->local_data_address),
                     static_cast<char *>(r[2].get()->local_data_address), static_cast<char *>(b2->local_data_address),
                     count, setup->ipiv, setup->du2);
  return 0;
}

// ------------------------------------------------------- distributed path

struct Desc9 {
  int v[9] = {};
};

Desc9 diag_desc(int context, int n, int nb) { return Desc9{{501, context, n, nb, 0, nb, 0, 0, 0}}; }

// The three diagonals re-laid on the data grid, each in its proxy.
void relay_all(kov::Proxy (&r)[3], const SolverGrids &g) {
  for (auto &x : r) relay_on(x.operand(), g, x.out());
}

// p?dttrf factors each process's part of the matrix first; a process
// whose part is singular leaves that phase early, and the messages its
// neighbours have sent it, or sent for the next phase, are never received
// (the next factor on the grid would read them). So every process first
// factors a copy of its part the same way, and the processes agree: when
// any part is singular the system is, and p?dttrf is not called.
bool parts_regular(const SolverGrids &g, int type, int rows, const void *dl, const void *d, const void *du) {
  const int col = g.column();
  if (col < 0 || rows < 1) return true;
  // The rows of the last process all belong to its part; on the others
  // the last row joins the reduced system.
  const int part = col < g.np() - 1 ? rows - 1 : rows;
  int info = 0;
  kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    auto copy = [rows](const void *x) {
      const T *p = static_cast<const T *>(x);
      return std::vector<T>(p, p + rows);
    };
    std::vector<T> cl = copy(dl), cd = copy(d), cu = copy(du);
    kov::la::dttrf(&part, cl.data() + 1, cd.data(), cu.data(), &info);
  });
  return info == 0;
}

int distributed_factor(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl,
                       std::shared_ptr<TridSetup> *made) {
  const SolverGrids grid(d);
  kov::Proxy r[3] = {kov::Proxy(d, kov::Access::read_write), kov::Proxy(du, kov::Access::read_write),
                     kov::Proxy(dl, kov::Access::read_write)};
  relay_all(r, grid);
  VRENK_descriptor_p d2 = r[0].get();
  const int n = d->extents[0], np = grid.np(), nb = grid.nb();
  const int size = type_size(d->type);
  void *dlp = r[2].get()->local_data_address, *dp = d2->local_data_address, *dup = r[1].get()->local_data_address;
  const int rows = d2->local_data_address ? d2->subgrid_sizes[0] : 0;
  if (agree(parts_regular(grid, d->type, rows, dlp, dp, dup) ? 0 : 1) != 0) {
    for (auto &x : r) x.discard();
    return KOV_ERR_FACTOR_FAIL;
  }
  // The fill-in's documented minimum; the work size from a query in the
  // call's own type, at least the documented minimum.
  const int laf = 12 * np + 3 * nb;
  void *af = checked_alloc(static_cast<std::size_t>(size) * laf);
  int info = 0;
  if (grid.inside()) {
    const Desc9 desc = diag_desc(grid.context(), n, nb);
    const int ja = 1;
    kov::la::BlacsComm comm(grid.comm());
    kov::dispatch_type<kov::FloatingTypes>(d->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *dlp = static_cast<T *>(r[2].get()->local_data_address), *dp = static_cast<T *>(d2->local_data_address);
      T *dup = static_cast<T *>(r[1].get()->local_data_address), *afp = static_cast<T *>(af);
      T query[4] = {};
      int lwork = -1;
      kov::la::pdttrf(&n, dlp, dp, dup, &ja, desc.v, afp, &laf, query, &lwork, &info);
      if (info < 0) KOV_i_error_internal("kov_gen_trid", 560);
      lwork = std::max(8 * np, kov::la::work_answer(query[0]));
      std::vector<T> work(lwork);
      info = 0;
      kov::la::pdttrf(&n, dlp, dp, dup, &ja, desc.v, afp, &laf, work.data(), &lwork, &info);
      if (info < 0) KOV_i_error_internal("kov_gen_trid", 569);
    });
  }
  // Processes outside the grid learn the outcome from those inside.
  if (agree(info > 0 ? 1 : 0) != 0) {
    std::free(af);
    for (auto &x : r) x.discard();
    return KOV_ERR_FACTOR_FAIL;
  }
  for (auto &x : r) x.write_back();
  *made = std::make_shared<TridSetup>(kDistributed, af, laf, nullptr, nullptr);
  return 0;
}

int distributed_solve(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, VRENK_descriptor_p b,
                      int brow, const TridSetup *setup) {
  const SolverGrids grid(d);
  kov::Proxy r[3] = {kov::Proxy(d), kov::Proxy(du), kov::Proxy(dl)};
  relay_all(r, grid);
  VRENK_descriptor_p d2 = r[0].get();
  const int n = d->extents[0], np = grid.np(), nb = grid.nb();
  const int size = type_size(d->type);
  // B's rows at axis 0 in the diagonals' blocks over the diagonals'
  // processes, the right-hand sides whole.
  kov::Proxy rb(b, kov::Access::read_write);
  MAKE_G1_ON_PG(b, rb.out(), brow, 0, rb.map(), grid.data(), rb.fill(), &nb);
  VRENK_descriptor_p b2 = rb.get();
  const int nrhs = b2->extents[1], rows = b2->subgrid_sizes[0];
  if (grid.inside()) {
    // ScaLAPACK takes B's local leading dimension as the block size: a
    // short last block (or none) is padded in a buffer of nb rows.
    const bool pad = rows < nb;
    std::vector<unsigned char> padded;
    char *bp = static_cast<char *>(b2->local_data_address);
    if (pad) {
      padded.assign(static_cast<std::size_t>(size) * nb * std::max(nrhs, 1), 0);
      for (int c = 0; c < nrhs; ++c)
        std::memcpy(padded.data() + static_cast<std::size_t>(c) * nb * size, bp + static_cast<std::size_t>(c) * rows * size,
                    static_cast<std::size_t>(rows) * size);
    }
    char *bcall = pad ? reinterpret_cast<char *>(padded.data()) : bp;
    const Desc9 desc = diag_desc(grid.context(), n, nb);
    const Desc9 descb{{502, grid.context(), n, nb, 0, nb, 0, 0, 0}};
    const int ja = 1, ib = 1, laf = setup->laf;
    kov::la::BlacsComm comm(grid.comm());
    kov::dispatch_type<kov::FloatingTypes>(d->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *dlp = static_cast<T *>(r[2].get()->local_data_address), *dp = static_cast<T *>(d2->local_data_address);
      T *dup = static_cast<T *>(r[1].get()->local_data_address), *afp = static_cast<T *>(setup->af);
      T *bq = static_cast<T *>(static_cast<void *>(bcall));
      T query[4] = {};
      int lwork = -1, info = 0;
      kov::la::pdttrs("N", &n, &nrhs, dlp, dp, dup, &ja, desc.v, bq, &ib, descb.v, afp, &laf, query, &lwork, &info);
      if (info < 0) KOV_i_error_internal("kov_gen_trid", 980);
      lwork = std::max(10 * np + 4 * nrhs, kov::la::work_answer(query[0]));
      std::vector<T> work(lwork);
      info = 0;
      kov::la::pdttrs("N", &n, &nrhs, dlp, dp, dup, &ja, desc.v, bq, &ib, descb.v, afp, &laf, work.data(), &lwork,
                      &info);
      if (info < 0) KOV_i_error_internal("kov_gen_trid", 984);
    });
    if (pad)
      for (int c = 0; c < nrhs; ++c)
        std::memcpy(bp + static_cast<std::size_t>(c) * rows * size, padded.data() + static_cast<std::size_t>(c) * nb * size,
                    static_cast<std::size_t>(rows) * size);
  }
  rb.write_back();
  return 0;
}

int trid_factor(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, int *id, int axis) {
  if (int rc = factor_checks(d, du, dl, axis)) {
    *id = -1;
    return rc;
  }
  VRENK_descriptor_p list[3] = {d, du, dl};
  int pos = -1;
  std::shared_ptr<TridSetup> made;
  const int rc = d->rank >= 2 || are_local(3, list, &pos) == 1 ? per_instance_factor(d, du, dl, axis, &made)
                                                                 : distributed_factor(d, du, dl, &made);
  if (rc != 0) {
    *id = -1;
    return rc;
  }
  // The outcome is agreed: every process registers, or none does.
  made->axis = axis;
  for (int i = 0; i < 3; ++i) made->made[i] = kov::SetupShape::of(list[i]);
  *id = Registry::get().add(std::move(made));
  return 0;
}

int trid_solve(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, int id, VRENK_descriptor_p b,
               int axis, int brow, int bcol) {
  Lease setup;
  if (int rc = solve_checks(d, du, dl, axis, b, brow, bcol, id, &setup)) return rc;
  VRENK_descriptor_p list[3] = {d, du, dl};
  int pos = -1;
  if (d->rank >= 2 || are_local(3, list, &pos) == 1) {
    // Rank-1 diagonals: the factors of the other path cannot serve here.
    if (setup->kind != kPerInstance) return perror_ret(KOV_ERR_ARG_SETUP);
    return per_instance_solve(d, du, dl, axis, b, brow, bcol, setup.get());
  }
  if (setup->kind != kDistributed) return perror_ret(KOV_ERR_ARG_SETUP);
  return distributed_solve(d, du, dl, b, brow, setup.get());
}

int trid_free(int *id) { return Registry::get().remove(id); }

// The checks and the per-instance path print their own reports.
constexpr kov::Road kRoad{.open = kov::Open::after_lock, .report = kov::Report::none};

}  // namespace

extern "C" {

int KOV_gen_trid_factor(KOV_array_t d, KOV_array_t du, KOV_array_t dl, int *setup_id, int axis) {
  return kov::entry<kRoad>("KOV_gen_trid_factor", [&](kov::Call &call) {
    VRENK_descriptor_p dd = VRENK_i_translate_to_vrenk_desc(d);
    VRENK_descriptor_p ddu = VRENK_i_translate_to_vrenk_desc(du);
    VRENK_descriptor_p ddl = VRENK_i_translate_to_vrenk_desc(dl);
    call.lock(VRENK_PGRID_LOCK_ALL, dd, ddu, ddl);
    // No id pointer: refused before anything is factored (a setup nobody
    // could name could never be freed).
    if (!setup_id) return perror_ret(KOV_ERR_ARG_NULL);
    return trid_factor(dd, ddu, ddl, setup_id, axis);
  });
}

int KOV_gen_trid_solve(KOV_array_t d, KOV_array_t du, KOV_array_t dl, int setup_id, KOV_array_t b, int axis,
                       int b_row_axis, int b_col_axis) {
  return kov::entry<kRoad>("KOV_gen_trid_solve", [&](kov::Call &call) {
    VRENK_descriptor_p dd = VRENK_i_translate_to_vrenk_desc(d);
    VRENK_descriptor_p ddu = VRENK_i_translate_to_vrenk_desc(du);
    VRENK_descriptor_p ddl = VRENK_i_translate_to_vrenk_desc(dl);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    call.lock(VRENK_PGRID_LOCK_ALL, dd, ddu, ddl, db);
    return trid_solve(dd, ddu, ddl, setup_id, db, axis, b_row_axis, b_col_axis);
  });
}

int KOV_gen_trid_free_factors(int *setup_id) {
  if (!setup_id) return KOV_ERR_ARG_NULL;
  return kov::guarded([&] { return trid_free(setup_id); });
}

}  // extern "C"
