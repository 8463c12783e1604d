// Print and file formats of the element types, and the reading of file
// text with strtol/strtoll/strtof/strtod, whose range errors are defined
// (fscanf's are not).
#include "vrenk_text_formats.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

namespace kov::io {

namespace {

template <class T>
T load(const unsigned char *e) {
  T v;
  std::memcpy(&v, e, sizeof v);
  return v;
}

template <class T>
void store(unsigned char *e, T v) {
  std::memcpy(e, &v, sizeof v);
}

template <class... A>
void append(std::string &out, const char *fmt, A... a) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, fmt, a...);
  if (n > 0) out.append(buf, static_cast<size_t>(n) < sizeof buf ? n : sizeof buf - 1);
}

// A floating value of the whole text s; false for no number or overflow.
// Underflow to a subnormal or zero is accepted: it is the nearest value.
template <class T>
bool to_float(const char *s, char **end, T &v) {
  errno = 0;
  if constexpr (sizeof(T) == 4)
    v = std::strtof(s, end);
  else
    v = std::strtod(s, end);
  if (*end == s) return false;
  return !(errno == ERANGE && std::isinf(v));
}

}  // namespace

void append_print(int type, const unsigned char *e, std::string &out) {
  switch (type) {
    case KOV_TYPE_INT4: append(out, " %d \n", load<int32_t>(e)); break;
    case KOV_TYPE_INT8: append(out, " %lld \n", static_cast<long long>(load<int64_t>(e))); break;
    case KOV_TYPE_REAL4: append(out, " %f \n", static_cast<double>(load<float>(e))); break;
    case KOV_TYPE_REAL8: append(out, " %lf \n", load<double>(e)); break;
    case KOV_TYPE_CMPX8: {
      auto z = load<std::complex<float>>(e);
      append(out, " ( %f , %f )\n", static_cast<double>(z.real()), static_cast<double>(z.imag()));
      break;
    }
    case KOV_TYPE_CMPX16: {
      auto z = load<std::complex<double>>(e);
      append(out, " ( %lf , %lf )\n", z.real(), z.imag());
      break;
    }
    default: break;
  }
}

void append_file(int type, const unsigned char *e, std::string &out) {
  switch (type) {
    case KOV_TYPE_INT4: append(out, " %d \n", load<int32_t>(e)); break;
    case KOV_TYPE_INT8: append(out, " %lld \n", static_cast<long long>(load<int64_t>(e))); break;
    case KOV_TYPE_REAL4: append(out, " %15.8e \n", static_cast<double>(load<float>(e))); break;
    case KOV_TYPE_REAL8: append(out, " %23.16e \n", load<double>(e)); break;
    case KOV_TYPE_CMPX8: {
      auto z = load<std::complex<float>>(e);
      append(out, " %15.8e %15.8e \n", static_cast<double>(z.real()),
             static_cast<double>(z.imag()));
      break;
    }
    case KOV_TYPE_CMPX16: {
      auto z = load<std::complex<double>>(e);
      append(out, " %23.16e %23.16e \n", z.real(), z.imag());
      break;
    }
    default: break;
  }
}

namespace {

// White space as isspace sees it in the C locale, without its call.
inline bool blank(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

int TextReader::next_token() {
  int c;
  do c = getc_unlocked(f_);
  while (c != EOF && c != '\0' && blank(c));
  if (c == EOF) return KOV_ERR_EOF;
  int n = 0;
  for (; c != EOF && !blank(c); c = getc_unlocked(f_)) {
    if (c == '\0' || n == kLimit) return KOV_ERR_IO_DATA;
    buf_[n++] = static_cast<char>(c);
  }
  buf_[n] = '\0';
  return 0;
}

int TextReader::next_line() {
  int n = 0, c = getc_unlocked(f_);
  if (c == EOF) return KOV_ERR_EOF;
  for (; c != EOF && c != '\n'; c = getc_unlocked(f_)) {
    if (c == '\0' || n == kLimit) return KOV_ERR_IO_DATA;
    buf_[n++] = static_cast<char>(c);
  }
  buf_[n] = '\0';
  return 0;
}

namespace {

const char *skip_blanks(const char *p) {
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  return p;
}

// One complex line: "(re, im)", "re, im" or "re im", white space around
// every part and nothing else. 505 for text that does not convert or that
// follows the value, 110 for a separator with nothing after it.
template <class T>
int complex_line(const char *s, unsigned char *e) {
  const char *p = skip_blanks(s);
  const bool paren = *p == '(';
  if (paren) p = skip_blanks(p + 1);
  char *end = nullptr;
  T x = 0, y = 0;
  if (!to_float(p, &end, x)) return KOV_ERR_IO_DATA;
  const char *q = skip_blanks(end);
  const bool blank = q != end;
  if (*q == ',') q = skip_blanks(q + 1);
  else if (!blank) return KOV_ERR_IO_DATA;  // no separator
  if (!*q) return KOV_ERR_EOF;              // nothing after the separator
  if (!to_float(q, &end, y)) return KOV_ERR_IO_DATA;
  q = skip_blanks(end);
  if (paren && *q == ')') q = skip_blanks(q + 1);
  if (*q) return KOV_ERR_IO_DATA;
  store(e, std::complex<T>(x, y));
  return 0;
}

}  // namespace

int TextReader::read(int type, unsigned char *e) {
  if (type == KOV_TYPE_CMPX8 || type == KOV_TYPE_CMPX16) {
    if (int rc = next_line()) return rc;
    return type == KOV_TYPE_CMPX8 ? complex_line<float>(buf_, e) : complex_line<double>(buf_, e);
  }
  if (int rc = next_token()) return rc;
  const char *s = buf_;
  char *end = nullptr;
  errno = 0;
  switch (type) {
    case KOV_TYPE_INT4: {
      const long v = std::strtol(s, &end, 10);
      if (end == s || *end || errno == ERANGE || v < INT32_MIN || v > INT32_MAX)
        return KOV_ERR_IO_DATA;
      store(e, static_cast<int32_t>(v));
      return 0;
    }
    case KOV_TYPE_INT8: {
      const long long v = std::strtoll(s, &end, 10);
      if (end == s || *end || errno == ERANGE) return KOV_ERR_IO_DATA;
      store(e, static_cast<int64_t>(v));
      return 0;
    }
    case KOV_TYPE_REAL4: {
      float v = 0;
      if (!to_float(s, &end, v) || *end) return KOV_ERR_IO_DATA;
      store(e, v);
      return 0;
    }
    case KOV_TYPE_REAL8: {
      double v = 0;
      if (!to_float(s, &end, v) || *end) return KOV_ERR_IO_DATA;
      store(e, v);
      return 0;
    }
    default: return KOV_ERR_IO_DATA;
  }
}

}  // namespace kov::io
