// Element-type conversion of a dense array or a coordinate sparse matrix
// into another of the same shape and layout: each process converts what
// it holds, and nothing moves between processes.
//
// A dense pair must agree in extents and layout (53, 61), so that no
// process writes past its part of the destination; a source of another
// kind than the destination is 34, like a destination of no convertible
// kind. The coordinate path refuses a pair whose local records differ in size
// on any process (53): every process reads every process's entry count
// from the records' per-process counts, gathered at construction, so all
// reach one verdict without a message and nothing is written.
#include <algorithm>
#include <cstring>

#include <kov/kov_errno-c.h>

#include "sparse_records.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_sparse_convert.h"

namespace {

// The elements this process holds of a dense array (0 for an array held
// whole by another process).
int64_t held(VRENK_descriptor_p d) {
  if (d->distrib == 0 && VRENK_myrank != d->home) return 0;
  int64_t count = 1;
  for (int i = 0; i < d->rank; ++i) count *= d->subgrid_sizes[i];
  return count;
}

// Whether two dense arrays of equal extents lie alike: the same holder or
// distribution, blocks, block starts and grid shape, which every process
// reads alike.
bool same_layout(VRENK_descriptor_p a, VRENK_descriptor_p b) {
  if (a->distrib != b->distrib || (a->distrib == 0 && a->home != b->home)) return false;
  const VRENK_procgrid_desc_p ga = a->procgrid_descriptor, gb = b->procgrid_descriptor;
  if (ga->rank != gb->rank) return false;
  for (int i = 0; i < ga->rank; ++i)
    if (ga->grid_extents[i] != gb->grid_extents[i]) return false;
  for (int i = 0; i < a->rank; ++i)
    if (a->block_sizes[i] != b->block_sizes[i] || a->block_start[i] != b->block_start[i]) return false;
  return true;
}

// Whether the two coordinate matrices hold as many entries as each other
// on every process.
bool same_split(Sparse_desc_p a, Sparse_desc_p b) {
  const int P = kov::sparse::place_in(a->pg).P;
  if (kov::sparse::place_in(b->pg).P != P) return false;
  const auto *x = static_cast<const spdescCOO *>(a->data);
  const auto *y = static_cast<const spdescCOO *>(b->data);
  return std::memcmp(x->nnz_per_proc, y->nnz_per_proc, sizeof(int32_t) * static_cast<size_t>(P)) == 0;
}

// The path by the kind of dst, on translated records; a source of another
// kind than dst is refused like a dst of no convertible kind.
int by_kind(int src_kind, void *src, int dst_kind, void *dst) {
  if (src_kind != dst_kind) return KOV_ERR_ARG_OP;
  switch (dst_kind) {
    case KOV_DESC_KIND_DENSE:
      return KOV_i_array_convert_dense(static_cast<VRENK_descriptor_p>(src),
                                       static_cast<VRENK_descriptor_p>(dst));
    case KOV_DESC_KIND_SPARSE:
      return KOV_i_array_convert_sparse(static_cast<Sparse_desc_p>(src), static_cast<Sparse_desc_p>(dst));
    default: return KOV_ERR_ARG_OP;
  }
}

// Translates both handles (src first), locks those that are arrays or
// matrices (a grid handle has no data lock) and runs the path.
int translated(KOV_array_t src, KOV_array_t dst, kov::MixedLock &lock) {
  void *s = nullptr, *d = nullptr;
  const int src_kind = KOV_i_translate_desc(src, &s);
  const int kind = KOV_i_translate_desc(dst, &d);
  lock.take(VRENK_PGRID_LOCK_NONE, src_kind == KOV_DESC_KIND_PGRID ? nullptr : s,
            kind == KOV_DESC_KIND_PGRID ? nullptr : d);
  return by_kind(src_kind, s, kind, d);
}

}  // namespace

extern "C" {

// A destination of other extents or another layout would be written past
// its local part: it is refused (53, 61) on every process alike, and no
// process ever writes more than its local part of dst holds.
int KOV_i_array_convert_dense(VRENK_descriptor_p src, VRENK_descriptor_p dst) {
  if (src->rank != dst->rank) return KOV_ERR_MATCH_EXTENTS;
  for (int i = 0; i < src->rank; ++i)
    if (src->extents[i] != dst->extents[i]) return KOV_ERR_MATCH_EXTENTS;
  if (!same_layout(src, dst)) return KOV_ERR_MATCH_ALIGN;
  const int64_t count = std::min(held(src), held(dst));
  return kov_i_sg_convert(src->local_data_address, dst->local_data_address, src->type, dst->type,
                          static_cast<int>(count));
}

int KOV_i_array_convert_sparse(Sparse_desc_p src, Sparse_desc_p dst) {
  if (src->stype != KOV_SPARSE_COO || dst->stype != KOV_SPARSE_COO) return KOV_ERR_NOTSUPPORT;
  if (!same_split(src, dst)) return KOV_ERR_MATCH_EXTENTS;
  const Sparse_index_t *s = static_cast<const spdescCOO *>(src->data)->local;
  Sparse_index_t *d = static_cast<spdescCOO *>(dst->data)->local;
  const int count = s->nnz;
  kov_i_sg_convert(s->values, d->values, src->dtype, dst->dtype, count);
  kov_i_sg_convert(s->index1, d->index1, KOV_TYPE_INT4, KOV_TYPE_INT4, count);
  return kov_i_sg_convert(s->index2, d->index2, KOV_TYPE_INT4, KOV_TYPE_INT4, count);
}

int KOV_i_array_convert(KOV_array_t src, KOV_array_t dst) {
  return kov::guarded([&] {
    kov::MixedLock lock;
    return translated(src, dst, lock);
  });
}

// The road of a public routine; the library keeps it to itself.
int KOV_array_convert(KOV_array_t src, KOV_array_t dst) {
  return kov::entry("KOV_array_convert", [&] {
    kov::MixedLock lock;
    return translated(src, dst, lock);
  });
}

}  // extern "C"
