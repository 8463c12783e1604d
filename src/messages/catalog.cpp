// The message catalogue "kov": opened once on first use, closed at shut-down.
// A text from the catalogue is used only when its conversions are those of
// the built-in English text, since every text is used as a printf format.
#include <mutex>
#include <string>

#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace {

std::mutex catalog_mutex;
bool catalog_opened = false;
nl_catd catalog = reinterpret_cast<nl_catd>(-1);

bool catalog_valid(nl_catd c) { return c != reinterpret_cast<nl_catd>(-1); }

// The sequence of conversions of a printf format, one token each: length
// modifier and conversion letter. Field widths and precisions written as
// digits only change the layout and are left out; '*', positional arguments
// and %n make the format unusable as a replacement.
std::string conversions(const char *f) {
  std::string sig;
  for (const char *p = f; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (*p && std::string("-+ #0'").find(*p) != std::string::npos) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '$' || *p == '*') return "!";
    if (*p == '.') {
      ++p;
      if (*p == '*') return "!";
      while (*p >= '0' && *p <= '9') ++p;
    }
    while (*p && std::string("hlLqjzt").find(*p) != std::string::npos) sig += *p++;
    if (!*p || *p == 'n') return "!";
    sig += (*p == 'i') ? 'd' : *p;
    sig += ';';
  }
  return sig;
}

}  // namespace

extern "C" {

nl_catd KOV_catd(void) {
  std::lock_guard<std::mutex> lock(catalog_mutex);
  if (!catalog_opened) {
    catalog_opened = true;
    catalog = catopen("kov", NL_CAT_LOCALE);
    KOV_cleanup_register_func(KOV_i18n_close_catalog);
  }
  return catalog;
}

void KOV_i18n_close_catalog(void) {
  std::lock_guard<std::mutex> lock(catalog_mutex);
  if (catalog_valid(catalog)) catclose(catalog);
  catalog = reinterpret_cast<nl_catd>(-1);
  catalog_opened = false;
}

const char *KOV_i_catgets(int set, int number, const char *english) {
  nl_catd c = KOV_catd();
  if (!catalog_valid(c)) return english;
  const char *text = catgets(c, set, number, english);
  if (text == english || !text) return english;
  return conversions(text) == conversions(english) ? text : english;
}

}  // extern "C"
