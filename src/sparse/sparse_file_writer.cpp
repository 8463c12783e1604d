// Writing a sparse matrix into a text file, in its own storage form or,
// through a temporary converted copy, in another one; and listing it on
// standard output. The I/O process alone opens, writes and closes the
// file; the outcome of the open and that of the writes (every write, the
// flush and the close are checked) are decided there and broadcast, so
// every process returns the same code. A bad call never opens the file:
// every argument is checked first, alike on every process.
#include <cstdio>

#include "sparse_file_common.h"
#include "sparse_file_lines.h"
#include "vrenk_entry.hpp"
#include "vrenk_handles.h"
#include "vrenk_io_strings.h"
#include "vrenk_sparse.h"
#include "vrenk_sparse_convert.h"
#include "vrenk_sparse_files.h"

namespace {

using namespace kov::sparse::files;

// Argument positions of the writer.
enum Position { kA = 1, kStype = 2, kFile = 3, kFormat = 4 };

// The body of matrix B in its own form.
void body(Out *out, const Io &io, Sparse_desc_p B, int base, Mode mode) {
  switch (B->stype) {
    case KOV_SPARSE_COO: print_coo(out, io, B, base, mode); break;
    case KOV_SPARSE_CSR: print_csr(out, io, B, base, mode); break;
    case KOV_SPARSE_VBR: print_vbr(out, io, B, base, mode); break;
    default: print_csc(out, io, B, base, mode); break;
  }
}

// The checks both entries make of the matrix: validation, and an element
// type the text forms have (an integer matrix has none).
int check_matrix(kov::Call &call, Sparse_desc_p A) {
  if (int rc = validate_sparse_array(A)) return call.arg(rc, kA);
  if (!floating(A->dtype)) return call.arg(KOV_ERR_ARG_DTYPE, kA);
  return 0;
}

int write_checked(kov::Call &call, Sparse_desc_p A, int stype, const char *file,
                  size_t file_length, const char *format, size_t format_length, int base) {
  KOV_CALL(check_matrix(call, A));
  if (stype < KOV_SPARSE_COO || stype > KOV_SPARSE_CSC)
    return call.arg(KOV_ERR_SPARSE_FORMAT, kStype);
  if (!ascii_format(format, format_length)) return call.arg(KOV_ERR_IO_FORMAT, kFormat);
  char name[kNameBytes];
  if (int rc = kov::io::whole_name(file, file_length, base == 0, name, sizeof name))
    return call.arg(rc, kFile);
  const Io io;
  if (io.root < 0 || io.root >= io.P) return KOV_ERR_ARG_HOME;
  std::FILE *f = nullptr;
  KOV_CALL(io.share(io.is_root() && !(f = std::fopen(name, "w")) ? KOV_ERR_FILE_OPEN : 0));
  Out out(f);
  if (io.is_root()) header_line(&out, stype, A->dtype);
  KOV_array_t made = nullptr;
  int rc = 0;
  if (stype != A->stype)
    rc = KOV_i_convert_sparse(A, &made, stype, 0, 0, nullptr, nullptr, 1, nullptr);
  if (rc == 0) body(&out, io, made ? static_cast<Sparse_desc_p>(made) : A, base, Mode::body);
  if (made) KOV_i_free_sparse(&made);
  int written = 0;
  if (io.is_root()) {
    out.flush();
    const bool closed = std::fclose(f) == 0;
    written = out.ok() && closed ? 0 : KOV_ERR_FILE_READ;
  }
  written = io.share(written);
  return rc ? rc : written;
}

// The road of both entries: scope, translation, the data lock on A, the
// body, the report.
template <class Body>
int on_matrix(const char *name, KOV_array_t A, Body &&work) {
  return kov::entry(name, [&](kov::Call &call) -> int {
    void *record = nullptr;
    if (KOV_i_translate_desc(A, &record) != KOV_DESC_KIND_SPARSE) KOV_i_error_desc_not_sparse();
    call.lock_mixed(VRENK_PGRID_LOCK_NONE, record);
    return work(call, static_cast<Sparse_desc_p>(record));
  });
}

}  // namespace

extern "C" {

int KOV_i_write_sparse_named(KOV_array_t A, int stype, const char *file, size_t file_length,
                             const char *format, size_t format_length, int base) {
  return on_matrix("KOV_write_sparse", A, [&](kov::Call &call, Sparse_desc_p d) {
    return write_checked(call, d, stype, file, file_length, format, format_length, base);
  });
}

int KOV_i_print_sparse_based(KOV_array_t A, int base) {
  return on_matrix("KOV_print_sparse", A, [&](kov::Call &call, Sparse_desc_p d) {
    KOV_CALL(check_matrix(call, d));
    const Io io;
    if (io.root < 0 || io.root >= io.P) return KOV_ERR_ARG_HOME;
    Out out(stdout);
    body(&out, io, d, base, Mode::listing);
    if (io.is_root()) out.flush();
    return 0;
  });
}

KOV_API int KOV_write_sparse(KOV_array_t A, KOV_sparse_storage_t stype, const char *file,
                             const char *format) {
  return KOV_i_write_sparse_named(A, stype, file, static_cast<size_t>(-1), format,
                                  static_cast<size_t>(-1), 1);
}

KOV_API int KOV_print_sparse(KOV_array_t A) { return KOV_i_print_sparse_based(A, 1); }

}  // extern "C"
