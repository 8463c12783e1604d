// Dense operands whole on process 0 and back: a copy of the caller's array
// into one that process 0 holds whole, through a double working form of
// the caller's layout when the element types differ (the array copy keeps
// the element type).
#include "lp_operands.h"

#include <algorithm>

#include <kov/kov-c.h>

#include "lp_world.h"
#include "vrenk_desc.h"
#include "vrenk_movers.h"
#include "vrenk_solver_helpers.h"

namespace kov::lp {

namespace {

// An array that process 0 holds whole, freed with this record.
struct Whole {
  KOV_array_t a = nullptr;
  int rc = 0;
  Whole(int extent, int type) {
    int local = 1;
    rc = VRENK_declare(&a, 1, &extent, type, &local);
  }
  ~Whole() {
    if (a) VRENK_free(&a);
  }
  VRENK_descriptor_p desc() const { return static_cast<VRENK_descriptor_p>(a); }
  template <class T>
  T *data() const {
    return static_cast<T *>(desc()->local_data_address);
  }
  Whole(const Whole &) = delete;
  Whole &operator=(const Whole &) = delete;
};

template <class T>
int take(VRENK_descriptor_p from, int type, std::vector<T> *out) {
  Whole whole(from->extents[0], type);
  if (whole.rc) return whole.rc;
  if (int rc = VRENK_i_copy_array(from, whole.desc())) return rc;
  out->clear();
  if (rank() == 0) out->assign(whole.data<T>(), whole.data<T>() + from->extents[0]);
  return 0;
}

}  // namespace

Doubles::Doubles(VRENK_descriptor_p a) : d(a) {
  if (a->type == KOV_TYPE_REAL8) return;
  rc = convert_qp_array(a, &made, KOV_TYPE_REAL8);
  d = static_cast<VRENK_descriptor_p>(made);
}

Doubles::~Doubles() {
  if (made) VRENK_free(&made);
}

int read_whole(VRENK_descriptor_p a, std::vector<double> *out) {
  Doubles work(a);
  if (work.rc) return work.rc;
  return take(work.d, KOV_TYPE_REAL8, out);
}

int read_whole(VRENK_descriptor_p a, std::vector<int> *out) { return take(a, KOV_TYPE_INT4, out); }

int write_whole(const std::vector<double> &from, VRENK_descriptor_p a) {
  Whole whole(a->extents[0], KOV_TYPE_REAL8);
  if (whole.rc) return whole.rc;
  if (rank() == 0) std::copy(from.begin(), from.end(), whole.data<double>());
  Doubles work(a);
  if (work.rc) return work.rc;
  if (int rc = VRENK_i_copy_array(whole.desc(), work.d)) return rc;
  if (!work.made) return 0;
  void *back = a;
  return convert_qp_array(work.d, &back, 0);
}

}  // namespace kov::lp
