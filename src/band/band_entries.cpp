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
// registers the setup or none does; the setup registry agrees on its id.
#include <mpi.h>

#include <algorithm>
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

namespace {

using kov::dense::agree;
using kov::dense::release;
using kov::dense::grid_count;
using kov::dense::ceil_div;
using kov::dense::checked_alloc;

enum Kind { kPerInstance = 1, kDistributed = 2 };

// A band setup: the factors' path and what they need beside A, and what
// they were made for (A's shape and layout, kl, ku and the axes), so that
// a solve on another array or with other bands is refused.
struct BandSetup {
  static constexpr int freed_id = 0;
  int kind = 0;
  void *af = nullptr;
  int laf = 0;
  int32_t *ipiv = nullptr;
  VRENK_descriptor_p copy = nullptr;
  void *reserved = nullptr;
  int kl = 0, ku = 0, row = 0, col = 0;
  kov::SetupShape made;

  BandSetup(int kind_, void *af_, int laf_, int32_t *ipiv_, VRENK_descriptor_p copy_)
      : kind(kind_), af(af_), laf(laf_), ipiv(ipiv_), copy(copy_) {}
  ~BandSetup() {
    kov::release_owned_array(copy);
    std::free(ipiv);
    std::free(af);
    std::free(reserved);
  }
  BandSetup(const BandSetup &) = delete;
  BandSetup &operator=(const BandSetup &) = delete;
};

using Registry = kov::Setups<BandSetup>;
using Lease = Registry::Lease;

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
                 int bcol, Lease *setup) {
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
  *setup = Registry::get().find(id);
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
  // The setup serves only the array, bands and axes it was made for. The
  // factors in a copy of the setup's own do not depend on A's layout.
  const BandSetup &s = **setup;
  if (kl != s.kl || ku != s.ku || row != s.row || col != s.col) return KOV_ERR_ARG_SETUP;
  return s.made.differs(a, !s.copy);
}

// ------------------------------------------------------ per-instance path

int nodal_factor(VRENK_descriptor_p a, int kl, int ku, int row, int col, std::shared_ptr<BandSetup> *made) {
  const int n = a->extents[col], ldab = 2 * (kl + ku) + 1;
  kov::Proxy a2(a);
  MAKE_LL2_ON_PG(a, a2.out(), row, col, 0, 1, a2.map(), a->procgrid_descriptor, a2.fill());
  const long count = instances_held(a2, 2);
  int32_t *ipiv = nullptr;
  int status = 0;
  if (count > 0) {
    if (!kov::is_floating_type(a->type)) KOV_i_error_internal("kov_i_gen_band_nodal", 229);
    ipiv = static_cast<int32_t *>(checked_alloc(sizeof(int32_t) * n * count));
    kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *ab = static_cast<T *>(a2->local_data_address) + ku;
      for (long i = 0; i < count; ++i) {
        int info = 0;
        kov::la::gbtrf(&n, &n, &kl, &ku, ab + i * static_cast<std::size_t>(n) * ldab, &ldab, ipiv + i * n, &info);
        if (info != 0 && status == 0) status = info;
      }
    });
  }
  if (agree(status != 0 ? 1 : 0) != 0) {
    std::free(ipiv);
    return KOV_ERR_FACTOR_FAIL;
  }
  *made = std::make_shared<BandSetup>(kPerInstance, nullptr, 0, ipiv, a2.take());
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
  if (count > 0 && setup->ipiv) {
    kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
      using T = typename decltype(e)::type;
      const T *ab = static_cast<const T *>(a->local_data_address) + ku;
      T *bp = static_cast<T *>(b2->local_data_address);
      const int ldb = std::max(n, 1);
      for (long i = 0; i < count; ++i) {
        int info = 0;
        kov::la::gbtrs("N", &n, &kl, &ku, &nrhs, ab + i * static_cast<std::size_t>(n) * ldab, &ldab,
                       setup->ipiv + i * n, bp + i * static_cast<std::size_t>(n) * nrhs, &ldb, &info);
        if (info != 0) KOV_i_error_internal("kov_i_gen_band_nodal", 457);
      }
    });
  }
  return 0;
}

// ------------------------------------------------------- distributed path

// p?gbtrf factors each process's part of the band first; a process whose
// part is singular leaves that phase early and never receives the triangle
// its left neighbour has sent it (the next factor on the grid would read
// it). So every process first factors a copy of its part the same way
// (the fill-in rows cleared, the part's own rows and bandwidths as
// ScaLAPACK takes them), and the processes agree: when any part is
// singular the matrix is, and p?gbtrf is not called.
bool part_regular(VRENK_descriptor_p a2, int n, int kl, int ku) {
  if (!kov::la::in_grid(a2) || !a2->local_data_address) return true;
  const VRENK_PBLAS_descriptor_p desc = a2->pblas_descriptor;
  int nprow = 0, npcol = 0, myrow = -1, mycol = -1;
  Cblacs_gridinfo(desc->ctxt_a, &nprow, &npcol, &myrow, &mycol);
  const int nb = desc->nb_a, llda = desc->lld_a, bw = kl + ku;
  // The processes that hold the matrix, counted from its first column's.
  const int used = (n - 1) / nb + 1, me = (mycol - desc->csrc_a + npcol) % npcol;
  if (me >= used) return true;
  int zero = 0, used_ = used, n_ = n, nb_ = nb, me_ = me;
  const int odd = vrenk_numroc_(&n_, &nb_, &me_, &zero, &used_);
  const int lbwl = me != 0 ? bw : kl, lbwu = me != 0 ? 0 : ku, offset = me != 0 ? 0 : ku;
  int lm = 0, ln = 0;
  if (me != used - 1) {
    lm = nb - lbwu;
    ln = nb - bw;
  } else if (me != 0) {
    lm = odd + ku;
    ln = std::max(odd - bw, 0);
  } else {
    lm = n;
    ln = std::max(n - bw, 0);
  }
  if (ln <= 0) return true;
  std::vector<int32_t> ipiv(static_cast<std::size_t>(std::min(lm, ln)));
  int info = 0;
  kov::dispatch_type<kov::FloatingTypes>(a2->type, [&](auto e) {
    using T = typename decltype(e)::type;
    const T *local = static_cast<const T *>(a2->local_data_address);
    std::vector<T> part(local, local + static_cast<std::size_t>(odd) * llda);
    for (int j = 0; j < odd; ++j)
      std::fill_n(part.begin() + static_cast<std::ptrdiff_t>(j) * llda, bw, T{});
    kov::la::gbtrf(&lm, &ln, &lbwl, &lbwu, part.data() + offset, &llda, ipiv.data(), &info);
  });
  return info == 0;
}

int parallel_factor(VRENK_descriptor_p a, int kl, int ku, int col, std::shared_ptr<BandSetup> *made) {
  const int n = a->extents[col];
  kov::Proxy a2(a);
  MAKE_G1_ON_PG(a, a2.out(), col, 1, a2.map(), a->procgrid_descriptor, a2.fill(), nullptr);
  const int nb = a2->block_sizes[1], size = type_size(a->type);
  const int laf = (nb + ku) * (kl + ku) + 6 * (kl + ku) * (kl + 2 * ku);
  void *af = checked_alloc(static_cast<std::size_t>(size) * laf);
  // The pivots: room for n entries of the element size.
  int32_t *ipiv = static_cast<int32_t *>(checked_alloc(static_cast<std::size_t>(size) * std::max(n, 1)));
  int info = agree(part_regular(a2, n, kl, ku) ? 0 : 1);
  if (info == 0 && kov::la::in_grid(a2)) {
    if (!kov::is_floating_type(a->type)) KOV_i_error_internal("kov_i_gen_band_parallel", 137);
    const int ja = 1;
    const int *desc = kov::la::desc_of(a2);
    kov::la::BlacsComm comm(a2);
    kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *p = static_cast<T *>(a2->local_data_address), *pf = static_cast<T *>(af);
      // The work size from a query in the call's own type.
      T query[4] = {};
      int lwork = -1;
      kov::la::pgbtrf(&n, &kl, &ku, p, &ja, desc, ipiv, pf, &laf, query, &lwork, &info);
      if (info < 0) KOV_i_error_internal("kov_i_gen_band_parallel", 139);
      lwork = std::max(1, kov::la::work_answer(query[0]));
      std::vector<T> work(lwork);
      info = 0;
      kov::la::pgbtrf(&n, &kl, &ku, p, &ja, desc, ipiv, pf, &laf, work.data(), &lwork, &info);
      if (info < 0) KOV_i_error_internal("kov_i_gen_band_parallel", 143);
    });
  }
  if (agree(info > 0 ? 1 : 0) != 0) {
    std::free(af);
    std::free(ipiv);
    return KOV_ERR_FACTOR_FAIL;
  }
  *made = std::make_shared<BandSetup>(kDistributed, af, laf, ipiv, a2.take());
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
  if (kov::la::in_grid(a)) {
    if (!kov::is_floating_type(a->type)) KOV_i_error_internal("kov_i_gen_band_parallel", 286);
    const int ctxt = a->pblas_descriptor->ctxt_a;
    const int desca[9] = {501, ctxt, n, nb, 0, ldab, 0, 0, 0};
    const int descb[9] = {502, ctxt, n, nb, 0, nb, 0, 0, 0};
    PaddedRows rows(b2->local_data_address, b2->subgrid_sizes[0], nb, nrhs, size);
    const int ja = 1, ib = 1, laf = setup->laf;
    kov::la::BlacsComm comm(a);
    kov::dispatch_type<kov::FloatingTypes>(a->type, [&](auto e) {
      using T = typename decltype(e)::type;
      T *p = static_cast<T *>(a->local_data_address), *pb = static_cast<T *>(rows.get());
      T *pf = static_cast<T *>(setup->af);
      T query[4] = {};
      int lwork = -1, info = 0;
      kov::la::pgbtrs("N", &n, &kl, &ku, &nrhs, p, &ja, desca, setup->ipiv, pb, &ib, descb, pf, &laf, query, &lwork,
                      &info);
      if (info < 0) KOV_i_error_internal("kov_i_gen_band_parallel", 288);
      lwork = std::max(nrhs * (nb + 2 * kl + 4 * ku), kov::la::work_answer(query[0]));
      std::vector<T> work(std::max(lwork, 1));
      info = 0;
      kov::la::pgbtrs("N", &n, &kl, &ku, &nrhs, p, &ja, desca, setup->ipiv, pb, &ib, descb, pf, &laf, work.data(),
                      &lwork, &info);
      if (info < 0) KOV_i_error_internal("kov_i_gen_band_parallel", 290);
    });
    rows.back();
  }
  return 0;
}

// ------------------------------------------------------------- internals

int band_factor(VRENK_descriptor_p a, int kl, int ku, int *id, int row, int col) {
  KOV_CALL(factor_checks(a, kl, ku, row, col));
  int pos = -1;
  std::shared_ptr<BandSetup> made;
  // A diagonal matrix (kl = ku = 0) has no band for ScaLAPACK to split;
  // it is solved whole on one process, as a matrix held by one is.
  const bool per_instance = are_local(1, &a, &pos) == 1 || a->rank >= 3 || kl + ku == 0;
  const int rc = per_instance ? nodal_factor(a, kl, ku, row, col, &made) : parallel_factor(a, kl, ku, col, &made);
  // The outcome is agreed: every process registers, or none does.
  if (rc != 0) return rc;
  made->kl = kl, made->ku = ku, made->row = row, made->col = col;
  made->made = kov::SetupShape::of(a);
  *id = Registry::get().add(std::move(made));
  return 0;
}

int band_solve(VRENK_descriptor_p a, int kl, int ku, int id, int row, int col, VRENK_descriptor_p b, int brow,
               int bcol) {
  Lease setup;
  KOV_CALL(solve_checks(a, kl, ku, id, row, col, b, brow, bcol, &setup));
  // The factors sit in the setup's copy when the factor made one.
  VRENK_descriptor_p factored = setup->copy ? setup->copy : a;
  if (setup->kind == kPerInstance) return nodal_solve(a, factored, kl, ku, b, brow, bcol, setup.get());
  return parallel_solve(a, factored, kl, ku, b, brow, setup.get());
}

int band_free(int *id) { return Registry::get().remove(id); }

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
