// Text forms of the six element types: the print and file formats, and the
// checked conversions that read file text back.
#pragma once

#include <cstdio>
#include <string>

namespace kov::io {

// Appends the element's value in the print format of its type.
void append_print(int type, const unsigned char *e, std::string &out);
// Appends the element's line in the file format of its type.
void append_file(int type, const unsigned char *e, std::string &out);

// Reads values from a text stream. Integers and reals are white-space
// separated tokens in any layout; a complex value is one line. A token or a
// complex line longer than kLimit characters, and a NUL byte anywhere, are
// refused, so that every input ends the read with a code.
class TextReader {
 public:
  static constexpr int kLimit = 1023;
  explicit TextReader(std::FILE *f) : f_(f) {}
  // One element of the type into e: 0, 110 (input ended) or 505 (text that
  // does not convert, a number out of range, trailing characters, a token
  // or line too long, a NUL byte).
  int read(int type, unsigned char *e);

 private:
  int next_token();  // 0, 110 or 505
  int next_line();   // 0, 110 or 505
  std::FILE *f_;
  char buf_[kLimit + 1];
};

}  // namespace kov::io
