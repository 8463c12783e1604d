// The message catalogue "kov": opened once on first use, closed at shut-down.
// A text from the catalogue is used only when its conversions are those of
// the built-in English text, since every text is used as a printf format.
// In an English or unset message locale the catalogue is not opened at all:
// the built-in texts are the English ones, whatever NLSPATH names.
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "vrenk_errors.h"
#include "vrenk_global.h"

namespace {

std::mutex catalog_mutex;
bool catalog_opened = false;
nl_catd catalog = reinterpret_cast<nl_catd>(-1);

bool catalog_valid(nl_catd c) { return c != reinterpret_cast<nl_catd>(-1); }

// The message locale: the program's own choice when it set one, otherwise
// the environment's (LC_ALL, then LC_MESSAGES, then LANG), or NULL.
const char *message_locale() {
  const char *set = std::setlocale(LC_MESSAGES, nullptr);
  if (set && std::strcmp(set, "C") != 0 && std::strcmp(set, "POSIX") != 0) return set;
  for (const char *var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char *v = std::getenv(var);
    if (v && *v) return v;
  }
  return nullptr;
}

// "C" and "POSIX", with or without a codeset or modifier, and "en" with or
// without a territory.
bool english_locale(const char *name) {
  if (!name || !*name) return true;
  auto named = [name](const char *base) {
    const size_t n = std::strlen(base);
    return std::strncmp(name, base, n) == 0 &&
           (name[n] == '\0' || name[n] == '.' || name[n] == '@' ||
            (name[n] == '_' && std::strcmp(base, "en") == 0));
  };
  return named("C") || named("POSIX") || named("en");
}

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
    if (!english_locale(message_locale())) catalog = catopen("kov", NL_CAT_LOCALE);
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
