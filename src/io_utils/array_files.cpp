// Writing and reading dense arrays and strided sections as files of plain
// elements, text ("ascii", one element per line) or "binary" (native bytes),
// first index fastest. The I/O process alone opens, reads or writes and
// closes the file and decides the outcome, which it broadcasts before any
// process returns; the elements travel through the section movers.
//
// The section is checked before the file is opened, so a bad call never
// empties an existing file; every write, the flush and the close are
// checked; a binary file is read as far as the section goes, whatever its
// length.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "io_entries.h"
#include "io_section.h"
#include "text_formats.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_safety.h"

namespace {

using kov::io::check_section;
using kov::io::section_count;

enum class Form { text, binary };

// The format's first word: text, binary, or none of them.
int format_of(const char *format, Form *form) {
  if (!format) return KOV_ERR_IO_FORMAT;
  const size_t n = std::strcspn(format, " \n");
  if (n >= 5 && strncasecmp(format, "ascii", 5) == 0) {
    *form = Form::text;
    return 0;
  }
  if (n >= 6 && strncasecmp(format, "binary", 6) == 0) {
    *form = Form::binary;
    return 0;
  }
  return KOV_ERR_IO_FORMAT;
}

// The I/O process's outcome, shared by every process.
int share(int code, int root, MPI_Comm comm) {
  MPI_Bcast(&code, 1, MPI_INT, root, comm);
  return code;
}

struct Io {
  int root = 0, me = 0;
  MPI_Comm comm = MPI_COMM_NULL;
  Io() {
    VRENK_get_spokesnode(&root);
    VRENK_i_MPI_get_comm_world(&comm);
    MPI_Comm_rank(comm, &me);
  }
};

// Writes the packed section on the I/O process; 0, 503 for an open failure
// or 504 for any failing write, flush or close.
int put_file(const char *name, Form form, int type, size_t es, const std::vector<unsigned char> &v) {
  std::FILE *f = std::fopen(name, "w");
  if (!f) return KOV_ERR_FILE_OPEN;
  bool ok = true;
  if (form == Form::binary) {
    ok = std::fwrite(v.data(), 1, v.size(), f) == v.size();
  } else {
    std::string chunk;
    constexpr size_t kChunk = 1 << 20;
    for (size_t i = 0; ok && i < v.size(); i += es) {
      kov::io::append_file(type, v.data() + i, chunk);
      if (chunk.size() >= kChunk || i + es >= v.size()) {
        ok = std::fwrite(chunk.data(), 1, chunk.size(), f) == chunk.size();
        chunk.clear();
      }
    }
  }
  ok = std::fflush(f) == 0 && ok;
  ok = std::fclose(f) == 0 && ok;
  return ok ? 0 : KOV_ERR_FILE_READ;
}

// Reads the section's elements on the I/O process into v; the code and, in
// done, the count of elements read before the first failure.
int get_file(const char *name, Form form, int type, size_t es, long count,
             std::vector<unsigned char> &v, long *done) {
  *done = 0;
  std::FILE *f = std::fopen(name, form == Form::binary ? "rb" : "r");
  if (!f) return KOV_ERR_FILE_OPEN;
  v.resize(count * es);
  int rc = 0;
  if (form == Form::binary) {
    // Whole elements up to the section's end: a shorter input fills the
    // elements before the first incomplete one, a longer one is read only
    // as far as the section goes.
    const size_t got = std::fread(v.data(), 1, v.size(), f);
    *done = static_cast<long>(got / es);
    if (got != v.size()) rc = std::ferror(f) ? KOV_ERR_FILE_READ : KOV_ERR_EOF;
  } else {
    kov::io::TextReader in(f);
    for (long i = 0; i < count; ++i) {
      if ((rc = in.read(type, v.data() + i * es))) break;
      *done = i + 1;
    }
  }
  std::fclose(f);
  return rc;
}

int write_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st,
                  const char *name, Form form) {
  Io io;
  std::vector<unsigned char> v;
  kov::io::gather_section(d, lb, ub, st, io.root, io.comm, v);
  int rc = 0;
  if (io.me == io.root) rc = put_file(name, form, d->type, d->size, v);
  return share(rc, io.root, io.comm);
}

int read_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st,
                 const char *name, Form form) {
  Io io;
  std::vector<unsigned char> v;
  long out[2] = {0, 0};
  if (io.me == io.root) {
    long done = 0;
    out[0] = get_file(name, form, d->type, d->size, section_count(d, lb, ub, st), v, &done);
    out[1] = done;
  }
  MPI_Bcast(out, 2, MPI_LONG, io.root, io.comm);
  if (out[1] > 0) kov::io::scatter_section(d, lb, ub, st, io.root, io.comm, v.data(), out[1]);
  return static_cast<int>(out[0]);
}

// The road of the four entries: scope, translation, data lock, argument
// and section checks, the file work, a reported code.
template <bool Write>
int file_entry(const char *scope, bool whole, KOV_array_t a, const int *lb, const int *ub, const int *st,
               const char *name, const char *format) {
  return kov::entry(scope, [&](kov::Call &call) -> int {
    VRENK_descriptor_p d = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_ALL, d);
    KOV_CALL(KOV_i_rw_array_check_args(d, name, format));
    if (!whole && (!lb || !ub || !st)) return KOV_ERR_ARG_NULL;
    Form form = Form::text;
    format_of(format, &form);
    std::vector<int> l(d->rank), u(d->rank), s(d->rank);
    for (int k = 0; k < d->rank; ++k) {
      l[k] = lb ? lb[k] : 0;
      u[k] = ub ? ub[k] : d->extents[k] - 1;
      s[k] = st ? st[k] : 1;
    }
    KOV_CALL(check_section(d, l.data(), u.data(), s.data()));
    return Write ? write_section(d, l.data(), u.data(), s.data(), name, form)
                 : read_section(d, l.data(), u.data(), s.data(), name, form);
  });
}

}  // namespace

extern "C" {

int KOV_i_rw_array_check_args(VRENK_descriptor_p d, const char *name, const char *format) {
  KOV_CALL(validate_vrenk_array(d));
  if (!name) return KOV_ERR_IO_FILENAME;
  Form form;
  return format_of(format, &form);
}

int KOV_i_array_rank(KOV_array_t a) { return VRENK_i_translate_to_vrenk_desc(a)->rank; }

int get_string(const char *in, size_t len, char *out, size_t cap) {
  size_t n = 0;
  while (n < len && in[n] != ' ' && in[n] != '\n' && in[n] != '\0') ++n;
  if (n + 1 > cap) {
    if (cap) out[0] = '\0';
    return -1;
  }
  std::memcpy(out, in, n);
  out[n] = '\0';
  return 0;
}

int KOV_write_array(KOV_array_t a, const char *name, const char *format) {
  return file_entry<true>("KOV_write_array", true, a, nullptr, nullptr, nullptr, name, format);
}

int KOV_read_array(KOV_array_t a, const char *name, const char *format) {
  return file_entry<false>("KOV_read_array", true, a, nullptr, nullptr, nullptr, name, format);
}

int KOV_write_sub_array(KOV_array_t a, const int *lb, const int *ub, const int *st,
                        const char *name, const char *format) {
  return file_entry<true>("KOV_write_sub_array", false, a, lb, ub, st, name, format);
}

int KOV_read_sub_array(KOV_array_t a, const int *lb, const int *ub, const int *st,
                       const char *name, const char *format) {
  return file_entry<false>("KOV_read_sub_array", false, a, lb, ub, st, name, format);
}

}  // extern "C"
