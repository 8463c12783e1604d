// Operand layout of the matrix-vector and outer products (see
// mat_vec_layout.h).
//
// Why the aligned vectors take A's layout along the instance axes: the
// slicer runs every array it slices with A through A's instance walk, so
// each of them must have A's grid, extents, block sizes and block starts
// along those axes. A copy is therefore declared with exactly those, with
// block 1 on the unit axis and, along the vector axis, the block size the
// kernel's PBLAS call wants, so that the kernel needs no second copy.
#include "mat_vec_layout.h"

#include <algorithm>

#include <kov/kov_errno-c.h>

#include "vrenk_dense_helpers.h"
#include "vrenk_desc.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_query.h"
#include "vrenk_relayout.h"
#include "vector_alignment.h"

namespace kov::dense {

namespace {

int grid_extent(VRENK_descriptor_p d, int axis) {
  VRENK_procgrid_desc_p g = d->procgrid_descriptor;
  return g && axis < g->rank ? g->grid_extents[axis] : 1;
}

// The block start the instance walk reads: 0 along an axis of one process.
int walk_start(VRENK_descriptor_p d, int axis) {
  return grid_extent(d, axis) > 1 ? d->block_start[axis] : 0;
}

// Whether the view lies on A's grid with A's layout along every axis but
// lo and hi, so that the slicer takes it as it is.
bool fits(VRENK_descriptor_p a, VRENK_descriptor_p view, int lo, int hi) {
  if (view->procgrid_descriptor != a->procgrid_descriptor || view->distrib != a->distrib ||
      view->major != a->major)
    return false;
  for (int t = 0; t < a->rank; ++t) {
    if (t == lo || t == hi) continue;
    if (view->block_sizes[t] != a->block_sizes[t] || walk_start(view, t) != walk_start(a, t))
      return false;
  }
  return true;
}

}  // namespace

ProductBlocks product_blocks(VRENK_descriptor_p a, int lo, int hi, bool transposed) {
  const int e_lo = a->extents[lo], e_hi = a->extents[hi];
  int g = a->block_sizes[lo], h = a->block_sizes[hi];
  if (transposed) {
    // The copy's axis lo takes the extent of axis hi and the other way
    // round: blocks no larger than one per process of the grid axis.
    g = VRENK_i_get_max_block_blocksize(a, lo, hi);
    h = VRENK_i_get_max_block_blocksize(a, hi, lo);
  }
  const int m = transposed ? e_hi : e_lo, n = transposed ? e_lo : e_hi;
  return {std::max(1, std::min(m, g)), std::max(1, std::min(n, h))};
}

bool instance_extents_match(VRENK_descriptor_p a, VRENK_descriptor_p v, int v_axis, int lo, int hi) {
  for (int t = 0, k = 0; t < a->rank; ++t) {
    if (t == lo || t == hi) continue;
    if (k == v_axis) ++k;
    if (a->extents[t] != v->extents[k++]) return false;
  }
  return true;
}

AlignedVector::~AlignedVector() {
  if (aligned_) aligned_->discard();
  aligned_.reset();
  if (copy_) {
    copy_lock_.release();
    KOV_array_t h = copy_;
    VRENK_free(&h);
  }
  alias_lock_.release();
  VRENK_i_free_padded_array_alias(&alias_);
}

int AlignedVector::send_back() {
  if (!copy_) return aligned_ ? aligned_->write_back() : 0;
  if (!v_) return 0;
  kept_->back.run_checked(copy_->local_data_address, v_->local_data_address);
  v_ = nullptr;
  return 0;
}

int AlignedVector::take(std::shared_ptr<const Alignment> kept, VRENK_descriptor_p a, VRENK_descriptor_p v) {
  kept_ = std::move(kept);
  KOV_array_t h = nullptr;
  int extents[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK], starts[VRENK_MAX_RANK];
  std::copy(kept_->extents, kept_->extents + kept_->rank, extents);
  std::copy(kept_->blocks, kept_->blocks + kept_->rank, blocks);
  std::copy(kept_->starts, kept_->starts + kept_->rank, starts);
  if (int rc = KOV_i_declare_detailed(&h, nullptr, kept_->rank, extents, v->type, blocks, starts, nullptr,
                                      a->procgrid_descriptor, KOV_USE_MALLOC))
    return rc;
  fill(static_cast<VRENK_descriptor_p>(h), v);
  return 0;
}

void AlignedVector::fill(VRENK_descriptor_p copy, VRENK_descriptor_p v) {
  copy_ = copy;
  copy_lock_.take(kLockLevel, copy_);
  v_ = v;
  pending_ = true;
}

void AlignedVector::finish(AlignedVector &first, AlignedVector &second) {
  kov::movers::CopyPlan::Job jobs[2];
  int n = 0;
  for (AlignedVector *p : {&first, &second})
    if (p->pending_) {
      jobs[n++] = {&p->kept_->in, p->v_->local_data_address, p->copy_->local_data_address};
      p->pending_ = false;
    }
  if (n) kov::movers::CopyPlan::run_together(jobs, n);
}

int AlignedVector::align(VRENK_descriptor_p a, VRENK_descriptor_p v, int v_axis, int lo, int hi,
                         int block) {
  const int r = a->rank;
  const bool keep = alignments_kept(v);
  if (keep)
    if (std::shared_ptr<const Alignment> found = find_alignment(a, v, v_axis, lo, hi, block))
      return take(std::move(found), a, v);
  int unit = lo;
  VRENK_i_create_padded_array_alias_on(v, &alias_, r, &unit, a->procgrid_descriptor);
  alias_lock_.take(kLockLevel, alias_);

  // Among v's own axes the vector axis goes to slot hi - 1 (A's axes
  // without lo) and the others keep their order; in the view, whose axis
  // lo is the unit axis, every slot from lo on is one further.
  int pv[VRENK_MAX_RANK], perm[VRENK_MAX_RANK];
  VRENK_i_construct_axis_perm(r - 1, hi - 1, v_axis, pv);
  const bool permuted = v_axis != hi - 1;
  for (int k = 0; k < r; ++k) {
    if (k == lo) {
      perm[k] = lo;
      continue;
    }
    const int t = pv[k > lo ? k - 1 : k];
    perm[k] = t >= lo ? t + 1 : t;
  }

  // A copy goes back through the inverse permutation, or as it is.
  aligned_.emplace(alias_, Access::read_write, permuted ? Proxy::send : Proxy::copy);
  if (!permuted && fits(a, alias_, lo, hi)) return 0;
  int ext[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK], starts[VRENK_MAX_RANK];
  for (int k = 0; k < r; ++k) ext[perm[k]] = alias_->extents[k];
  for (int t = 0; t < r; ++t) {
    blocks[t] = t == lo ? 1 : t == hi ? block : a->block_sizes[t];
    starts[t] = t == lo || t == hi ? 0 : a->block_start[t];
  }
  KOV_array_t h = nullptr;
  if (int rc = KOV_i_declare_detailed(&h, nullptr, r, ext, v->type, blocks, starts, nullptr,
                                      a->procgrid_descriptor, KOV_USE_MALLOC))
    return rc;
  VRENK_descriptor_p copy = static_cast<VRENK_descriptor_p>(h);
  // The array copy moves distributed arrays through the redistribution,
  // which a kept plan repeats; arrays held whole by one process take other
  // kernels and are not kept (both global properties).
  if (keep && (permuted || (!VRENK_i_e_islocal(alias_) && !VRENK_i_e_islocal(copy)))) {
    int inverse[VRENK_MAX_RANK];
    for (int k = 0; k < r; ++k) inverse[perm[k]] = k;
    auto made = std::make_shared<const Alignment>(a, v, alias_, copy, permuted ? perm : nullptr,
                                                  permuted ? inverse : nullptr, v_axis, lo, hi, block);
    keep_alignment(made);
    kept_ = std::move(made);
    fill(copy, v);
    return 0;
  }
  aligned_->hold(copy, kLockLevel);
  if (!permuted) return VRENK_i_copy_array(alias_, aligned_->get());
  int *inverse = aligned_->map();
  for (int k = 0; k < r; ++k) inverse[perm[k]] = k;
  return VRENK_i_new_send(alias_, aligned_->get(), perm);
}

int reblock_vector(Proxy &out, int block, bool force) {
  VRENK_descriptor_p v = out.operand(), c = nullptr;
  const int made = VRENK_i_create_diffblock_array(v, &c, 0, 1, 1, block, 0, force);
  out.set_back(Proxy::copy);
  out.hold(made ? c : nullptr, kLockLevel);
  return made && out.fill() ? VRENK_i_copy_array(v, c) : 0;
}

namespace {

// A re-blocked matrix goes back transposed where its map exchanges axes 0
// and 1.
int reblock_back(VRENK_descriptor_p copy, VRENK_descriptor_p operand, const int *map) {
  return VRENK_i_copy_diffblock_array(copy, operand, 0, 1, map ? 1 : 0);
}

}  // namespace

int reblock_matrix(Proxy &out, ProductBlocks b, bool transposed, bool force, int lock_level) {
  VRENK_descriptor_p a = out.operand(), c = nullptr;
  const int made = VRENK_i_create_diffblock_array(a, &c, 0, 1, b.rows, b.cols, transposed, force);
  out.set_back(reblock_back);
  if (transposed) out.exchange_axes01();
  out.hold(made ? c : nullptr, lock_level);
  return made && out.fill() ? VRENK_i_copy_diffblock_array(a, c, 0, 1, transposed) : 0;
}

PblasFrame::PblasFrame(VRENK_descriptor_p a, VRENK_descriptor_p x, VRENK_descriptor_p y)
    : d_{a, x, y} {
  for (int i = 0; i < 3; ++i)
    if (d_[i]->pblas_descriptor) desc_[i] = kov::la::CallDesc(d_[i]);
}

bool PblasFrame::member() const {
  for (VRENK_descriptor_p d : d_)
    if (!d->pblas_descriptor) return false;
  return d_[0]->pblas_descriptor->ctxt_a >= 0;
}

void *PblasFrame::data(int i) const {
  return d_[i]->local_data_address ? d_[i]->local_data_address : static_cast<void *>(dummy_);
}

}  // namespace kov::dense
