// Printing a dense array or a strided section on the I/O process's standard
// output, one line per element with its index, first index fastest. The
// section reaches the I/O process in bounded chunks, each printed as it
// arrives; an I/O process number that names no process of the world
// answers 22 before anything moves. The codes are returned unreported, and
// the caller's bound arrays are only read.
#include <cstdio>
#include <string>
#include <vector>

#include "vrenk_io_entries.h"
#include "io_section.h"
#include "vrenk_text_formats.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_safety.h"

namespace {

constexpr kov::Road kQuiet{.report = kov::Report::none};

int print_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st, int base) {
  KOV_CALL(validate_vrenk_array(d));
  if (!lb || !ub || !st) return KOV_ERR_ARG_NULL;
  // 0-based copies of the caller's bounds.
  std::vector<int> l(d->rank), u(d->rank);
  for (int k = 0; k < d->rank; ++k) {
    l[k] = lb[k] - base;
    u[k] = ub[k] - base;
  }
  KOV_CALL(kov::io::check_section(d, l.data(), u.data(), st));
  const kov::io::IoProcess io;
  KOV_CALL(io.check());
  kov::io::SectionMover m(d, l.data(), u.data(), st, io.root, io.comm);
  const int r = d->rank;
  std::vector<int> idx(l);
  std::vector<unsigned char> v;
  std::string out;
  char buf[24];
  while (m.remaining() > 0) {
    m.gather(v);
    if (!io.is_root()) continue;
    for (size_t i = 0; i < v.size(); i += d->size) {
      if (r > 0) {
        out += '(';
        for (int k = 0; k < r; ++k) {
          std::snprintf(buf, sizeof buf, k + 1 < r ? "%d," : "%d)  ", base + idx[k]);
          out += buf;
        }
      }
      kov::io::append_print(d->type, v.data() + i, out);
      if (out.size() >= (1u << 16)) {
        std::fwrite(out.data(), 1, out.size(), stdout);
        out.clear();
      }
      // Next index, axis 0 fastest.
      for (int k = 0; k < r; ++k) {
        idx[k] += st[k];
        if (idx[k] <= u[k]) break;
        idx[k] = l[k];
      }
    }
  }
  if (io.is_root()) std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace

extern "C" {

int VRENK_i_print_sub_array(KOV_array_t a, const int *lb, const int *ub, const int *st, int base) {
  return kov::entry<kQuiet>("KOV_print_sub_array", [&]() -> int {
    return print_section(VRENK_i_translate_to_vrenk_desc(a), lb, ub, st, base);
  });
}

int VRENK_i_print_array(KOV_array_t a, int base) {
  return kov::entry<kQuiet>("KOV_print_array", [&](kov::Call &call) -> int {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_ALL, d);
    KOV_CALL(validate_vrenk_array(d));
    std::vector<int> l(d->rank, base), u(d->rank), s(d->rank, 1);
    for (int k = 0; k < d->rank; ++k) u[k] = base + d->extents[k] - 1;
    return VRENK_i_print_sub_array(a, l.data(), u.data(), s.data(), base);
  });
}

int KOV_print_array(KOV_array_t a) { return VRENK_i_print_array(a, 0); }

int KOV_print_sub_array(KOV_array_t a, const int *lb, const int *ub, const int *st) {
  return VRENK_i_print_sub_array(a, lb, ub, st, 0);
}

}  // extern "C"
