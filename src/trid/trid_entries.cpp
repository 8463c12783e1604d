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
// Every process registers its setups in the same order and the outcome of
// a factor is agreed by an all-reduce, so the ids agree across processes.
#include <mpi.h>

#include <algorithm>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include <kov/kov-c.h>

#include "vrenk_dense_relayout.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"
#include "vrenk_safety.h"
#include "vrenk_dense_util.hpp"
#include "vrenk_trid_kernels.h"

extern "C" {
void sgttrf_(const int *, void *, void *, void *, void *, int *, int *);
void dgttrf_(const int *, void *, void *, void *, void *, int *, int *);
void cgttrf_(const int *, void *, void *, void *, void *, int *, int *);
void zgttrf_(const int *, void *, void *, void *, void *, int *, int *);
// The unblocked solve that ?gttrs runs on every block of right-hand sides;
// called directly, it skips ?gttrs's block-size enquiry on every instance.
void sgtts2_(const int *, const int *, const int *, const void *, const void *, const void *, const void *,
             const int *, void *, const int *);
void dgtts2_(const int *, const int *, const int *, const void *, const void *, const void *, const void *,
             const int *, void *, const int *);
void cgtts2_(const int *, const int *, const int *, const void *, const void *, const void *, const void *,
             const int *, void *, const int *);
void zgtts2_(const int *, const int *, const int *, const void *, const void *, const void *, const void *,
             const int *, void *, const int *);
void psdttrf_(const int *, void *, void *, void *, const int *, const int *, void *, const int *, void *,
              const int *, int *);
void pddttrf_(const int *, void *, void *, void *, const int *, const int *, void *, const int *, void *,
              const int *, int *);
void pcdttrf_(const int *, void *, void *, void *, const int *, const int *, void *, const int *, void *,
              const int *, int *);
void pzdttrf_(const int *, void *, void *, void *, const int *, const int *, void *, const int *, void *,
              const int *, int *);
void psdttrs_(const char *, const int *, const int *, void *, void *, void *, const int *, const int *, void *,
              const int *, const int *, void *, const int *, void *, const int *, int *, std::size_t);
void pddttrs_(const char *, const int *, const int *, void *, void *, void *, const int *, const int *, void *,
              const int *, const int *, void *, const int *, void *, const int *, int *, std::size_t);
void pcdttrs_(const char *, const int *, const int *, void *, void *, void *, const int *, const int *, void *,
              const int *, const int *, void *, const int *, void *, const int *, int *, std::size_t);
void pzdttrs_(const char *, const int *, const int *, void *, void *, void *, const int *, const int *, void *,
              const int *, const int *, void *, const int *, void *, const int *, int *, std::size_t);
}

namespace {

using kov::dense::agree;
using kov::dense::grid_count;
using kov::dense::checked_alloc;

using SerialFactor = void (*)(const int *, void *, void *, void *, void *, int *, int *);
using SerialSolve = void (*)(const int *, const int *, const int *, const void *, const void *, const void *,
                             const void *, const int *, void *, const int *);
using ParFactor = void (*)(const int *, void *, void *, void *, const int *, const int *, void *, const int *,
                           void *, const int *, int *);
using ParSolve = void (*)(const char *, const int *, const int *, void *, void *, void *, const int *,
                          const int *, void *, const int *, const int *, void *, const int *, void *,
                          const int *, int *, std::size_t);

// Typed tables, indexed by type_id: the integer slots are empty.
constexpr SerialFactor kSerialFactor[6] = {nullptr, nullptr, sgttrf_, dgttrf_, cgttrf_, zgttrf_};
constexpr SerialSolve kSerialSolve[6] = {nullptr, nullptr, sgtts2_, dgtts2_, cgtts2_, zgtts2_};
constexpr ParFactor kParFactor[6] = {nullptr, nullptr, psdttrf_, pddttrf_, pcdttrf_, pzdttrf_};
constexpr ParSolve kParSolve[6] = {nullptr, nullptr, psdttrs_, pddttrs_, pcdttrs_, pzdttrs_};

enum Kind { kDistributed = 1, kPerInstance = 2 };

struct TridSetup {
  int kind = 0;
  void *af = nullptr;
  int laf = 0;
  void *du2 = nullptr;
  int32_t *ipiv = nullptr;
};

struct Node {
  int id;
  TridSetup *data;
  Node *next;
};

Node *G_trid_list = nullptr;
int32_t G_trid_id = 0;
std::mutex gen_trid_setup_mtx;

// Instances held by this process of an array whose first `lead` axes hold
// each matrix whole, the rest counting instances.
long local_instances(VRENK_descriptor_p a, int lead) {
  long count = 1;
  for (int k = lead; k < a->rank; ++k) count *= a->subgrid_sizes[k];
  for (int k = 0; k < lead; ++k)
    if (a->subgrid_sizes[k] < a->extents[k]) return 0;
  return a->local_data_address ? count : 0;
}

// The 1 x np column-major grid over processes 0 .. np-1 with its BLACS
// context: the grid is made (or found) at request level 0.
class FlatBlacsGrid {
 public:
  explicit FlatBlacsGrid(int np) {
    const int level = KOV_get_pgrid_req_level();
    KOV_set_pgrid_req_level(0);
    int extents[2] = {1, np};
    grid_ = VRENK_set_procgrid_desc(2, VRENK_MAJOR_COLUMN, extents);
    KOV_set_pgrid_req_level(level);
    if (!grid_) KOV_i_error_internal("kov_gen_trid", 201);
    context_ = VRENK_procgrid_icontxt(grid_);
  }
  ~FlatBlacsGrid() { VRENK_i_delete_procgrid_desc(grid_); }
  FlatBlacsGrid(const FlatBlacsGrid &) = delete;
  FlatBlacsGrid &operator=(const FlatBlacsGrid &) = delete;
  int context() const { return context_; }
  bool inside() const { return context_ >= 0 && VRENK_procgrid_all_comm(grid_) != MPI_COMM_NULL; }
  MPI_Comm comm() const { return VRENK_procgrid_all_comm(grid_); }

 private:
  VRENK_procgrid_desc_p grid_ = nullptr;
  int context_ = -1;
};

class BlacsComm {
 public:
  explicit BlacsComm(MPI_Comm c) { KOV_i_MPI_set_blacs_comm(c); }
  ~BlacsComm() { KOV_i_MPI_reset_blacs_comm(); }
};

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
                 VRENK_descriptor_p b, int brow, int bcol, int id, TridSetup **setup) {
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
  std::lock_guard<std::mutex> hold(gen_trid_setup_mtx);
  for (Node *p = G_trid_list; p; p = p->next)
    if (p->id == id && p->data) {
      *setup = p->data;
      return 0;
    }
  return perror_ret(KOV_ERR_ARG_SETUP);
}

// ------------------------------------------------------ per-instance path

// First non-zero INFO of the instances; pivots and DU2 are allocated here.
int nodal_trid_factor(int type, int n, char *d, char *du, char *dl, long count, int32_t **ipiv, void **du2) {
  const int size = type_size(type);
  const SerialFactor f = kSerialFactor[type_id(type)];
  const long s2 = std::max(n - 2, 0);
  *ipiv = static_cast<int32_t *>(checked_alloc(sizeof(int32_t) * n * count));
  *du2 = checked_alloc(static_cast<std::size_t>(size) * s2 * count);
  // Real types: the interleaved kernels, bit for bit LAPACK's ?gttrf.
  if (type == KOV_TYPE_REAL8)
    return VRENK_i_gttrf_d(n, count, reinterpret_cast<double *>(dl) + 1, reinterpret_cast<double *>(d),
                           reinterpret_cast<double *>(du), n, static_cast<double *>(*du2), s2, *ipiv, nullptr);
  if (type == KOV_TYPE_REAL4)
    return VRENK_i_gttrf_s(n, count, reinterpret_cast<float *>(dl) + 1, reinterpret_cast<float *>(d),
                           reinterpret_cast<float *>(du), n, static_cast<float *>(*du2), s2, *ipiv, nullptr);
  int status = 0;
  for (long i = 0; i < count; ++i) {
    int info = 0;
    const long off = i * n * size;
    f(&n, dl + off + size, d + off, du + off, static_cast<char *>(*du2) + i * s2 * size, *ipiv + i * n, &info);
    if (info != 0 && status == 0) status = info;
  }
  return status;
}

void nodal_trid_solve(int type, int n, int nrhs, char *d, char *du, char *dl, char *b, long count,
                      const int32_t *ipiv, const void *du2) {
  const int size = type_size(type);
  const SerialSolve f = kSerialSolve[type_id(type)];
  const long s2 = std::max(n - 2, 0);
  const int ldb = std::max(n, 1), no_transpose = 0;
  if (n == 0 || nrhs == 0) return;
  // Real types: the interleaved kernels, bit for bit LAPACK's ?gtts2.
  const long bstride = static_cast<long>(n) * nrhs;
  if (type == KOV_TYPE_REAL8) {
    VRENK_i_gtts2_d(n, nrhs, count, reinterpret_cast<const double *>(dl) + 1, reinterpret_cast<const double *>(d),
                    reinterpret_cast<const double *>(du), n, static_cast<const double *>(du2), s2, ipiv,
                    reinterpret_cast<double *>(b), ldb, bstride);
    return;
  }
  if (type == KOV_TYPE_REAL4) {
    VRENK_i_gtts2_s(n, nrhs, count, reinterpret_cast<const float *>(dl) + 1, reinterpret_cast<const float *>(d),
                    reinterpret_cast<const float *>(du), n, static_cast<const float *>(du2), s2, ipiv,
                    reinterpret_cast<float *>(b), ldb, bstride);
    return;
  }
  for (long i = 0; i < count; ++i) {
    const long off = i * n * size;
    f(&no_transpose, &n, &nrhs, dl + off + size, d + off, du + off, static_cast<const char *>(du2) + i * s2 * size,
      ipiv + i * n, b + i * static_cast<long>(n) * nrhs * size, &ldb);
  }
}

int per_instance_factor(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, int axis,
                        TridSetup **made) {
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
  *made = new TridSetup{kPerInstance, nullptr, 0, du2, ipiv};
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

// The three diagonals in blocks of ceil(extent / grid extent), each in its
// proxy.
void block_all(kov::Proxy (&r)[3]) {
  for (auto &x : r) make_block(x.operand(), x.out());
}

// The size a workspace query answered, read as the call's own real type.
int work_answer(const void *w, int type) {
  const bool single = type == KOV_TYPE_REAL4 || type == KOV_TYPE_CMPX8;
  return single ? static_cast<int>(*static_cast<const float *>(w)) : static_cast<int>(*static_cast<const double *>(w));
}

struct Desc9 {
  int v[9] = {};
};

Desc9 diag_desc(int context, int n, int nb) { return Desc9{{501, context, n, nb, 0, nb, 0, 0, 0}}; }

int distributed_factor(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, TridSetup **made) {
  kov::Proxy r[3] = {kov::Proxy(d, kov::Access::read_write), kov::Proxy(du, kov::Access::read_write),
                     kov::Proxy(dl, kov::Access::read_write)};
  block_all(r);
  VRENK_descriptor_p d2 = r[0].get();
  const int n = d->extents[0], np = d2->procgrid_descriptor->grid_extents[0], nb = d2->block_sizes[0];
  const int size = type_size(d->type);
  // The fill-in's documented minimum; the work size from a query in the
  // call's own type, at least the documented minimum.
  const int laf = 12 * np + 3 * nb;
  void *af = checked_alloc(static_cast<std::size_t>(size) * laf);
  FlatBlacsGrid grid(np);
  int info = 0;
  if (grid.inside()) {
    const Desc9 desc = diag_desc(grid.context(), n, nb);
    const int ja = 1;
    const ParFactor f = kParFactor[type_id(d->type)];
    void *dlp = r[2].get()->local_data_address, *dp = d2->local_data_address, *dup = r[1].get()->local_data_address;
    BlacsComm comm(grid.comm());
    double query[4] = {};
    int lwork = -1;
    f(&n, dlp, dp, dup, &ja, desc.v, af, &laf, query, &lwork, &info);
    if (info < 0) KOV_i_error_internal("kov_gen_trid", 560);
    lwork = std::max(8 * np, work_answer(query, d->type));
    std::vector<unsigned char> work(static_cast<std::size_t>(size) * lwork);
    info = 0;
    f(&n, dlp, dp, dup, &ja, desc.v, af, &laf, work.data(), &lwork, &info);
    if (info < 0) KOV_i_error_internal("kov_gen_trid", 569);
  }
  // Processes outside the grid learn the outcome from those inside.
  if (agree(info > 0 ? 1 : 0) != 0) {
    std::free(af);
    for (auto &x : r) x.discard();
    return KOV_ERR_FACTOR_FAIL;
  }
  for (auto &x : r) x.write_back();
  *made = new TridSetup{kDistributed, af, laf, nullptr, nullptr};
  return 0;
}

int distributed_solve(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, VRENK_descriptor_p b,
                      int brow, const TridSetup *setup) {
  kov::Proxy r[3] = {kov::Proxy(d), kov::Proxy(du), kov::Proxy(dl)};
  block_all(r);
  VRENK_descriptor_p d2 = r[0].get();
  const int n = d->extents[0], np = d2->procgrid_descriptor->grid_extents[0], nb = d2->block_sizes[0];
  const int size = type_size(d->type);
  // B's rows at axis 0 in the diagonals' blocks over the diagonals'
  // processes, the right-hand sides whole.
  kov::Proxy rb(b, kov::Access::read_write);
  MAKE_G1_ON_PG(b, rb.out(), brow, 0, rb.map(), d2->procgrid_descriptor, rb.fill(), &nb);
  VRENK_descriptor_p b2 = rb.get();
  const int nrhs = b2->extents[1], rows = b2->subgrid_sizes[0];
  FlatBlacsGrid grid(np);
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
    const ParSolve f = kParSolve[type_id(d->type)];
    void *dlp = r[2].get()->local_data_address, *dp = d2->local_data_address, *dup = r[1].get()->local_data_address;
    BlacsComm comm(grid.comm());
    double query[4] = {};
    int lwork = -1, info = 0;
    f("N", &n, &nrhs, dlp, dp, dup, &ja, desc.v, bcall, &ib, descb.v, setup->af, &laf, query, &lwork, &info, 1);
    if (info < 0) KOV_i_error_internal("kov_gen_trid", 980);
    lwork = std::max(10 * np + 4 * nrhs, work_answer(query, d->type));
    std::vector<unsigned char> work(static_cast<std::size_t>(size) * lwork);
    info = 0;
    f("N", &n, &nrhs, dlp, dp, dup, &ja, desc.v, bcall, &ib, descb.v, setup->af, &laf, work.data(), &lwork, &info,
      1);
    if (info < 0) KOV_i_error_internal("kov_gen_trid", 984);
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
  TridSetup *made = nullptr;
  const int rc = d->rank >= 2 || are_local(3, list, &pos) == 1 ? per_instance_factor(d, du, dl, axis, &made)
                                                                 : distributed_factor(d, du, dl, &made);
  if (rc != 0) {
    *id = -1;
    return rc;
  }
  std::lock_guard<std::mutex> hold(gen_trid_setup_mtx);
  Node *node = new Node{++G_trid_id, made, nullptr};
  Node **tail = &G_trid_list;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  *id = node->id;
  return 0;
}

int trid_solve(VRENK_descriptor_p d, VRENK_descriptor_p du, VRENK_descriptor_p dl, int id, VRENK_descriptor_p b,
               int axis, int brow, int bcol) {
  TridSetup *setup = nullptr;
  if (int rc = solve_checks(d, du, dl, axis, b, brow, bcol, id, &setup)) return rc;
  VRENK_descriptor_p list[3] = {d, du, dl};
  int pos = -1;
  if (d->rank >= 2 || are_local(3, list, &pos) == 1) {
    // Rank-1 diagonals: the factors of the other path cannot serve here.
    if (setup->kind != kPerInstance) return perror_ret(KOV_ERR_ARG_SETUP);
    return per_instance_solve(d, du, dl, axis, b, brow, bcol, setup);
  }
  if (setup->kind != kDistributed) return perror_ret(KOV_ERR_ARG_SETUP);
  return distributed_solve(d, du, dl, b, brow, setup);
}

int trid_free(int *id) {
  std::lock_guard<std::mutex> hold(gen_trid_setup_mtx);
  for (Node **p = &G_trid_list; *p; p = &(*p)->next) {
    Node *node = *p;
    if (node->id != *id) continue;
    if (!node->data) return KOV_ERR_ARG_SETUP;
    std::free(node->data->af);
    std::free(node->data->du2);
    std::free(node->data->ipiv);
    delete node->data;
    *p = node->next;
    delete node;
    *id = 0;
    return 0;
  }
  return KOV_ERR_ARG_SETUP;
}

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
    int scratch = 0;
    return trid_factor(dd, ddu, ddl, setup_id ? setup_id : &scratch, axis);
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
