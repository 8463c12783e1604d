// Where the element-wise operations find the values they update.
#include "sparse_values.h"

#include <kov/kov-c.h>
#include "vrenk_handles.h"

namespace kov::ew {

Values dense_values(VRENK_descriptor_p d) {
  Values v;
  int me = 0;
  VRENK_get_myrank(&me);
  // The default Values, null with a count of 0, makes callers' loops do nothing here.
  if (d->distrib == 0 && me != d->home) return v;
  int64_t n = 1;
  for (int i = 0; i < d->rank; ++i) n *= d->subgrid_sizes[i];
  v.data = d->local_data_address;
  v.n = n;
  return v;
}

// out is emptied first, so a refused format or a failed query leaves no stale pointer behind.
int sparse_values(void *handle, Values *out) {
  *out = Values{};
  int form = 0;
  KOV_get_attribute(handle, KOV_SPARSE_FORMAT, 0, &form);
  void *record = nullptr;
  KOV_i_translate_desc(handle, &record);
  auto *s = static_cast<Sparse_desc_p>(record);
  if (form == KOV_SPARSE_CSC) {
    // The whole matrix's index record, identical on every process.
    auto *ix = static_cast<Sparse_index_t *>(s->data);
    // Without an index record the result stays empty and still counts as success.
    if (ix) *out = Values{ix->values, ix->nnz};
    return 0;
  }
  if (form == KOV_SPARSE_VBR) return KOV_ERR_NOTSUPPORT;
  void *data = nullptr;
  int n = 0;
  // The address and size are both fetched before out is set, so it never holds one without the
  // other.
  if (int rc = KOV_get_attribute(handle, KOV_NZRS_SGRID_ADDR, 0, &data)) return rc;
  if (int rc = KOV_get_attribute(handle, KOV_NZRS_SGRID_SIZE, 0, &n)) return rc;
  *out = Values{data, n};
  return 0;
}

}  // namespace kov::ew
