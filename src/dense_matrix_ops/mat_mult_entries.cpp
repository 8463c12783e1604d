// The matrix multiply family: 18 entries over one driver that checks the
// operands, brings A and B onto C's process grid and runs the typed kernel
// of C's element type on every instance through the array slicer.
//
// The forms differ only in what C holds before the kernels add the
// product: its own values, zeros (_noadd) or a copy of D (_addto). That
// copy and the zeros are made right after the operands are locked and D
// is found to fit C, before the other checks, so a call refused by them has
// already set C. An A or B that is C itself is read from a copy.
#include <optional>

#include "product_entry.h"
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

// The _addto operand D, checked before it is copied into C: a null handle
// (31, position 4) or a D that does not fit C in rank (52), extents (53)
// or element type (51), positions 1 and 4. A refused D leaves C as it was.
int check_d(VRENK_descriptor_p c, VRENK_descriptor_p d, int pos[2], int *npos) {
  pos[0] = 1;
  pos[1] = 4;
  *npos = 2;
  if (!d) {
    pos[0] = 4;
    *npos = 1;
    return KOV_ERR_ARG_NULL;
  }
  if (d->rank != c->rank) return KOV_ERR_MATCH_RANK;
  for (int k = 0; k < c->rank; ++k)
    if (d->extents[k] != c->extents[k]) return KOV_ERR_MATCH_EXTENTS;
  if (!VRENK_i_verify_matching_arrays(c, d)) return KOV_ERR_MATCH_DTYPE;
  *npos = 0;
  return 0;
}

bool same_storage(VRENK_descriptor_p x, VRENK_descriptor_p y) {
  return x == y || (x->local_data_address && x->local_data_address == y->local_data_address);
}

// An operand that is C itself is read from a copy made before C is set to
// zeros or to D, and before the kernels write C: the product is that of
// the values C had on entry.
class EntryCopy {
 public:
  EntryCopy(VRENK_descriptor_p c, VRENK_descriptor_p x) : x_(x) {
    if (!same_storage(c, x)) return;
    KOV_array_t h = nullptr;
    if (KOV_i_declare_detailed(&h, nullptr, x->rank, x->extents, x->type, x->block_sizes, x->block_start,
                               x->axis_is_local, x->procgrid_descriptor, KOV_USE_MALLOC) != 0 ||
        !h)
      KOV_i_error_malloc();
    copy_ = static_cast<VRENK_descriptor_p>(h);
    VRENK_i_copy_array(x, copy_);
  }
  ~EntryCopy() {
    if (copy_) VRENK_free(reinterpret_cast<KOV_array_t *>(&copy_));
  }
  EntryCopy(const EntryCopy &) = delete;
  EntryCopy &operator=(const EntryCopy &) = delete;
  VRENK_descriptor_p get() const { return copy_ ? copy_ : x_; }

 private:
  VRENK_descriptor_p x_, copy_ = nullptr;
};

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
    rc = VRENK_i_matmult(c->type, cs.get(), as.get(), bs.get(), t1, t2, swap, f.h1, f.h2);
    cs.store();
  }
  return rc;
}

// Translated and locked before the scope opens; D checked, an operand that
// is C copied, and C set to D or to zeros between the two; unlocked before
// the report, inside the scope. with_d marks the _addto forms, whose D may
// be a null handle.
int gen_matrix_mult(void *hc, void *ha, void *hb, void *hd, bool with_d, int row, int col, int t1, int t2, int h1,
                    int h2, int noadd) {
  const Flags f{t1, t2, h1, h2};
  int pos[2] = {0, 0}, npos = 0, checked = 0;
  std::optional<EntryCopy> a_in, b_in;
  return kov::dense::product_entry(
      "KOV_mat_mult", VRENK_PGRID_LOCK_ALL, hc, ha, hb, hd, noadd != 0,
      [&](kov::Call &call, VRENK_descriptor_p c, VRENK_descriptor_p a, VRENK_descriptor_p b,
          VRENK_descriptor_p d) -> int {
        if (with_d)
          if (int rc = check_d(c, d, pos, &npos)) return kov::dense::refused(call, rc, npos, pos);
        checked = check(c, a, b, with_d, row, col, f, pos, &npos);
        // A or B that is C is copied before C changes.
        if (checked == 0) {
          a_in.emplace(c, a);
          b_in.emplace(c, b);
        }
        return 0;
      },
      [&](kov::Call &call, VRENK_descriptor_p c, VRENK_descriptor_p a, VRENK_descriptor_p b,
          VRENK_descriptor_p) -> int {
        if (checked) return kov::dense::refused(call, checked, npos, pos);
        VRENK_i_safety_check(c, 1);
        VRENK_i_safety_check(a, 2);
        VRENK_i_safety_check(b, 3);
        const int rc = multiply(c, a_in->get(), b_in->get(), row, col, f);
        a_in.reset();
        b_in.reset();
        return rc;
      });
}

}  // namespace

extern "C" {

int VRENK_i_gen_matrix_mult(void *hc, void *ha, void *hb, void *hd, int row, int col, int t1,
                            int t2, int h1, int h2, int noadd) {
  return gen_matrix_mult(hc, ha, hb, hd, hd != nullptr, row, col, t1, t2, h1, h2, noadd);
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
    return gen_matrix_mult(c, a, b, d, true, row, col, t1, t2, h1, h2, 0);                     \
  }
VRENK_MAT_MULT_FORMS(VRENK_MAT_MULT_ENTRIES)
#undef VRENK_MAT_MULT_ENTRIES

}  // extern "C"
