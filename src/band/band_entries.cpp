// Banded factor and solve with partial pivoting on every instance of an
// array: two named axes hold one matrix in band storage (2 kl + 2 ku + 1
// rows by n columns; element (i, j) at row kl + 2 ku + i - j of column j),
// every other axis counts instances. The factor keeps the pivots (and, on
// the distributed path, the fill-in) and any re-laid copy of A that holds
// the factors in a setup; the solve follows the path the setup records.
//
// Per-instance path (A held whole by one process, or rank 3 and more):
// MAKE_LL2_ON_PG puts the band axis first, the order axis second and
// spreads the instances; B is laid out the same way, and since the
// re-layouts keep the other axes in their order, B's instances pair with
// A's whatever the positions of the named axes. LAPACK ?gbtrf / ?gbtrs
// run on every instance a process holds, on the storage from row ku on.
//
// Distributed path (a rank-2 A spread over processes): the columns in
// blocks of ceil(n / P) over a 1 x P grid, B's rows in the same blocks,
// ScaLAPACK p?gbtrf / p?gbtrs on the whole storage.
//
// The outcome of a factor is agreed by an all-reduce, so every process
// registers the same setups in the same order and the ids agree.
#include <mpi.h>

#include <algorithm>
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

extern "C" {
void sgbtrf_(const int *, const int *, const int *, const int *, void *, const int *, int *, int *);
void dgbtrf_(const int *, const int *, const int *, const int *, void *, const int *, int *, int *);
void cgbtrf_(const int *, const int *, const int *, const int *, void *, const int *, int *, int *);
void zgbtrf_(const int *, const int *, const int *, const int *, void *, const int *, int *, int *);
void sgbtrs_(const char *, const int *, const int *, const int *, const int *, const void *, const int *,
             const int *, void *, const int *, int *, std::size_t);
void dgbtrs_(const char *, const int *, const int *, const int *, const int *, const void *, const int *,
             const int *, void *, const int *, int *, std::size_t);
void cgbtrs_(const char *, const int *, const int *, const int *, const int *, const void *, const int *,
             const int *, void *, const int *, int *, std::size_t);
void zgbtrs_(const char *, const int *, const int *, const int *, const int *, const void *, const int *,
             const int *, void *, const int *, int *, std::size_t);
void psgbtrf_(const int *, const int *, const int *, void *, const int *, const int *, int *, void *,
              const int *, void *, const int *, int *);
void pdgbtrf_(const int *, const int *, const int *, void *, const int *, const int *, int *, void *,
              const int *, void *, const int *, int *);
void pcgbtrf_(const int *, const int *, const int *, void *, const int *, const int *, int *, void *,
              const int *, void *, const int *, int *);
void pzgbtrf_(const int *, const int *, const int *, void *, const int *, const int *, int *, void *,
              const int *, void *, const int *, int *);
void psgbtrs_(const char *, const int *, const int *, const int *, const int *, void *, const int *,
              const int *, int *, void *, const int *, const int *, void *, const int *, void *, const int *,
              int *, std::size_t);
void pdgbtrs_(const char *, const int *, const int *, const int *, const int *, void *, const int *,
              const int *, int *, void *, const int *, const int *, void *, const int *, void *, const int *,
              int *, std::size_t);
void pcgbtrs_(const char *, const int *, const int *, const int *, const int *, void *, const int *,
              const int *, int *, void *, const int *, const int *, void *, const int *, void *, const int *,
              int *, std::size_t);
void pzgbtrs_(const char *, const int *, const int *, const int *, const int *, void *, const int *,
              const int *, int *, void *, const int *, const int *, void *, const int *, void *, const int *,
              int *, std::size_t);
}

namespace {

using kov::dense::agree;
using kov::dense::release;
using kov::dense::grid_count;
using kov::dense::ceil_div;
using kov::dense::checked_alloc;

using SerialFactor = void (*)(const int *, const int *, const int *, const int *, void *, const int *, int *,
                              int *);
using SerialSolve = void (*)(const char *, const int *, const int *, const int *, const int *, const void *,
                             const int *, const int *, void *, const int *, int *, std::size_t);
using ParFactor = void (*)(const int *, const int *, const int *, void *, const int *, const int *, int *, void *,
                           const int *, void *, const int *, int *);
using ParSolve = void (*)(const char *, const int *, const int *, const int *, const int *, void *, const int *,
                          const int *, int *, void *, const int *, const int *, void *, const int *, void *,
                          const int *, int *, std::size_t);

// Typed tables, indexed by type_id: the integer slots are empty.
constexpr SerialFactor kSerialFactor[6] = {nullptr, nullptr, sgbtrf_, dgbtrf_, cgbtrf_, zgbtrf_};
constexpr SerialSolve kSerialSolve[6] = {nullptr, nullptr, sgbtrs_, dgbtrs_, cgbtrs_, zgbtrs_};
constexpr ParFactor kParFactor[6] = {nullptr, nullptr, psgbtrf_, pdgbtrf_, pcgbtrf_, pzgbtrf_};
constexpr ParSolve kParSolve[6] = {nullptr, nullptr, psgbtrs_, pdgbtrs_, pcgbtrs_, pzgbtrs_};

enum Kind { kPerInstance = 1, kDistributed = 2 };

struct BandSetup {
  int kind = 0;
  void *af = nullptr;
  int laf = 0;
  int32_t *ipiv = nullptr;
  VRENK_descriptor_p copy = nullptr;
  void *reserved = nullptr;
};

struct Node {
  int id;
  BandSetup *data;
  Node *next;
};

Node *G_band_list = nullptr;
int32_t G_band_id = 0;
std::mutex gen_band_setup_mtx;

// The size a workspace query answered, read as the call's own real type.
int work_answer(const void *w, int type) {
  const bool single = type == KOV_TYPE_REAL4 || type == KOV_TYPE_CMPX8;
  return single ? static_cast<int>(*static_cast<const float *>(w))
                : static_cast<int>(*static_cast<const double *>(w));
}

bool in_grid(VRENK_descriptor_p a) {
  const VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  for (int k = 0; k < g->rank; ++k)
    if (g->grid_coor[k] < 0) return false;
  return a->pblas_descriptor && a->pblas_descriptor->ctxt_a >= 0;
}

class BlacsComm {
 public:
  explicit BlacsComm(VRENK_descriptor_p a) { KOV_i_MPI_set_blacs_comm(VRENK_desc_pgrid_all_comm(a)); }
  ~BlacsComm() { KOV_i_MPI_reset_blacs_comm(); }
};

// B's local rows in a buffer of nb rows for ScaLAPACK, which takes the
// block size as B's local leading dimension: a short last block (or none)
// is padded, and copied back after the call.
class PaddedRows {
 public:
  PaddedRows(void *data, int rows, int nb, int cols, int size)
      : data_(static_cast<char *>(data)), rows_(rows), nb_(nb), cols_(cols), size_(size) {
    if (rows_ >= nb_) return;
    buffer_.assign(static_cast<std::size_t>(size_) * nb_ * std::max(cols_, 1), 0);
    for (int c = 0; c < cols_; ++c) std::memcpy(at(c), row_run(c), bytes());
  }
  void *get() { return buffer_.empty() ? static_cast<void *>(data_) : buffer_.data(); }
  void back() {
    if (!buffer_.empty())
      for (int c = 0; c < cols_; ++c) std::memcpy(row_run(c), at(c), bytes());
  }

 private:
  unsigned char *at(int c) { return buffer_.data() + static_cast<std::size_t>(c) * nb_ * size_; }
  char *row_run(int c) { return data_ + static_cast<std::size_t>(c) * rows_ * size_; }
  std::size_t bytes() const { return static_cast<std::size_t>(rows_) * size_; }
  char *data_;
  int rows_, nb_, cols_, size_;
  std::vector<unsigned char> buffer_;
};

// ---------------------------------------------------------------- checks

int factor_checks(VRENK_descriptor_p a, int kl, int ku, int row, int col) {
  if (int rc = validate_vrenk_array(a)) return rc;
  if (validate_axis(a, col) != 0 || validate_axis(a, row) != 0 || row == col) return KOV_ERR_ARG_AXISNUM;
  if (!type_is_scalapack(a)) return KOV_ERR_ARG_DTYPE;
  const int n = a->extents[col];
  if (kl < 0 || kl > n || ku < 0 || ku > n) return KOV_ERR_INDX_INVALID;
  if (a->rank == 2 && ceil_div(n, grid_count(a->procgrid_descriptor)) < kl + ku + 1) return KOV_ERR_ARRTOOSMALL;
  if (a->extents[row] != 2 * (kl + ku) + 1) return KOV_ERR_ARG_EXTENTS;
  return 0;
}

int solve_checks(VRENK_descriptor_p a, int kl, int ku, int id, int row, int col, VRENK_descriptor_p b, int brow,
                 int bcol, BandSetup **setup) {
  if (int rc = validate_vrenk_array(a)) return rc;
  if (int rc = validate_vrenk_array(b)) return rc;
  if (validate_axis(a, col) != 0 || validate_axis(a, row) != 0 || validate_axis(b, brow) != 0)
    return KOV_ERR_ARG_AXISNUM;
  if (row == col || brow == bcol) return KOV_ERR_ARG_AXISNUM;
  if (validate_axis(b, bcol) != 0) return KOV_ERR_ARG_AXISNUM;
  if (a->rank != b->rank) return KOV_ERR_MATCH_RANK;
  if (a->type != b->type) return KOV_ERR_MATCH_DTYPE;
  if (!type_is_scalapack(a)) return KOV_ERR_ARG_DTYPE;
  const int n = a->extents[col];
  if (kl < 0 || kl > n || ku < 0 || ku > n) return KOV_ERR_INDX_INVALID;
  {
    std::lock_guard<std::mutex> hold(gen_band_setup_mtx);
    for (Node *p = G_band_list; p && !*setup; p = p->next)
      if (p->id == id && p->data) *setup = p->data;
  }
  if (!*setup) return KOV_ERR_ARG_SETUP;
  if (a->extents[row] != 2 * (kl + ku) + 1) return KOV_ERR_MATCH_EXTENTS;
  if (n != b->extents[brow]) return KOV_ERR_MATCH_EXTENTS;
  if (a->rank == 2 && (*setup)->kind == kDistributed) {
    const int P = grid_count(a->procgrid_descriptor);
    if (n % P == 0 && n / P < kl + ku + 1) return KOV_ERR_ARRTOOSMALL;
    if (n % P != 0) {
      if (n / P < kl + ku) return KOV_ERR_ARRTOOSMALL;
      if (b->extents[bcol] > 1) return KOV_ERR_ARG_EXTENTS;
    }
  }
  for (int k = 0, j = 0; k < a->rank; ++k) {
    if (k == row || k == col) continue;
    while (j == brow || j == bcol) ++j;
    if (a->extents[k] != b->extents[j++]) return KOV_ERR_MATCH_EXTENTS;
  }
  return 0;
}

// ------------------------------------------------------ per-instance path

int nodal_factor(VRENK_descriptor_p a, int kl, int ku, int row, int col, BandSetup **made) {
  const int n = a->extents[col], ldab = 2 * (kl + ku) + 1;
  kov::Proxy a2(a);
  MAKE_LL2_ON_PG(a, a2.out(), row, col, 0, 1, a2.map(), a->procgrid_descriptor, a2.fill());
  const long count = instances_held(a2, 2);
  const int size = type_size(a->type);
  int32_t *ipiv = nullptr;
  int status = 0;
  if (count > 0) {
    const SerialFactor f = kSerialFactor[type_id(a->type)];
    if (!f) KOV_i_error_internal("kov_i_gen_band_nodal", 229);
    ipiv = static_cast<int32_t *>(checked_alloc(sizeof(int32_t) * n * count));
    char *ab = static_cast<char *>(a2->local_data_address) + static_cast<std::size_t>(ku) * size;
    for (long i = 0; i < count; ++i) {
      int info = 0;
      f(&n, &n, &kl, &ku, ab + i * static_cast<std::size_t>(n) * ldab * size, &ldab, ipiv + i * n, &info);
      if (info != 0 && status == 0) status = info;
    }
  }
  if (agree(status != 0 ? 1 : 0) != 0) {
    std::free(ipiv);
    return KOV_ERR_FACTOR_FAIL;
  }
  *made = new BandSetup{kPerInstance, nullptr, 0, ipiv, a2.take(), nullptr};
  return 0;
}

int nodal_solve(VRENK_descriptor_p user_a, VRENK_descriptor_p a, int kl, int ku, VRENK_descriptor_p b, int brow,
                int bcol, const BandSetup *setup) {
  const int n = a->extents[1], ldab = 2 * (kl + ku) + 1, nrhs = b->extents[bcol];
  kov::Proxy b2(b, kov::Access::read_write);
  if (a->rank == 2) {
    // B's rows at axis 0 and right-hand sides at axis 1, whole on A's process.
    int pos = -1;
    is_local(a, &pos);
    MAKE_LL2_ON_PROC(b, b2.out(), brow, bcol, b2.map(), process_of_position(a, pos), b2.fill());
  } else {
    MAKE_LL2_ON_PG(b, b2.out(), brow, bcol, 0, 1, b2.map(), user_a->procgrid_descriptor, b2.fill());
  }
  const long count = instances_held(a, 2);
  const int size = type_size(a->type);
  if (count > 0 && setup->ipiv) {
    const SerialSolve f = kSerialSolve[type_id(a->type)];
    const char *ab = static_cast<const char *>(a->local_data_address) + static_cast<std::size_t>(ku) * size;
    char *bp = static_cast<char *>(b2->local_data_address);
    const int ldb = std::max(n, 1);
    for (long i = 0; i < count; ++i) {
      int info = 0;
      f("N", &n, &kl, &ku, &nrhs, ab + i * static_cast<std::size_t>(n) * ldab * size, &ldab, setup->ipiv + i * n,
        bp + i * static_cast<std::size_t>(n) * nrhs * size, &ldb, &info, 1);
      if (info != 0) KOV_i_error_internal("kov_i_gen_band_nodal", 457);
    }
  }
  return 0;
}

// ------------------------------------------------------- distributed path

int parallel_factor(VRENK_descriptor_p a, int kl, int ku, int col, BandSetup **made) {
  const int n = a->extents[col];
  kov::Proxy a2(a);
  MAKE_G1_ON_PG(a, a2.out(), col, 1, a2.map(), a->procgrid_descriptor, a2.fill(), nullptr);
  const int nb = a2->block_sizes[1], size = type_size(a->type);
  const int laf = (nb + ku) * (kl + ku) + 6 * (kl + ku) * (kl + 2 * ku);
  void *af = checked_alloc(static_cast<std::size_t>(size) * laf);
  // The pivots: room for n entries of the element size.
  int32_t *ipiv = static_cast<int32_t *>(checked_alloc(static_cast<std::size_t>(size) * std::max(n, 1)));
  int info = 0;
  if (in_grid(a2)) {
    const ParFactor f = kParFactor[type_id(a->type)];
    if (!f) KOV_i_error_internal("kov_i_gen_band_parallel", 137);
    const int ja = 1;
    const int *desc = reinterpret_cast<const int *>(a2->pblas_descriptor);
    BlacsComm comm(a2);
    // The work size from a query in the call's own type.
    double query[4] = {};
    int lwork = -1;
    f(&n, &kl, &ku, a2->local_data_address, &ja, desc, ipiv, af, &laf, query, &lwork, &info);
    if (info < 0) KOV_i_error_internal("kov_i_gen_band_parallel", 139);
    lwork = std::max(1, work_answer(query, a->type));
    std::vector<unsigned char> work(static_cast<std::size_t>(size) * lwork);
    info = 0;
    f(&n, &kl, &ku, a2->local_data_address, &ja, desc, ipiv, af, &laf, work.data(), &lwork, &info);
    if (info < 0) KOV_i_error_internal("kov_i_gen_band_parallel", 143);
  }
  if (agree(info > 0 ? 1 : 0) != 0) {
    std::free(af);
    std::free(ipiv);
    return KOV_ERR_FACTOR_FAIL;
  }
  *made = new BandSetup{kDistributed, af, laf, ipiv, a2.take(), nullptr};
  return 0;
}

int parallel_solve(VRENK_descriptor_p user_a, VRENK_descriptor_p a, int kl, int ku, VRENK_descriptor_p b,
                   int brow, const BandSetup *setup) {
  const int n = a->extents[1], ldab = 2 * (kl + ku) + 1, nb = a->block_sizes[1], size = type_size(a->type);
  // B's rows at axis 0 in A's column blocks over the same processes, the
  // right-hand sides whole.
  kov::Proxy b2(b, kov::Access::read_write);
  MAKE_G1_ON_PG(b, b2.out(), brow, 0, b2.map(), user_a->procgrid_descriptor, b2.fill(), &nb);
  const int nrhs = b2->extents[1];
  if (in_grid(a)) {
    const ParSolve f = kParSolve[type_id(a->type)];
    if (!f) KOV_i_error_internal("kov_i_gen_band_parallel", 286);
    const int ctxt = a->pblas_descriptor->ctxt_a;
    const int desca[9] = {501, ctxt, n, nb, 0, ldab, 0, 0, 0};
    const int descb[9] = {502, ctxt, n, nb, 0, nb, 0, 0, 0};
    PaddedRows rows(b2->local_data_address, b2->subgrid_sizes[0], nb, nrhs, size);
    const int ja = 1, ib = 1, laf = setup->laf;
    BlacsComm comm(a);
    double query[4] = {};
    int lwork = -1, info = 0;
    f("N", &n, &kl, &ku, &nrhs, a->local_data_address, &ja, desca, setup->ipiv, rows.get(), &ib, descb, setup->af,
      &laf, query, &lwork, &info, 1);
    if (info < 0) KOV_i_error_internal("kov_i_gen_band_parallel", 288);
    lwork = std::max(nrhs * (nb + 2 * kl + 4 * ku), work_answer(query, a->type));
    std::vector<unsigned char> work(static_cast<std::size_t>(size) * std::max(lwork, 1));
    info = 0;
    f("N", &n, &kl, &ku, &nrhs, a->local_data_address, &ja, desca, setup->ipiv, rows.get(), &ib, descb, setup->af,
      &laf, work.data(), &lwork, &info, 1);
    if (info < 0) KOV_i_error_internal("kov_i_gen_band_parallel", 290);
    rows.back();
  }
  return 0;
}

// ------------------------------------------------------------- internals

int band_factor(VRENK_descriptor_p a, int kl, int ku, int *id, int row, int col) {
  KOV_CALL(factor_checks(a, kl, ku, row, col));
  int pos = -1;
  BandSetup *made = nullptr;
  const int rc = are_local(1, &a, &pos) == 1 || a->rank >= 3 ? nodal_factor(a, kl, ku, row, col, &made)
                                                             : parallel_factor(a, kl, ku, col, &made);
  if (rc != 0) return rc;
  std::lock_guard<std::mutex> hold(gen_band_setup_mtx);
  Node *node = new Node{++G_band_id, made, nullptr};
  Node **tail = &G_band_list;
  while (*tail) tail = &(*tail)->next;
  *tail = node;
  *id = node->id;
  return 0;
}

int band_solve(VRENK_descriptor_p a, int kl, int ku, int id, int row, int col, VRENK_descriptor_p b, int brow,
               int bcol) {
  BandSetup *setup = nullptr;
  KOV_CALL(solve_checks(a, kl, ku, id, row, col, b, brow, bcol, &setup));
  // The factors sit in the setup's copy when the factor made one.
  VRENK_descriptor_p factored = setup->copy ? setup->copy : a;
  if (setup->kind == kPerInstance) return nodal_solve(a, factored, kl, ku, b, brow, bcol, setup);
  return parallel_solve(a, factored, kl, ku, b, brow, setup);
}

int band_free(int *id) {
  std::lock_guard<std::mutex> hold(gen_band_setup_mtx);
  for (Node **p = &G_band_list; *p; p = &(*p)->next) {
    Node *node = *p;
    if (node->id != *id) continue;
    if (!node->data) return KOV_ERR_ARG_SETUP;
    if (node->data->copy) release(node->data->copy);
    std::free(node->data->ipiv);
    std::free(node->data->af);
    std::free(node->data->reserved);
    delete node->data;
    *p = node->next;
    delete node;
    *id = 0;
    return 0;
  }
  return KOV_ERR_ARG_SETUP;
}

constexpr kov::Road kRoad{.open = kov::Open::after_lock};

}  // namespace

extern "C" {

int KOV_gen_band_factor(KOV_array_t a, int kl, int ku, int *setup_id, int row_axis, int col_axis) {
  return kov::entry<kRoad>("KOV_gen_band_factor", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_ALL, da);
    if (!setup_id) return call.arg(KOV_ERR_ARG_NULL, 4);
    return band_factor(da, kl, ku, setup_id, row_axis, col_axis);
  });
}

int KOV_gen_band_solve(KOV_array_t a, int kl, int ku, int setup_id, int row_axis, int col_axis, KOV_array_t b,
                       int b_row_axis, int b_col_axis) {
  return kov::entry<kRoad>("KOV_gen_band_solve", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    VRENK_descriptor_p db = VRENK_i_translate_to_vrenk_desc(b);
    call.lock(VRENK_PGRID_LOCK_ALL, da, db);
    return band_solve(da, kl, ku, setup_id, row_axis, col_axis, db, b_row_axis, b_col_axis);
  });
}

int KOV_gen_band_free_factors(int *setup_id) {
  if (!setup_id) return KOV_ERR_ARG_NULL;
  return kov::guarded([&] { return band_free(setup_id); });
}

}  // extern "C"
