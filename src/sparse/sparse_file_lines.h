// The text of a sparse matrix: the listing (one line per stored value)
// and the body of a file in each storage form, written by the I/O process
// after the matrix has been brought to it. Every write goes through Out,
// which remembers whether any write or flush failed.
#pragma once

#include <cstdio>
#include <string>

#include "sparse_desc.h"
#include "sparse_file_common.h"

namespace kov::sparse::files {

// Buffered text onto a stream: snprintf into a buffer, fwrite when it is
// large; ok() is false once any write or flush failed.
class Out {
 public:
  explicit Out(std::FILE *f) : f_(f) {}
  template <class... A>
  void put(const char *fmt, A... a) {
    char buf[160];
    const int n = std::snprintf(buf, sizeof buf, fmt, a...);
    if (n > 0) text_.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
    if (text_.size() >= kChunk) drain();
  }
  void flush() {
    drain();
    if (std::fflush(f_) != 0) ok_ = false;
  }
  bool ok() const { return ok_; }
  std::FILE *stream() const { return f_; }

 private:
  static constexpr size_t kChunk = size_t{1} << 16;
  void drain() {
    if (!text_.empty() && std::fwrite(text_.data(), 1, text_.size(), f_) != text_.size())
      ok_ = false;
    text_.clear();
  }
  std::FILE *f_;
  std::string text_;
  bool ok_ = true;
};

// What a printer writes: the listing (mode 0) or a file body (mode 1).
enum class Mode { listing = 0, body = 1 };

// The printers by storage form. Collective over A's grid (the CSC printer
// moves nothing); out is used on the I/O process only. base 0 writes
// 1-based indices.
void print_coo(Out *out, const Io &io, Sparse_desc_p A, int base, Mode mode);
void print_csr(Out *out, const Io &io, Sparse_desc_p A, int base, Mode mode);
void print_vbr(Out *out, const Io &io, Sparse_desc_p A, int base, Mode mode);
void print_csc(Out *out, const Io &io, Sparse_desc_p A, int base, Mode mode);

// The header line of a written file: "%%", the storage form's name and
// the element type's words.
void header_line(Out *out, int stype, int dtype);

}  // namespace kov::sparse::files
