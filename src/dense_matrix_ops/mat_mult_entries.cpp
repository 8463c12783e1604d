// The matrix multiply family: 18 entries over one driver that checks the
// operands, brings A and B onto C's process grid and runs the typed kernel
// of C's element type on every instance through the array slicer.
//
// The forms differ only in what C holds before the kernels add the
// product: its own values, zeros (_noadd) or a copy of D (_addto). That
// copy and the zeros are made right after the operands are locked, before
// any check, so a call refused by a check has already set C.
#include <optional>

#include "vrenk_dense_util.hpp"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_locks.h"
#include "vrenk_mat_mult.h"
#include "vrenk_movers.h"
#include "vrenk_proc_grid.h"
#include "vrenk_query.h"
#include "vrenk_relayout.h"
#include "vrenk_safety.h"
#include "vrenk_slicer_loop.hpp"

namespace {

struct Flags {
  int t1, t2, h1, h2;
};

// The operand checks in their order; the code, with the two argument
// positions it names in pos (none for 251).
int check(VRENK_descriptor_p c, VRENK_descriptor_p a, VRENK_descriptor_p b, bool with_d, int row,
          int col, Flags f, int pos[2], int *npos) {
  auto two = [&](int code, int p, int q) {
    pos[0] = p;
    pos[1] = q;
    *npos = 2;
    return code;
  };
  const int rank = c->rank;
  if (row == col || row < 0 || col < 0 || row >= rank || col >= rank)
    return with_d ? two(KOV_ERR_ARG_AXISNUM, 5, 6) : two(KOV_ERR_ARG_AXISNUM, 4, 5);
  if (a->rank != rank) return two(KOV_ERR_MATCH_RANK, 1, 2);
  if (b->rank != rank) return two(KOV_ERR_MATCH_RANK, 1, 3);
  const int m = c->extents[row], n = c->extents[col];
  const int a_rows = a->extents[f.t1 ? col : row], a_inner = a->extents[f.t1 ? row : col];
  const int b_inner = b->extents[f.t2 ? col : row], b_cols = b->extents[f.t2 ? row : col];
  if (b_cols != n) return two(KOV_ERR_MATCH_EXTENTS, 1, 3);
  if (a_rows != m) return two(KOV_ERR_MATCH_EXTENTS, 1, 2);
  if (a_inner != b_inner) return two(KOV_ERR_MATCH_EXTENTS, 2, 3);
  // Each instance of C takes the instance of A and B at the same indices.
  for (int ax = 0; ax < rank; ++ax) {
    if (ax == row || ax == col) continue;
    if (a->extents[ax] != c->extents[ax]) return two(KOV_ERR_MATCH_EXTENTS, 1, 2);
    if (b->extents[ax] != c->extents[ax]) return two(KOV_ERR_MATCH_EXTENTS, 1, 3);
  }
  if (!VRENK_i_verify_matching_arrays(c, a)) return two(KOV_ERR_MATCH_DTYPE, 1, 2);
  if (!VRENK_i_verify_matching_arrays(c, b)) return two(KOV_ERR_MATCH_DTYPE, 1, 3);
  if (f.h1 || f.h2) {
    int type = 0, ierr = 0;
    VRENK_get_type(c, &type, &ierr);
    if (type != KOV_TYPE_CMPX8 && type != KOV_TYPE_CMPX16) return KOV_ERR_CONJG_INVAL;
  }
  return 0;
}

int kernel(int type, VRENK_descriptor_p c, VRENK_descriptor_p a, VRENK_descriptor_p b, int t1,
           int t2, int swap, Flags f) {
  switch (type) {
    case KOV_TYPE_REAL4:
      return VRENK_i_matmult_float(c, a, b, t1, t2, swap, f.h1, f.h2);
    case KOV_TYPE_REAL8:
      return VRENK_i_matmult_double(c, a, b, t1, t2, swap, f.h1, f.h2);
    case KOV_TYPE_CMPX8:
      return VRENK_i_matmult_complex(c, a, b, t1, t2, swap, f.h1, f.h2);
    case KOV_TYPE_CMPX16:
      return VRENK_i_matmult_double_complex(c, a, b, t1, t2, swap, f.h1, f.h2);
    default:
      return KOV_ERR_ARG_DTYPE;
  }
}

// A and B aligned on C's grid, then the kernel on every instance; the
// code of the last instance this process ran.
int multiply(VRENK_descriptor_p c, VRENK_descriptor_p a, VRENK_descriptor_p b, int row, int col,
             Flags f) {
  kov::Proxy a2(a), b2(b);
  kov::dense::onto_grid_of(c, a2);
  kov::dense::onto_grid_of(c, b2);
  // The slicer takes its axes in increasing order; with the row axis above
  // the column axis each slice holds its matrices transposed.
  const int swap = row > col ? 1 : 0;
  const int axes[2] = {swap ? col : row, swap ? row : col};
  const int t1 = swap ? 1 - f.t1 : f.t1, t2 = swap ? 1 - f.t2 : f.t2;
  kov::InstanceLoop loop(c, 2, axes);
  kov::Slice cs(c), as(a2), bs(b2);
  int rc = 0;
  while (loop.next()) {
    cs.load();
    as.load();
    bs.load();
    rc = kernel(c->type, cs.get(), as.get(), bs.get(), t1, t2, swap, f);
    cs.store();
  }
  return rc;
}

}  // namespace

extern "C" {

// Translated and locked before the scope opens; C set to D or to zeros
// between the two; unlocked before the report, inside the scope.
int VRENK_i_gen_matrix_mult(void *hc, void *ha, void *hb, void *hd, int row, int col, int t1,
                            int t2, int h1, int h2, int noadd) {
  return kov::guarded([&]() -> int {
    VRENK_descriptor_p c = VRENK_i_translate_to_vrenk_desc(hc);
    VRENK_descriptor_p a = VRENK_i_translate_to_vrenk_desc(ha);
    VRENK_descriptor_p b = VRENK_i_translate_to_vrenk_desc(hb);
    VRENK_descriptor_p d = hd ? VRENK_i_translate_to_vrenk_desc(hd) : nullptr;
    std::optional<kov::SafetyScope> scope;
    int pos[2] = {0, 0}, npos = 0, rc = 0;
    {
      kov::DescLock lock;
      if (d)
        lock.take(VRENK_PGRID_LOCK_ALL, c, a, b, d);
      else
        lock.take(VRENK_PGRID_LOCK_ALL, c, a, b);
      // A D that does not fit C leaves C as it was; its code is not looked at.
      if (d) (void)VRENK_i_copy_array(d, c);
      if (noadd) VRENK_i_zero_elements(c);
      scope.emplace("KOV_mat_mult");
      const Flags f{t1, t2, h1, h2};
      rc = check(c, a, b, d != nullptr, row, col, f, pos, &npos);
      if (rc == 0) {
        VRENK_i_safety_check(c, 1);
        VRENK_i_safety_check(a, 2);
        VRENK_i_safety_check(b, 3);
        rc = multiply(c, a, b, row, col, f);
      }
    }
    if (rc) KOV_i_perror_args(rc, npos, pos);
    return rc;
  });
}

// The entries: (suffix, t1, t2, h1, h2, noadd).
#define VRENK_MAT_MULT_FORMS(X) \
  X(, 0, 0, 0, 0)               \
  X(_t1, 1, 0, 0, 0)            \
  X(_t2, 0, 1, 0, 0)            \
  X(_t1_t2, 1, 1, 0, 0)         \
  X(_h1, 1, 0, 1, 0)            \
  X(_h2, 0, 1, 0, 1)

#define VRENK_MAT_MULT_ENTRIES(suffix, t1, t2, h1, h2)                                         \
  int KOV_mat_mult##suffix(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row, int col) {    \
    return VRENK_i_gen_matrix_mult(c, a, b, nullptr, row, col, t1, t2, h1, h2, 0);             \
  }                                                                                            \
  int KOV_mat_mult##suffix##_noadd(KOV_array_t c, KOV_array_t a, KOV_array_t b, int row,       \
                                   int col) {                                                  \
    return VRENK_i_gen_matrix_mult(c, a, b, nullptr, row, col, t1, t2, h1, h2, 1);             \
  }                                                                                            \
  int KOV_mat_mult##suffix##_addto(KOV_array_t c, KOV_array_t a, KOV_array_t b, KOV_array_t d, \
                                   int row, int col) {                                         \
    return VRENK_i_gen_matrix_mult(c, a, b, d, row, col, t1, t2, h1, h2, 0);                   \
  }
VRENK_MAT_MULT_FORMS(VRENK_MAT_MULT_ENTRIES)
#undef VRENK_MAT_MULT_ENTRIES

}  // extern "C"
