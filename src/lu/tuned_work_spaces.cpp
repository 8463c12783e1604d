// The tuned double path's decision and memory: whether a setup's matrix
// takes the path, the aligned packing buffer and the two work spaces that
// stay with the setup, and the lookups through which the path's multiply
// and the packed update kernels find them.
//
// The buffer and the work spaces are made at the first factorisation under
// a setup and reused by every later one under it; the setup registry frees
// them with the setup.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vrenk_blacs.h"
#include "vrenk_errors.h"
#include "vrenk_lu_getrf.h"
#include "vrenk_lu_update.h"
#include "vrenk_sysinfo.h"
#include "vrenk_types.h"

#include "vrenk_lu_setup.h"
#include "vrenk_la.hpp"


namespace kov::lu {

bool tuned_path_taken(int type, const void *data, int global_rows, int mb, bool *aligned_double) {
  *aligned_double = false;
  if (type != KOV_TYPE_REAL8) return false;
  if (reinterpret_cast<std::uintptr_t>(data) % 64 != 0) return false;
  *aligned_double = true;
  if (global_rows < 1024) return false;
  return mb == 24 || mb == 48;
}

long tuned_ws1_elements(int local_rows, int mb) {
  return long(local_rows > 1 ? local_rows : 1) * mb;
}

namespace {
// A bound of the local count of extent items cut in blocks of mb over np
// processes, on any process.
long local_bound(int extent, int mb, int np) {
  const long b = extent / mb;
  if (b % np != 0) return (b / np + 1) * mb;
  return (b / np) * mb + extent % mb;
}
}  // namespace

long tuned_ws2_elements(int m_a, int n_a, int mb, int nprow, int npcol) {
  return (local_bound(m_a, mb, nprow) + local_bound(n_a, mb, npcol)) * mb;
}

}  // namespace kov::lu

namespace {

void *aligned_block(size_t bytes) {
  void *p = nullptr;
  if (posix_memalign(&p, 64, bytes ? bytes : 64) != 0 || !p) KOV_i_error_memalign();
  return p;
}

// The packed update kernels' view of a setup's buffer.
void buffer_lookup(int setup_id, double **data, int64_t *bytes) {
  *data = nullptr;
  *bytes = 0;
  kov::lu::Lease s = kov::lu::find(setup_id);
  if (!s || !s->align_buffer_allocated || !s->align_buffer) return;
  *data = static_cast<double *>(s->align_buffer->data);
  *bytes = s->align_buffer->bytes;
}

// The lookup is in place before any factorisation can run.
const bool lookup_installed = (kov::lu::set_align_buffer_lookup(buffer_lookup), true);

}  // namespace

extern "C" {

int allocate_large_buffer(struct lu_setup_s *setup, int global_rows, int *bytes) {
  bool aligned_double = false;
  const int mb = setup->block_sizes ? setup->block_sizes[0] : 0;
  const bool taken =
      kov::lu::tuned_path_taken(setup->type, setup->data_address, global_rows, mb, &aligned_double);
  if (!aligned_double) return 0;
  setup->mem_kind = 2;
  int cache = 0;
  KOV_i_get_ecache_size(&cache);
  if (!taken) return 0;
  *bytes = cache;
  return 1;
}

void KOV_i_lu_allocate_work_space(struct VRENK_descriptor_s *desc, struct lu_setup_s *setup,
                                  int bytes) {
  (void)lookup_installed;
  kov::lu::set_align_buffer_lookup(buffer_lookup);
  if (!setup->align_buffer_allocated) {
    auto *b = static_cast<lu_align_buffer_p>(std::malloc(sizeof(lu_align_buffer_t)));
    if (!b) KOV_i_error_malloc();
    b->data = aligned_block(size_t(bytes > 0 ? bytes : 0));
    b->bytes = bytes;
    b->elements = bytes / (desc->size > 0 ? desc->size : 8);
    setup->align_buffer = b;
    setup->align_buffer_allocated = 1;
  }
  if (!setup->work_spaces_allocated) {
    VRENK_PBLAS_descriptor_p d = desc->pblas_descriptor;
    int ctxt = d->ctxt_a, nprow = 1, npcol = 1, myrow = 0, mycol = 0;
    blacs_gridinfo_(&ctxt, &nprow, &npcol, &myrow, &mycol);
    int m_a = d->m_a, mb = d->mb_a, rsrc = d->rsrc_a;
    const int local_rows = myrow < 0 ? 0 : numroc_(&m_a, &mb, &myrow, &rsrc, &nprow);
    const long counts[2] = {kov::lu::tuned_ws1_elements(local_rows, mb),
                            kov::lu::tuned_ws2_elements(d->m_a, d->n_a, mb, nprow < 1 ? 1 : nprow,
                                                        npcol < 1 ? 1 : npcol)};
    auto *t = static_cast<lu_work_space_p>(std::calloc(2, sizeof(lu_work_space_t)));
    if (!t) KOV_i_error_malloc();
    const size_t elem = size_t(desc->size > 0 ? desc->size : 8);
    for (int i = 0; i < 2; ++i) {
      const size_t nbytes = size_t(counts[i]) * elem;
      void *p;
      if (setup->mem_kind == 2) {
        p = aligned_block(nbytes);
      } else {
        p = std::malloc(nbytes ? nbytes : elem);
        if (!p) KOV_i_error_malloc();
      }
      std::memset(p, 0, nbytes);
      t[i].elements = int32_t(counts[i]);
      t[i].data = p;
    }
    setup->work_spaces = t;
    setup->work_spaces_allocated = 1;
  }
}

void kov_i_lu_get_work_spaces_(double **ws1, double **ws2, int *setup_id) {
  *ws1 = nullptr;
  *ws2 = nullptr;
  kov::lu::Lease s = kov::lu::find(*setup_id);
  if (!s || !s->work_spaces_allocated || !s->work_spaces) return;
  *ws1 = static_cast<double *>(s->work_spaces[0].data);
  *ws2 = static_cast<double *>(s->work_spaces[1].data);
}

void get_align_mem_ptr(int setup_id, double **address) {
  int64_t bytes = 0;
  buffer_lookup(setup_id, address, &bytes);
}

}  // extern "C"
