// Fortran-callable twins of printing and the array files. Array arguments
// are the addresses of the caller's handle variables; strings arrive with
// their hidden lengths and are cut at the first blank within them.
// Sections are 1-based and absent when their first lower bound is 0 or
// negative.
#include <cstddef>

#include <kov/kov-c.h>
#include "vrenk_io_entries.h"
#include "vrenk_io_strings.h"

namespace {

constexpr size_t kName = 1024, kFormat = 128, kAxes = 31;

// The file name and format cut at their first words. A name too long for
// its buffer is passed as the empty name, which no open accepts, so the
// entry answers 503 where a failed open would; a format word too long for
// its buffer is passed as missing, which the check answers with 502.
struct Strings {
  char name[kName], format[kFormat];
  const char *n, *f;
  Strings(const char *fn, size_t ln, const char *ff, size_t lf) : n(name), f(format) {
    get_string(kov::io::FortranString{fn, ln}, name);
    if (get_string(kov::io::FortranString{ff, lf}, format)) f = nullptr;
  }
};

// 0-based copies of 1-based bounds for the array's rank (at most 31 axes).
struct Bounds {
  int lb[kAxes], ub[kAxes];
  Bounds(KOV_array_t *a, const int *l, const int *u) {
    const int r = KOV_i_array_rank(a);
    for (int k = 0; k < r && k < static_cast<int>(kAxes); ++k) {
      lb[k] = l[k] - 1;
      ub[k] = u[k] - 1;
    }
  }
};

}  // namespace

extern "C" {

KOV_API void kov_print_array_(KOV_array_t *a, int *ierr) { *ierr = VRENK_i_print_array(a, 1); }

KOV_API void kov_print_sub_array_(KOV_array_t *a, int *lb, int *ub, int *st, int *ierr) {
  *ierr = lb[0] <= 0 ? VRENK_i_print_array(a, 1) : VRENK_i_print_sub_array(a, lb, ub, st, 1);
}

KOV_API void kov_write_array_(KOV_array_t *a, const char *name, const char *format, int *ierr,
                              size_t ln, size_t lf) {
  Strings s(name, ln, format, lf);
  *ierr = KOV_write_array(a, s.n, s.f);
}

KOV_API void kov_read_array_(KOV_array_t *a, const char *name, const char *format, int *ierr,
                             size_t ln, size_t lf) {
  Strings s(name, ln, format, lf);
  *ierr = KOV_read_array(a, s.n, s.f);
}

KOV_API void kov_write_sub_array_(KOV_array_t *a, int *lb, int *ub, int *st, const char *name,
                                  const char *format, int *ierr, size_t ln, size_t lf) {
  Strings s(name, ln, format, lf);
  if (lb[0] <= 0) {
    *ierr = KOV_write_array(a, s.n, s.f);
    return;
  }
  Bounds b(a, lb, ub);
  *ierr = KOV_write_sub_array(a, b.lb, b.ub, st, s.n, s.f);
}

KOV_API void kov_read_sub_array_(KOV_array_t *a, int *lb, int *ub, int *st, const char *name,
                                 const char *format, int *ierr, size_t ln, size_t lf) {
  Strings s(name, ln, format, lf);
  if (lb[0] <= 0) {
    *ierr = KOV_read_array(a, s.n, s.f);
    return;
  }
  Bounds b(a, lb, ub);
  *ierr = KOV_read_sub_array(a, b.lb, b.ub, st, s.n, s.f);
}

}  // extern "C"
