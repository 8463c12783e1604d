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

// Reads values from a text stream. Lines longer than kLine characters are
// refused rather than split.
class TextReader {
 public:
  static constexpr int kLine = 1023;
  explicit TextReader(std::FILE *f) : f_(f) {}
  // One element of the type into e: 0, 110 (input ended) or 505 (text that
  // does not convert, a number out of range, a line too long).
  int read(int type, unsigned char *e);

 private:
  int next_line();  // 0, 110 or 505
  int next_token(std::string &token);
  std::FILE *f_;
  std::string line_;
  size_t pos_ = 0;
};

}  // namespace kov::io
