// The sparse matrix-vector products by storage form, on descriptors.
//
// Schedule. x is replicated whole on every process (the vector gather on
// x's grid, then one broadcast over the thread's world from x's first
// process when that grid leaves some process out, so that every process
// holding entries has it). Each process then runs its local kernel without
// further messages. The plain row product writes its rows straight into
// y's local part (y laid out like the matrix rows); every other product
// reduces or gathers its partial results over the matrix grid's
// communicator to that grid's rank 0, attaches the whole result there as
// an array held by that process, and copies it into y in whatever layout
// y has. Processes outside the matrix grid hold no entries and take part
// only in the replication of x and the copy into y.
//
// Every process makes the same collective calls in the same order: the
// branches depend only on the storage form, the op and layout data that
// every process holds alike, so nothing here can deadlock.
#include <algorithm>
#include <cstring>

#include <kov/kov_errno-c.h>

#include "element_type.h"
#include "sparse_memory.h"
#include "sparse_records.h"
#include "spmv_kernels.hpp"
#include "temporary_array.h"
#include "vrenk_checked.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_convert.h"
#include "vrenk_spmv.h"

namespace kov::sparse::spmv {
namespace {

// 'N', 'T' or 'C': the one place the case of op is decided.
char fold(char op, int dtype) {
  if (op == 'n' || op == 'N') return 'N';
  const bool cplx = dtype == KOV_TYPE_CMPX8 || dtype == KOV_TYPE_CMPX16;
  if (cplx && (op == 'c' || op == 'C')) return 'C';
  return 'T';
}

struct World {
  MPI_Comm comm;
  int P;
};

World world() {
  World w{MPI_COMM_NULL, 1};
  VRENK_i_MPI_get_comm_world(&w.comm);
  MPI_Comm_size(w.comm, &w.P);
  return w;
}

// The world rank of a grid's first process (rank 0 of its communicator).
int first_process(VRENK_procgrid_desc_p grid) {
  const int32_t *table = VRENK_procgrid_proc_table_ptr(grid);
  return table ? table[0] : 0;
}

// Bytes of count elements of size bytes, the out-of-memory report when
// they do not fit.
Scratch<unsigned char> buffer(int64_t count, int size, bool zero = false) {
  Scratch<unsigned char> b = scratch_bytes(std::max<int64_t>(count, 1), size);
  if (zero && count > 0) std::memset(b.get(), 0, static_cast<std::size_t>(count) * size);
  return b;
}

// Room for a whole x of count elements, kept by the calling thread from
// call to call: a fresh buffer of a long vector would fault its pages in
// anew on every product, which costs as much as a good part of the
// product itself. Only one product at a time uses it on a thread.
unsigned char *x_room(int64_t count, int size) {
  thread_local Scratch<unsigned char> held;
  thread_local int64_t bytes = 0;
  int64_t need = 0;
  if (!kov::mul<int64_t>(std::max<int64_t>(count, 1), size, &need)) KOV_i_error_malloc();
  if (need > bytes) {
    held.reset();
    held = scratch_bytes(need, 1);
    bytes = need;
  }
  return held.get();
}

// The whole x, in global order, on every process.
void whole_x(VRENK_descriptor_p x, void *dest) {
  replicate(x, dest);
  const World w = world();
  if (place_in(x->procgrid_descriptor).P >= w.P) return;
  const ElementType elem(x->size);
  MPI_Bcast(dest, x->extents[0], elem, first_process(x->procgrid_descriptor), w.comm);
}

// The MPI datatype of one element for a sum.
MPI_Datatype sum_type(int dtype) {
  switch (dtype) {
    case KOV_TYPE_REAL4: return MPI_FLOAT;
    case KOV_TYPE_REAL8: return MPI_DOUBLE;
    case KOV_TYPE_CMPX8: return MPI_C_FLOAT_COMPLEX;
    default: return MPI_C_DOUBLE_COMPLEX;
  }
}

// The sum of every process's partial result into whole on the grid's
// rank 0; processes outside the grid take no part.
void reduce_to_first(const void *partial, void *whole, int count, int dtype,
                     VRENK_procgrid_desc_p grid) {
  const MPI_Comm c = VRENK_procgrid_all_comm(grid);
  if (c == MPI_COMM_NULL) return;
  MPI_Reduce(partial, whole, count, sum_type(dtype), MPI_SUM, 0, c);
}

// Copies the whole result held by the grid's first process into y.
int deliver(void *whole, int extent, int dtype, VRENK_procgrid_desc_p grid, VRENK_descriptor_p y) {
  KOV_array_t held = nullptr;
  if (int rc = VRENK_attach_desc_to_local(&held, 1, &extent, dtype, first_process(grid), whole))
    return rc;
  const int rc = VRENK_i_copy_array(static_cast<VRENK_descriptor_p>(held), y);
  VRENK_detach_desc_from_local(&held);
  return rc;
}

// f(Elem<T>{}) for the floating type dtype; 12 for any other.
template <class F>
int typed(int dtype, F &&f) {
  return dispatch_type<FloatingTypes>(dtype, std::forward<F>(f));
}

int coo_product(char op, const spdescCOO *record, VRENK_procgrid_desc_p grid,
                VRENK_descriptor_p x, VRENK_descriptor_p y) {
  const int dtype = x->type, size = x->size;
  op = fold(op, dtype);
  const int nx = x->extents[0], ny = y->extents[0];
  unsigned char *R = x_room(std::max(nx, ny), size);
  whole_x(x, R);
  Scratch<unsigned char> S = buffer(ny, size, true);
  const Sparse_index_t *l = record->local;
  typed(dtype, [&](auto e) {
    using T = typename decltype(e)::type;
    coo(op, l->nnz, l->index1, l->index2, static_cast<const T *>(l->values),
        reinterpret_cast<const T *>(R), reinterpret_cast<T *>(S.get()));
  });
  reduce_to_first(S.get(), R, ny, dtype, grid);
  return deliver(R, ny, dtype, grid, y);
}

// The plain row product into y's local part.
int csr_plain(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  unsigned char *X = x_room(A->n, A->size);
  whole_x(x, X);
  const Sparse_index_t *l = static_cast<const spdescCSR *>(A->data)->local;
  if (l->m > 0)
    spmv_csr_local(A->dtype, l->m, l->index1, l->index2, l->values, X, y->local_data_address);
  return 0;
}

// The transposed row product: x (A's m elements) is first brought into
// the layout of A's rows when it lies otherwise.
int csr_transposed(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  Temporary t;
  t.owned = !KOV_i_make_y_aligned_to_Acsr(A, x, &t.handle);
  const Sparse_index_t *l = static_cast<const spdescCSR *>(A->data)->local;
  Scratch<unsigned char> R = buffer(A->n, A->size);
  Scratch<unsigned char> S = buffer(A->n, A->size, true);
  typed(A->dtype, [&](auto e) {
    using T = typename decltype(e)::type;
    csr_tran(op, l->m, l->index1, l->index2, static_cast<const T *>(l->values),
             static_cast<const T *>(t.desc()->local_data_address), reinterpret_cast<T *>(S.get()));
  });
  reduce_to_first(S.get(), R.get(), A->n, A->dtype, A->pg);
  return deliver(R.get(), A->n, A->dtype, A->pg, y);
}

int vbr_transposed(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  const auto *v = static_cast<const spdescVBR *>(A->data);
  const sparse_vbr_record *l = v->local;
  const GridPlace g = place_in(A->pg);
  const int row0 = g.r >= 0 ? v->row_offsets[g.r] : 0;
  unsigned char *R = x_room(std::max(A->m, A->n), A->size);
  whole_x(x, R);
  Scratch<unsigned char> S = buffer(A->n, A->size, true);
  typed(A->dtype, [&](auto e) {
    using T = typename decltype(e)::type;
    vbr_tran(op, l->mb, l->bpntr, l->bindx, static_cast<const T *>(l->val), l->rpntr, l->cpntr,
             reinterpret_cast<const T *>(R), reinterpret_cast<T *>(S.get()), row0);
  });
  reduce_to_first(S.get(), R, A->n, A->dtype, A->pg);
  return deliver(R, A->n, A->dtype, A->pg, y);
}

// The plain row product into any y: through a vector laid out like A's
// rows when y lies otherwise.
int csr_into_any(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  Temporary t;
  t.owned = !KOV_i_make_y_aligned_to_Acsr(A, y, &t.handle);
  int rc = csr_plain(A, x, t.desc());
  if (!rc && t.owned) rc = VRENK_i_new_send(t.desc(), y, nullptr);
  return rc;
}

// A compressed-column matrix through a temporary coordinate copy, which
// is released before the call returns; the code of that release.
int csc_product(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  KOV_array_t copy = nullptr;
  if (int rc = KOV_i_spcvt_csc2coo(A, &copy)) return rc;
  const auto *coo = static_cast<Sparse_desc_p>(copy);
  coo_product(op, static_cast<const spdescCOO *>(coo->data), coo->pg, x, y);
  return KOV_i_free_sparse(&copy);
}

}  // namespace
}  // namespace kov::sparse::spmv

using namespace kov::sparse;
using namespace kov::sparse::spmv;

extern "C" {

int KOV_i_spmv_coo(char op, spdescCOO *record, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  return coo_product(op, record, x->procgrid_descriptor, x, y);
}

int KOV_i_spmv_csr(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  op = fold(op, A->dtype);
  return op == 'N' ? csr_plain(A, x, y) : csr_transposed(op, A, x, y);
}

int KOV_i_spmv_vbr(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  op = fold(op, A->dtype);
  return op == 'N' ? KOV_i_spmv_vbr_op(A, x, y, nullptr) : vbr_transposed(op, A, x, y);
}

int KOV_i_spmv_vbr_op(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y, void *piece) {
  const auto *v = static_cast<const spdescVBR *>(A->data);
  const sparse_vbr_record *l = v->local;
  const int L = l->rpntr[l->mb];
  Scratch<unsigned char> own;
  unsigned char *X = x_room(A->n, A->size);
  whole_x(x, X);
  if (!piece) {
    own = buffer(L, A->size);
    piece = own.get();
  }
  if (L > 0) std::memset(piece, 0, static_cast<std::size_t>(L) * A->size);
  spmv_vbr_local(A->dtype, l->mb, l->nb, l->bpntr, l->bindx, l->indx, l->val, l->rpntr, l->cpntr, X,
                 piece);
  if (!y) return 0;
  const GridPlace g = place_in(A->pg);
  Scratch<unsigned char> G = buffer(g.r == 0 ? A->m : 1, A->size);
  int rc = 0;
  if (g.comm != MPI_COMM_NULL)
    rc = KOV_i_gatherv(0, A->size, L, v->row_offsets, piece, G.get(), g.comm);
  const int copied = deliver(G.get(), A->m, A->dtype, A->pg, y);
  return rc ? rc : copied;
}

int KOV_i_spmv_bas(Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  switch (A->stype) {
    case KOV_SPARSE_COO: return coo_product('N', static_cast<spdescCOO *>(A->data), A->pg, x, y);
    case KOV_SPARSE_CSR: return csr_plain(A, x, y);
    case KOV_SPARSE_VBR: return KOV_i_spmv_vbr_op(A, x, y, nullptr);
    case KOV_SPARSE_CSC: return csc_product('N', A, x, y);
    default: return KOV_ERR_SPARSE_FORMAT;
  }
}

int KOV_i_matvec_sparse(char op, Sparse_desc_p A, VRENK_descriptor_p x, VRENK_descriptor_p y) {
  // An integer matrix has no kernel: refused before anything moves.
  if (typed(A->dtype, [](auto) {})) return KOV_ERR_ARG_DTYPE;
  op = fold(op, A->dtype);
  if (op == 'N' && KOV_i_smp_spmv_applies(A, x, y)) return KOV_i_smp_spmv(A, x, y);
  switch (A->stype) {
    case KOV_SPARSE_COO: return coo_product(op, static_cast<spdescCOO *>(A->data), A->pg, x, y);
    case KOV_SPARSE_CSR: return op == 'N' ? csr_into_any(A, x, y) : csr_transposed(op, A, x, y);
    case KOV_SPARSE_VBR: return KOV_i_spmv_vbr(op, A, x, y);
    case KOV_SPARSE_CSC: return csc_product(op, A, x, y);
    default: return KOV_ERR_SPARSE_FORMAT;
  }
}

}  // extern "C"
