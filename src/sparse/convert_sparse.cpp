// The storage conversion's entry: the road of the public routine, the
// argument checks in their order, and the choice of route.
//
// Every check reads only the arguments and the matrix's descriptor, which
// every process holds alike, so all processes reach one verdict without a
// message.
#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

#include "sparse_memory.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_convert.h"

namespace {

// Argument positions of the public conversion.
enum Position { kA = 1, kStype = 3, kMb = 4, kNb = 5, kRpntr = 6, kCpntr = 7 };

int refuse(int code, int at, int *position) {
  if (position) *position = at;
  return code;
}

// The checks of a given or requested partition from the C entry (base 1).
int check_c_partition(const Sparse_desc_p A, int mb, int nb, const int *rpntr, const int *cpntr,
                      int *position) {
  if (mb == 0) {
    if (nb != 0 || rpntr || cpntr) return refuse(KOV_ERR_ARG_RANGE_INV, kMb, position);
    return 0;
  }
  if (mb < 1 || mb > A->m) return refuse(KOV_ERR_ARG_RANGE_INV, kMb, position);
  if (nb < 1 || nb > A->n) return refuse(KOV_ERR_ARG_RANGE_INV, kNb, position);
  if (!rpntr) {
    if (cpntr && cpntr[0] != 0) return refuse(KOV_ERR_ARG_RANGE_INV, kCpntr, position);
    return refuse(KOV_ERR_ARG_NULL, kRpntr, position);
  }
  if (rpntr[0] != 0) return refuse(KOV_ERR_ARG_RANGE_INV, kRpntr, position);
  if (!cpntr) return refuse(KOV_ERR_ARG_NULL, kCpntr, position);
  if (cpntr[0] != 0) return refuse(KOV_ERR_ARG_RANGE_INV, kCpntr, position);
  return 0;
}

// The same from the twin (base 0): 1-based partitions, and -1, -1 with
// both first entries -1 as the request for a found one.
int check_twin_partition(const Sparse_desc_p A, int *mb, int *nb, const int *rpntr,
                         const int *cpntr, int *position) {
  if (*mb == -1 && *nb == -1 && rpntr && cpntr && rpntr[0] == -1 && cpntr[0] == -1) {
    *mb = *nb = 0;
    return 0;
  }
  if (*mb < 1 || *mb > A->m) return refuse(KOV_ERR_ARG_RANGE_INV, kMb, position);
  if (*nb < 1 || *nb > A->n) return refuse(KOV_ERR_ARG_RANGE_INV, kNb, position);
  if (!rpntr) return refuse(KOV_ERR_ARG_NULL, kRpntr, position);
  if (rpntr[0] != 1) return refuse(KOV_ERR_ARG_RANGE_INV, kRpntr, position);
  if (!cpntr) return refuse(KOV_ERR_ARG_NULL, kCpntr, position);
  if (cpntr[0] != 1) return refuse(KOV_ERR_ARG_RANGE_INV, kCpntr, position);
  return 0;
}

// Whether the source's form converts into stype (other than VBR).
bool known_pair(int from, int to) {
  switch (to) {
    case KOV_SPARSE_COO:
    case KOV_SPARSE_CSR:
    case KOV_SPARSE_CSC:
      return from != to && from >= KOV_SPARSE_COO && from <= KOV_SPARSE_CSC;
    default: return false;
  }
}

// The route of a checked pair with a 0-based partition.
int route(Sparse_desc_p A, KOV_array_t *B, int stype, int mb, int nb, const int32_t *rpntr,
          const int32_t *cpntr) {
  switch (A->stype * 8 + stype) {
    case KOV_SPARSE_COO * 8 + KOV_SPARSE_CSR: return KOV_i_spcvt_coo2csr(A, B);
    case KOV_SPARSE_COO * 8 + KOV_SPARSE_CSC: return KOV_i_spcvt_coo2csc(A, B);
    case KOV_SPARSE_COO * 8 + KOV_SPARSE_VBR: return KOV_i_spcvt_coo2vbr(A, B, mb, nb, rpntr, cpntr);
    case KOV_SPARSE_CSR * 8 + KOV_SPARSE_COO: return KOV_i_spcvt_csr2coo(A, B);
    case KOV_SPARSE_CSR * 8 + KOV_SPARSE_CSC: return KOV_i_spcvt_csr2csc(A, B);
    case KOV_SPARSE_CSR * 8 + KOV_SPARSE_VBR: return KOV_i_spcvt_csr2vbr(A, B, mb, nb, rpntr, cpntr);
    case KOV_SPARSE_CSC * 8 + KOV_SPARSE_COO: return KOV_i_spcvt_csc2coo(A, B);
    case KOV_SPARSE_CSC * 8 + KOV_SPARSE_CSR: return KOV_i_spcvt_csc2csr(A, B);
    case KOV_SPARSE_CSC * 8 + KOV_SPARSE_VBR: return KOV_i_spcvt_csc2vbr(A, B, mb, nb, rpntr, cpntr);
    case KOV_SPARSE_VBR * 8 + KOV_SPARSE_COO: return KOV_i_spcvt_vbr2coo(A, B);
    case KOV_SPARSE_VBR * 8 + KOV_SPARSE_CSR: return KOV_i_spcvt_vbr2csr(A, B);
    case KOV_SPARSE_VBR * 8 + KOV_SPARSE_CSC: return KOV_i_spcvt_vbr2csc(A, B);
    default: return KOV_ERR_SPARSE_FORMAT;
  }
}

}  // namespace

extern "C" {

int VRENK_convert_sparse_based(KOV_array_t A, KOV_array_t *B, int stype, int mb, int nb,
                               const int *rpntr, const int *cpntr, int base) {
  return kov::entry("KOV_convert_sparse", [&](kov::Call &call) -> int {
    void *record = nullptr;
    if (KOV_i_translate_desc(A, &record) != KOV_DESC_KIND_SPARSE) KOV_i_error_desc_not_sparse();
    call.lock_mixed(VRENK_PGRID_LOCK_NONE, record);
    int position = 0;
    const int rc = KOV_i_convert_sparse(static_cast<Sparse_desc_p>(record), B, stype, mb, nb,
                                        rpntr, cpntr, base, &position);
    return position ? call.arg(rc, position) : rc;
  });
}

int KOV_i_convert_sparse_check_args(Sparse_desc_p A, int stype, int *mb, int *nb,
                                    const int *rpntr, const int *cpntr, int base, int *position) {
  if (position) *position = 0;
  if (int rc = validate_sparse_array(A)) return refuse(rc, kA, position);
  if (stype == KOV_SPARSE_VBR) {
    const int rc = base == 1 ? check_c_partition(A, *mb, *nb, rpntr, cpntr, position)
                             : check_twin_partition(A, mb, nb, rpntr, cpntr, position);
    if (rc) return rc;
    if (A->stype == KOV_SPARSE_VBR) return refuse(KOV_ERR_SPARSE_FORMAT, kStype, position);
    return 0;
  }
  if (!known_pair(A->stype, stype)) return refuse(KOV_ERR_SPARSE_FORMAT, kStype, position);
  return 0;
}

int KOV_i_convert_sparse(Sparse_desc_p A, KOV_array_t *B, int stype, int mb, int nb,
                         const int *rpntr, const int *cpntr, int base, int *position) {
  if (int rc = KOV_i_convert_sparse_check_args(A, stype, &mb, &nb, rpntr, cpntr, base, position))
    return rc;
  // The twin's partition is copied and made 0-based; the caller's arrays
  // stay as they were.
  kov::sparse::Scratch<int32_t> rows, cols;
  if (stype == KOV_SPARSE_VBR && base == 0 && mb != 0) {
    rows.reset(kov::sparse::copy_ints(rpntr, static_cast<int64_t>(mb) + 1));
    cols.reset(kov::sparse::copy_ints(cpntr, static_cast<int64_t>(nb) + 1));
    for (int i = 0; i <= mb; ++i) --rows.get()[i];
    for (int j = 0; j <= nb; ++j) --cols.get()[j];
    rpntr = rows.get();
    cpntr = cols.get();
  }
  const int rc = route(A, B, stype, mb, nb, rpntr, cpntr);
  // An element type with no conversion names the matrix.
  if (rc == KOV_ERR_ARG_DTYPE && position) *position = kA;
  return rc;
}

KOV_API int KOV_convert_sparse(KOV_array_t A, KOV_array_t *B, int stype, int mb, int nb,
                               int *rpntr, int *cpntr) {
  return VRENK_convert_sparse_based(A, B, stype, mb, nb, rpntr, cpntr, 1);
}

}  // extern "C"
