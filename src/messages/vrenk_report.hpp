// C++ helpers for composing runtime reports: formatting a catalogue text and
// printing it in one write.
#pragma once

#include <cstdio>
#include <string>

#include "vrenk_errors.h"

namespace kov {

// printf into a std::string of whatever length the text needs.
template <class... A>
std::string format(const char *fmt, A... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  char small[512];
  int n = std::snprintf(small, sizeof small, fmt, args...);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof small) return std::string(small, n);
  std::string out(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(static_cast<size_t>(n));
  return out;
#pragma GCC diagnostic pop
}

// Prints catalogue message (set, number) formatted with args.
template <class... A>
void print_message(int set, int number, const char *english, A... args) {
  KOV_i_error_print(format(KOV_i_catgets(set, number, english), args...).c_str());
}

// The calling thread's current procedure name and the library rank, as every
// report prints them.
std::string current_procname();
int report_rank();

}  // namespace kov
