// The typed kernels of the matrix multiply family: one instance of
// C := C + op(A) op(B) on two-dimensional slices. The operands are laid
// out with matching block sizes (re-blocked, transposed or conjugated
// copies where needed) and handed, with alpha = beta = 1, to one of three
// engines: the serial GEMM on a one-process grid, the wide-panel product
// while each process row and column holds fewer than 100 blocks, and the
// cyclic multiply beyond that (nna on grids with at least as many rows as
// columns, nnb on the others). The wide-panel product on a square grid
// takes an operand to be transposed as it is stored, when its blocks are
// the product's (transposed), wherever its first block lies, and
// transposes its panels on the way; every other operand comes
// untransposed.
//
// Every process of the slice grid runs the same copies and the same
// engine: the sizes, blocks and grid shape that decide them are the same
// on all of them.
#include <algorithm>
#include <atomic>
#include <vector>

#include "mat_vec_layout.h"
#include "vrenk_blacs.h"
#include "vrenk_dense_helpers.h"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_la.hpp"
#include "mat_mult_engines.h"
#include "vrenk_mat_mult.h"
#include "vrenk_proc_grid.h"
#include "vrenk_pub_threads.h"
#include "vrenk_relayout.h"
#include "vrenk_safety.h"

namespace {

std::atomic<long> serial_calls{0}, pgemm_calls{0}, mnna_calls{0}, mnnb_calls{0}, as_stored{0};

bool starts_at_origin(VRENK_descriptor_p x) {
  return x->block_start[0] == 0 && x->block_start[1] == 0;
}

bool has_blocks(VRENK_descriptor_p x, int b0, int b1) {
  return x->block_sizes[0] == b0 && x->block_sizes[1] == b1;
}

// The proxy's operand laid out with blocks (b0, b1), transposed when t is
// set, in a copy when it must be; conjugated when conj is set.
void lay_out(kov::Proxy &x, int b0, int b1, int t, int conj, bool force) {
  kov::dense::reblock_matrix(x, {b0, b1}, t != 0, conj || force, -1);
  if (conj && x.copied()) VRENK_i_do_complex_conjugation(x);
}

// Whether the wide-panel product runs for an m x n result in mb x nb
// blocks on the slice grid of c and that grid is square: then it takes the
// operands to be transposed as they are stored (where their blocks fit).
bool square_wide_panels(VRENK_descriptor_p c, int m, int n, int mb, int nb) {
  const VRENK_procgrid_desc_p g = c->procgrid_descriptor;
  if (!g || g->rank != 2) return false;
  const int p = g->grid_extents[0], q = g->grid_extents[1];
  return p == q && p > 1 && m < 100 * mb * p && n < 100 * nb * q;
}

template <class T>
void run_engine(VRENK_descriptor_p a2, VRENK_descriptor_p b2, VRENK_descriptor_p c2, int mb, int nb,
                int kb, bool a_trans, bool b_trans) {
  const int m = c2->extents[0], n = c2->extents[1], k = a2->extents[a_trans ? 0 : 1];
  const VRENK_PBLAS_descriptor_p dc = c2->pblas_descriptor;
  const int ctxt = dc->ctxt_a;
  if (ctxt < 0) return;
  int nprow = 0, npcol = 0, myrow = -1, mycol = -1;
  Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
  const T *pa = static_cast<const T *>(a2->local_data_address);
  const T *pb = static_cast<const T *>(b2->local_data_address);
  T *pc = static_cast<T *>(c2->local_data_address);
  const int lda = a2->pblas_descriptor->lld_a, ldb = b2->pblas_descriptor->lld_a;
  if (nprow == 1 && npcol == 1) {
    if (lda > 0 && ldb > 0 && dc->lld_a > 0) {
      ++serial_calls;
      const T o = kov::unit<T>();
      kov::dense::hooked_gemm("n", "n", &m, &n, &k, &o, pa, &lda, pb, &ldb, &o, pc, &dc->lld_a);
    }
    return;
  }
  kov::la::BlacsComm comm(c2);
  int m_ = m, n_ = n, mb_ = mb, nb_ = nb, nprow_ = nprow, npcol_ = npcol;
  if (m < 100 * mb * nprow && n < 100 * nb * npcol) {
    // The distributed product, in wide panels with the next panel's
    // broadcasts under way while the current one is multiplied.
    ++pgemm_calls;
    as_stored += int(a_trans) + int(b_trans);
    const int mp = numroc_(&m_, &mb_, &myrow, &dc->rsrc_a, &nprow_);
    const int nq = numroc_(&n_, &nb_, &mycol, &dc->csrc_a, &npcol_);
    const VRENK_PBLAS_descriptor_p da = a2->pblas_descriptor, db = b2->pblas_descriptor;
    kov::dense::wide_panel_gemm<T>({m, n, k, mb, nb, kb, pa, std::max(1, lda), pb, std::max(1, ldb), pc,
                                    std::max(1, dc->lld_a), mp, nq, ctxt, da->rsrc_a, da->csrc_a,
                                    db->rsrc_a, db->csrc_a, dc->rsrc_a, dc->csrc_a, a_trans, b_trans});
    return;
  }
  int set = 1, context = ctxt;
  pumma_i_ictxt_(&context, &set);
  std::vector<int> iwork(static_cast<size_t>(std::min(nprow, npcol)));
  const int lcm = ilcm_(&nprow, &npcol), kblocks = iceil_(&k, &kb);
  int zero = 0;
  const long mp = vrenk_numroc_(&m_, &mb_, &zero, &zero, &nprow_);
  const long nq = vrenk_numroc_(&n_, &nb_, &zero, &zero, &npcol_);
  const bool rows_first = nprow >= npcol;
  const long x = rows_first ? iceil_(&kblocks, &lcm) : iceil_(&kblocks, &npcol);
  const long y = rows_first ? iceil_(&kblocks, &nprow) : iceil_(&kblocks, &lcm);
  std::vector<T> work(static_cast<size_t>(std::max(1L, kb * (mp * x + nq * y))));
  const int la = std::max(1, a2->subgrid_sizes[0]), lb = std::max(1, b2->subgrid_sizes[0]),
            lc = std::max(1, c2->subgrid_sizes[0]);
  const T one = kov::unit<T>();
  if (rows_first) {
    ++mnna_calls;
    kov::dense::mnna(&m, &n, &k, &mb, &nb, &kb, &one, pa, &la, pb, &lb, &one, pc, &lc, &dc->rsrc_a,
            &dc->csrc_a, work.data(), iwork.data());
  } else {
    ++mnnb_calls;
    kov::dense::mnnb(&m, &n, &k, &mb, &nb, &kb, &one, pa, &la, pb, &lb, &one, pc, &lc, &dc->rsrc_a,
            &dc->csrc_a, work.data(), iwork.data());
  }
}

template <class T>
int matmult(VRENK_descriptor_p c, VRENK_descriptor_p a, VRENK_descriptor_p b, int t1, int t2,
            int swap, int h1, int h2) {
  // Block sizes of the rows and columns of the result and of the inner
  // dimension, cut to the extents.
  int mb = swap ? VRENK_i_get_max_block_blocksize(c, 0, 1) : c->block_sizes[0];
  int nb = swap ? VRENK_i_get_max_block_blocksize(c, 1, 0) : c->block_sizes[1];
  int kb = t1 ? VRENK_i_get_max_block_blocksize(a, 1, 0) : a->block_sizes[1];
  const int m = a->extents[t1 ? 1 : 0], k = b->extents[t2 ? 1 : 0], n = b->extents[t2 ? 0 : 1];
  mb = std::min(mb, m);
  kb = std::min(kb, k);
  nb = std::min(nb, n);
  // The engines want the three matrices to start on the same process. A
  // copy starts at the origin, so when any operand is copied or their
  // starts differ, every operand off the origin is copied too.
  // An operand to be transposed goes as it is stored where the engine
  // transposes its panels itself.
  const bool square = (t1 || t2) && square_wide_panels(c, m, n, mb, nb);
  const bool a_as_is = square && t1 && !h1 && has_blocks(a, kb, mb);
  const bool b_as_is = square && t2 && !h2 && has_blocks(b, nb, kb);
  const bool same =
      VRENK_i_same_initial_block_homes(c, a) && VRENK_i_same_initial_block_homes(c, b);
  const bool none_copied = (a_as_is || (!t1 && !h1 && has_blocks(a, mb, kb))) &&
                           (b_as_is || (!t2 && !h2 && has_blocks(b, kb, nb))) && !swap &&
                           has_blocks(c, mb, nb);
  const bool realign = !(same && none_copied);
  kov::Proxy a2(a), b2(b), c2(c, kov::Access::read_write);
  if (!a_as_is) lay_out(a2, mb, kb, t1, h1, realign && !starts_at_origin(a));
  if (!b_as_is) lay_out(b2, kb, nb, t2, h2, realign && !starts_at_origin(b));
  lay_out(c2, mb, nb, swap, 0, realign && !starts_at_origin(c));
  run_engine<T>(a2, b2, c2, mb, nb, kb, a_as_is, b_as_is);
  a2.release();
  b2.release();
  c2.release();
  return 0;
}

}  // namespace

extern "C" {

VRENK_matmult_engine_counts_t VRENK_i_matmult_engine_counts(void) {
  return {serial_calls.load(), pgemm_calls.load(), mnna_calls.load(), mnnb_calls.load(),
          as_stored.load()};
}

int VRENK_i_matmult(int type, VRENK_descriptor_p c, VRENK_descriptor_p a, VRENK_descriptor_p b,
                    int t1, int t2, int swap, int h1, int h2) {
  return kov::dispatch_type<kov::FloatingTypes>(type, [&](auto e) {
    return matmult<typename decltype(e)::type>(c, a, b, t1, t2, swap, h1, h2);
  });
}

}  // extern "C"
