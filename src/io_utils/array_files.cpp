// Writing and reading dense arrays and strided sections as files of plain
// elements, text ("ascii", one element per line) or "binary" (native bytes),
// first index fastest. The I/O process alone opens, reads or writes and
// closes the file and decides the outcome, which it broadcasts before any
// process returns; the elements travel through the section movers in
// bounded chunks, written or read as each chunk passes.
//
// The I/O process number (22 unless it names a process of the world) and
// the section are checked before the file is opened, so a bad call never
// empties an existing file; every write, the flush and the close are
// checked; a binary file is read as far as the section goes, whatever its
// length.
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "vrenk_io_entries.h"
#include "io_section.h"
#include "vrenk_text_formats.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_safety.h"

namespace {

using kov::io::check_section;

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
int share(int code, const kov::io::IoProcess &io) {
  MPI_Bcast(&code, 1, MPI_INT, io.root, io.comm);
  return code;
}

// The I/O process opens the file; 0 or 503 on every process.
int open_file(const kov::io::IoProcess &io, const char *name, const char *mode, std::FILE **f) {
  *f = nullptr;
  int rc = 0;
  if (io.is_root() && !(*f = std::fopen(name, mode))) rc = KOV_ERR_FILE_OPEN;
  return share(rc, io);
}

// Writes one chunk of packed elements; false when a write fails.
bool put_chunk(std::FILE *f, Form form, int type, size_t es, const std::vector<unsigned char> &v,
               std::string &text) {
  if (form == Form::binary) return std::fwrite(v.data(), 1, v.size(), f) == v.size();
  constexpr size_t kText = size_t{1} << 16;  // bytes of text per write
  bool ok = true;
  text.clear();
  for (size_t i = 0; ok && i < v.size(); i += es) {
    kov::io::append_file(type, v.data() + i, text);
    if (text.size() >= kText || i + es >= v.size()) {
      ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
      text.clear();
    }
  }
  return ok;
}

// Reads up to n elements of one chunk into v; the code, and in done the
// elements read before the first failure.
int get_chunk(std::FILE *f, kov::io::TextReader &in, Form form, int type, size_t es, int64_t n,
              std::vector<unsigned char> &v, int64_t *done) {
  v.resize(n * es);
  *done = 0;
  if (form == Form::binary) {
    // Whole elements up to the section's end: a shorter input fills the
    // elements before the first incomplete one, a longer one is read only
    // as far as the section goes.
    const size_t got = std::fread(v.data(), 1, v.size(), f);
    *done = static_cast<int64_t>(got / es);
    if (got != v.size()) return std::ferror(f) ? KOV_ERR_FILE_READ : KOV_ERR_EOF;
    return 0;
  }
  for (int64_t i = 0; i < n; ++i) {
    if (int rc = in.read(type, v.data() + i * es)) return rc;
    *done = i + 1;
  }
  return 0;
}

// The I/O process writes the section chunk by chunk as it arrives; 0, 503
// for an open failure or 504 for any failing write, flush or close.
int write_section(const kov::io::IoProcess &io, VRENK_descriptor_p d, const int *lb, const int *ub,
                  const int *st, const char *name, Form form) {
  std::FILE *f = nullptr;
  KOV_CALL(open_file(io, name, "w", &f));
  kov::io::SectionMover m(d, lb, ub, st, io.root, io.comm);
  std::vector<unsigned char> v;
  std::string text;
  bool ok = true;
  while (m.remaining() > 0) {
    m.gather(v);
    if (io.is_root() && ok) ok = put_chunk(f, form, d->type, d->size, v, text);
  }
  int rc = 0;
  if (io.is_root()) {
    ok = std::fflush(f) == 0 && ok;
    ok = std::fclose(f) == 0 && ok;
    rc = ok ? 0 : KOV_ERR_FILE_READ;
  }
  return share(rc, io);
}

// The I/O process reads a chunk, tells every process how far it got, and
// deals those elements out; a failure ends the walk after its chunk.
int read_section(const kov::io::IoProcess &io, VRENK_descriptor_p d, const int *lb, const int *ub,
                 const int *st, const char *name, Form form) {
  std::FILE *f = nullptr;
  KOV_CALL(open_file(io, name, "r", &f));
  kov::io::SectionMover m(d, lb, ub, st, io.root, io.comm);
  kov::io::TextReader in(f);
  std::vector<unsigned char> v;
  int64_t out[2] = {0, 0};  // code, elements read
  while (out[0] == 0 && m.remaining() > 0) {
    if (io.is_root()) out[0] = get_chunk(f, in, form, d->type, d->size, m.next_chunk(), v, &out[1]);
    MPI_Bcast(out, 2, MPI_INT64_T, io.root, io.comm);
    m.scatter(v.data(), out[1]);
  }
  if (f) std::fclose(f);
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
    const kov::io::IoProcess io;
    KOV_CALL(io.check());
    KOV_CALL(check_section(d, l.data(), u.data(), s.data()));
    return Write ? write_section(io, d, l.data(), u.data(), s.data(), name, form)
                 : read_section(io, d, l.data(), u.data(), s.data(), name, form);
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
