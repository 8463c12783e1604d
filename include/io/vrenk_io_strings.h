// Cutting a string argument at its first word: the file name and format
// of the array-file and sparse-file entries, from C callers (strings that
// end in NUL) and from Fortran callers (blank-padded strings passed by
// address with a hidden length, never read past that length).
#pragma once

#include <cstddef>
#include <cstring>

#include <kov/kov_errno-c.h>

namespace kov::io {

// A character argument from Fortran: its address and its hidden length.
struct FortranString {
  const char *text;
  size_t length;
};

// Copies the characters of in[0 .. length) before the first blank, newline
// or NUL into out (cap bytes, terminator included) and terminates it; 0, or
// 503 when the word does not fit, out then left empty (a name cut short
// would open another file).
inline int cut_word(const char *in, size_t length, char *out, size_t cap) {
  size_t n = 0;
  if (in)
    while (n < length && in[n] != ' ' && in[n] != '\n' && in[n] != '\0') ++n;
  if (cap == 0) return KOV_ERR_FILE_OPEN;
  if (n >= cap) {
    out[0] = '\0';
    return KOV_ERR_FILE_OPEN;
  }
  if (n) std::memcpy(out, in, n);
  out[n] = '\0';
  return 0;
}

// Whole file names, as the sparse-file entries take them: every character
// of in[0 .. length) up to a NUL (a C name has no other bound), trailing
// blanks removed when trim is set (the twins' blank-padded names), copied
// into out (cap bytes, terminator included); 0, or 501 when the name does
// not fit, out then left empty. Blanks inside the name are kept.
inline int whole_name(const char *in, size_t length, bool trim, char *out, size_t cap) {
  if (cap == 0) return KOV_ERR_IO_FILENAME;
  out[0] = '\0';
  if (!in) return KOV_ERR_IO_FILENAME;
  // The trailing blanks go first, within the hidden length; the scan for
  // the NUL then stops at the first character that cannot fit.
  size_t end = length;
  if (trim)
    while (end > 0 && in[end - 1] == ' ') --end;
  size_t n = 0;
  while (n < end && n < cap && in[n] != '\0') ++n;
  if (n >= cap) return KOV_ERR_IO_FILENAME;
  if (n) std::memcpy(out, in, n);
  out[n] = '\0';
  return 0;
}

}  // namespace kov::io

// get_string (in, out): in up to its first blank, newline or NUL into the
// character array out, terminated; 0, or 503 (out empty) when the word does
// not fit out. A C string is bounded by its NUL, a Fortran string by its
// hidden length.
template <size_t N>
int get_string(const char *in, char (&out)[N]) {
  return kov::io::cut_word(in, static_cast<size_t>(-1), out, N);
}

template <size_t N>
int get_string(kov::io::FortranString in, char (&out)[N]) {
  return kov::io::cut_word(in.text, in.length, out, N);
}
