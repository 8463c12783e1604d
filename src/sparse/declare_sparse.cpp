// Declaring a sparse matrix from three distributed dense 1-D arrays, and
// from whole records held alike on every process.
//
// Every index is checked before the matrix is built, at every safety
// level, since every later operation indexes with them: pointers start at
// 0, never decrease and end at the entry count; row and column indices lie
// inside the matrix. The compressed forms check their whole copies, which
// every process holds alike, so all reach one verdict without messages;
// the coordinate form checks the entries each process keeps and sums the
// flags over the grid once. The scan for a column repeated within a row
// costs a sort of every unsorted row and runs at safety level 9 only.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "sparse_memory.h"
#include "sparse_records.h"
#include "temporary_array.h"
#include "vrenk_desc.h"
#include "vrenk_entry.hpp"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_movers.h"
#include "vrenk_query.h"
#include "vrenk_safety.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_kernels.h"

namespace kov::sparse {
namespace {

// Argument positions of the public declaration.
enum Position { kStype = 2, kM = 3, kN = 4, kIndex1 = 5, kIndex2 = 6, kValues = 7 };

// A refused declaration: the code and the argument positions it names.
struct Verdict {
  int code = 0;
  int count = 0;
  int positions[3] = {};
  Verdict() = default;
  Verdict(int c, std::initializer_list<int> at) : code(c) {
    for (int p : at) positions[count++] = p;
  }
};

// A whole copy of an index array, left unwritten until it is filled.
class Ints {
 public:
  explicit Ints(int64_t n) : n_(static_cast<std::size_t>(n)), p_(new int32_t[n > 0 ? n : 1]) {}
  int32_t *data() const { return p_.get(); }
  std::size_t size() const { return n_; }
  int32_t *begin() const { return p_.get(); }
  int32_t *end() const { return p_.get() + n_; }
  int32_t operator[](std::size_t i) const { return p_[i]; }

 private:
  std::size_t n_;
  std::unique_ptr<int32_t[]> p_;
};

// The whole copy of an index array, made 0-based.
Ints whole_indices(VRENK_descriptor_p x, int base) {
  Ints v(x->extents[0]);
  replicate(x, v.data());
  if (base == 0)
    for (int32_t &i : v) --i;
  return v;
}

bool pointers_ok(const Ints &ptr, int nnz) {
  if (ptr.size() == 0 || ptr[0] != 0 || ptr[ptr.size() - 1] != nnz) return false;
  bool ok = true;
  for (std::size_t i = 1; i < ptr.size(); ++i) ok &= ptr[i] >= ptr[i - 1];
  return ok;
}

bool inside(const int32_t *v, int64_t count, int limit) {
  bool ok = true;
  for (int64_t k = 0; k < count; ++k) ok &= v[k] >= 0 && v[k] < limit;
  return ok;
}

// Whether some row repeats a column; rows already strictly increasing
// repeat none.
bool repeats_a_column(const Ints &ptr, const Ints &cols) {
  std::vector<int32_t> row;
  for (std::size_t i = 0; i + 1 < ptr.size(); ++i) {
    if (check_sorted_csr(ptr[i], ptr[i + 1], cols.data())) continue;
    row.assign(cols.begin() + ptr[i], cols.begin() + ptr[i + 1]);
    std::sort(row.begin(), row.end());
    if (std::adjacent_find(row.begin(), row.end()) != row.end()) return true;
  }
  return false;
}

// The compressed forms' index checks on the whole copies; extent is the
// row count of a compressed-row matrix (the column count of a
// compressed-column one), limit the bound of the other indices.
Verdict check_compressed(const Ints &ptr, const Ints &idx,
                         int limit, bool csr) {
  if (!pointers_ok(ptr, static_cast<int>(idx.size()))) return {KOV_ERR_ARG_ARRAY, {kIndex1}};
  if (!inside(idx.data(), static_cast<int64_t>(idx.size()), limit))
    return {KOV_ERR_ARG_ARRAY, {kIndex2}};
  if (csr && KOV_get_safety() == 9 && repeats_a_column(ptr, idx))
    return {KOV_ERR_ARG_ARRAY, {kIndex2}};
  return {};
}

// The compressed-row build from the whole copies (0-based).
int build_csr(KOV_array_t *A, int m, int n, VRENK_descriptor_p values, Ints &ptr,
              Ints &cols) {
  const int nnz = values->extents[0];
  Scratch<unsigned char> vals = scratch_bytes(nnz, values->size);
  replicate(values, vals.get());
  sparse_index_record whole{m, n, nnz, ptr.data(), cols.data(), vals.get()};
  return KOV_i_declare_rep_csr(A, values->type, &whole, values->procgrid_descriptor);
}

// The compressed-column build: the whole copies become the matrix's data.
int build_csc(KOV_array_t *A, int m, int n, VRENK_descriptor_p values, Ints &ptr,
              Ints &rows) {
  const int nnz = values->extents[0];
  Sparse_index_t *whole = new_index_record(m, n, nnz, static_cast<int64_t>(n) + 1, values->size);
  std::copy(ptr.begin(), ptr.end(), whole->index1);
  std::copy(rows.begin(), rows.end(), whole->index2);
  replicate(values, whole->values);
  return KOV_i_declare_rep_csc(A, values->type, whole, values->procgrid_descriptor);
}

// The coordinate build; with check, the entries this process keeps are
// range-checked and the flags summed over the grid before anything is
// made.
Verdict build_coo(KOV_array_t *A, int m, int n, VRENK_descriptor_p values,
                  VRENK_descriptor_p rows, VRENK_descriptor_p cols, int base, bool check) {
  Temporary spread, arows, acols;
  const VRENK_procgrid_desc_p grid = values->procgrid_descriptor;
  if (place_in(grid).P > 1 && VRENK_i_e_islocal(values)) {
    int extent = values->extents[0], local = 0;
    VRENK_declare(&spread.handle, 1, &extent, values->type, &local);
    spread.owned = true;
    VRENK_i_copy_array(values, spread.desc());
    values = spread.desc();
  }
  arows.owned = !KOV_i_make_array1d_aligned(values, rows, &arows.handle);
  acols.owned = !KOV_i_make_array1d_aligned(values, cols, &acols.handle);
  if (check) {
    const int shift = base == 0 ? 1 : 0;
    const int local = values->distrib == 0 && VRENK_myrank != values->home ? 0 : values->subgrid_sizes[0];
    auto out_of = [&](VRENK_descriptor_p d, int limit) {
      const auto *v = static_cast<const int32_t *>(d->local_data_address);
      int bad = 0;
      for (int k = 0; k < local; ++k) bad |= v[k] - shift < 0 || v[k] - shift >= limit;
      return bad;
    };
    int flags[2] = {out_of(arows.desc(), m), out_of(acols.desc(), n)};
    const MPI_Comm comm = VRENK_desc_pgrid_all_comm(values);
    if (comm != MPI_COMM_NULL) MPI_Allreduce(MPI_IN_PLACE, flags, 2, MPI_INT, MPI_SUM, comm);
    if (flags[0]) return {KOV_ERR_ARG_ARRAY, {kIndex1}};
    if (flags[1]) return {KOV_ERR_ARG_ARRAY, {kIndex2}};
  }
  Sparse_desc_p s = new_matrix(KOV_SPARSE_COO, values->type, m, n, values->extents[0],
                               values->block_sizes[0], values->procgrid_descriptor);
  s->data = KOV_i_create_spdescCOO(base, arows.desc(), acols.desc(), values, s->pg);
  *A = s;
  return {};
}

// The argument checks that need no index: form, extents, the three arrays'
// descriptors, ranks, types and extents.
Verdict check_args(int stype, int m, int n, VRENK_descriptor_p index1, VRENK_descriptor_p index2,
                   VRENK_descriptor_p values) {
  if (stype != KOV_SPARSE_COO && stype != KOV_SPARSE_CSR && stype != KOV_SPARSE_CSC)
    return {KOV_ERR_SPARSE_FORMAT, {kStype}};
  if (m < 1) return {KOV_ERR_ARG_EXTENTS, {kM}};
  if (n < 1) return {KOV_ERR_ARG_EXTENTS, {kN}};
  const VRENK_descriptor_p arrays[3] = {values, index2, index1};
  const int at[3] = {kValues, kIndex2, kIndex1};
  for (int i = 0; i < 3; ++i)
    if (int rc = validate_vrenk_array(arrays[i])) return {rc, {at[i]}};
  for (int i = 0; i < 3; ++i)
    if (arrays[i]->rank != 1) return {KOV_ERR_MATCH_RANK, {at[i]}};
  for (int i = 1; i < 3; ++i)
    if (arrays[i]->type != KOV_TYPE_INT4) return {KOV_ERR_MATCH_DTYPE, {at[i]}};
  const int nnz = values->extents[0];
  if (stype == KOV_SPARSE_COO) {
    if (index1->extents[0] != nnz || index2->extents[0] != nnz)
      return {KOV_ERR_MATCH_EXTENTS, {kIndex1, kIndex2, kValues}};
    return {};
  }
  if (index2->extents[0] != nnz) return {KOV_ERR_MATCH_EXTENTS, {kIndex2, kValues}};
  const int pointers = (stype == KOV_SPARSE_CSR ? m : n) + 1;
  if (index1->extents[0] != pointers) return {KOV_ERR_MATCH_EXTENTS, {kIndex1}};
  return {};
}

// Checks and builds; *A is written only when the matrix is made.
Verdict declare(KOV_array_t *A, int stype, int m, int n, VRENK_descriptor_p values,
                VRENK_descriptor_p index1, VRENK_descriptor_p index2, int base) {
  Verdict v = check_args(stype, m, n, index1, index2, values);
  if (v.code) return v;
  if (stype == KOV_SPARSE_COO) return build_coo(A, m, n, values, index1, index2, base, true);
  Ints ptr = whole_indices(index1, base);
  Ints idx = whole_indices(index2, base);
  const bool csr = stype == KOV_SPARSE_CSR;
  v = check_compressed(ptr, idx, csr ? n : m, csr);
  if (v.code) return v;
  if (csr) return Verdict(build_csr(A, m, n, values, ptr, idx), {});
  return Verdict(build_csc(A, m, n, values, ptr, idx), {});
}

}  // namespace
}  // namespace kov::sparse

using namespace kov::sparse;

extern "C" {

int KOV_i_declare_coo(KOV_array_t *A, int m, int n, VRENK_descriptor_p values,
                      VRENK_descriptor_p rows, VRENK_descriptor_p cols, int base) {
  return build_coo(A, m, n, values, rows, cols, base, false).code;
}

int KOV_i_declare_csr(KOV_array_t *A, int m, int n, VRENK_descriptor_p values,
                      VRENK_descriptor_p row_pointers, VRENK_descriptor_p cols, int base) {
  Ints ptr = whole_indices(row_pointers, base);
  Ints idx = whole_indices(cols, base);
  return build_csr(A, m, n, values, ptr, idx);
}

int KOV_i_declare_csc(KOV_array_t *A, int m, int n, VRENK_descriptor_p values,
                      VRENK_descriptor_p col_pointers, VRENK_descriptor_p rows, int base) {
  Ints ptr = whole_indices(col_pointers, base);
  Ints idx = whole_indices(rows, base);
  return build_csc(A, m, n, values, ptr, idx);
}

int KOV_i_declare_sparse(KOV_array_t *A, int stype, int m, int n, KOV_array_t values,
                         KOV_array_t index1, KOV_array_t index2, int base) {
  return declare(A, stype, m, n, VRENK_i_translate_to_vrenk_desc(values),
                 VRENK_i_translate_to_vrenk_desc(index1), VRENK_i_translate_to_vrenk_desc(index2),
                 base)
      .code;
}

int VRENK_declare_sparse_based(KOV_array_t *A, int stype, int m, int n, KOV_array_t index1,
                               KOV_array_t index2, KOV_array_t values, int base) {
  return kov::entry("KOV_declare_sparse", [&](kov::Call &call) -> int {
    VRENK_descriptor_p i1 = VRENK_i_translate_to_vrenk_desc(index1);
    VRENK_descriptor_p i2 = VRENK_i_translate_to_vrenk_desc(index2);
    VRENK_descriptor_p v = VRENK_i_translate_to_vrenk_desc(values);
    call.lock(VRENK_PGRID_LOCK_NONE, v, i1, i2);
    const Verdict verdict = declare(A, stype, m, n, v, i1, i2, base);
    for (int k = 0; k < verdict.count; ++k) call.arg(verdict.code, verdict.positions[k]);
    return verdict.code;
  });
}

KOV_API int KOV_declare_sparse(KOV_array_t *A, int stype, int m, int n, KOV_array_t index1,
                               KOV_array_t index2, KOV_array_t values) {
  return VRENK_declare_sparse_based(A, stype, m, n, index1, index2, values, 1);
}

// No scope, no lock, no report: a release involves no other process.
KOV_API int KOV_free_sparse(KOV_array_t *A) {
  return kov::guarded([&] { return KOV_i_free_sparse(A); });
}

}  // extern "C"
