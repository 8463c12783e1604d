// ARPACK's trace block, written through its C accessor: output on unit 6
// (standard output), three digits in the trace's compact form, and trace
// level 1 for one family's iteration step, every other level 0.
#include "arpack_family.hpp"
#include "vrenk_eigen_iter.h"

namespace {

constexpr int kLogUnit = 6, kDigits = -3;

enum Step { symmetric, nonsymmetric, complex };

void set(Step s) {
  debug_c(kLogUnit, kDigits, 0, s == symmetric, 0, 0, 0, 0, 0, 0, s == nonsymmetric, 0, 0, 0, 0, 0, 0, s == complex,
          0, 0, 0, 0, 0, 0);
}

}  // namespace

extern "C" {
void set_msaupd_(void) { set(symmetric); }
void set_mnaupd_(void) { set(nonsymmetric); }
void set_mcaupd_(void) { set(complex); }
}

namespace kov::eigen_iter {
template <>
void set_trace<Family::sym>() { set_msaupd_(); }
template <>
void set_trace<Family::gen>() { set_mnaupd_(); }
template <>
void set_trace<Family::cplx>() { set_mcaupd_(); }
}  // namespace kov::eigen_iter
