// A catalogue found through NLSPATH serves, in a message locale other than
// English, the entries it has whose conversions match the built-in texts;
// everything else, and every text in an English or unset message locale,
// prints in English.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_safety.h"

namespace {

struct Env {
  const char *lc_all, *lc_messages, *lang;
};

void set_or_unset(const char *name, const char *value) {
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

// The reports printed in one run of the library under the given message
// locale and NLSPATH.
std::string reports(const Env &env, const char *nlspath) {
  set_or_unset("LC_ALL", env.lc_all);
  set_or_unset("LC_MESSAGES", env.lc_messages);
  set_or_unset("LANG", env.lang);
  setenv("NLSPATH", nlspath, 1);
  EXPECT_EQ(KOV_init(), 0);
  KOV_set_safety(2);
  std::string err;
  {
    kovtest::Capture c;
    VRENK_i_safety_beginproc("KOV_sort");
    KOV_i_perror(KOV_ERR_ARG_DTYPE);                // 2/3: translated
    const int args[] = {1, 3};
    KOV_i_perror_args(KOV_ERR_ARG_DTYPE, 2, args);  // 2/2: not in the catalogue
    KOV_i_error_thread_desc_locked();               // 6/5: conversions differ
    KOV_i_error_nans_found(4);                      // 6/2: an extra conversion
    KOV_i_error_nans_found_zeroed(4);               // 6/3: %n is never used
    VRENK_i_safety_endproc();
    err = c.text();
  }
  EXPECT_EQ(KOV_exit(), 0);
  unsetenv("NLSPATH");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  unsetenv("LANG");
  return err;
}

std::string english_tail(const std::string &rank) {
  return "KOV error: KOV_sort (process " + rank +
         "), error = KOV_ERR_ARG_DTYPE for arguments 1, 3\n" +
         "KOV warning: data already locked by another thread\n" + "KOV warning: KOV_sort (process " +
         rank + "), NaNs detected in argument 4\n" + "KOV warning: KOV_sort (process " + rank +
         "), setting NaNs in argument 4 to zero\n";
}

}  // namespace

TEST(Catalog, MessageLocaleChoosesBetweenCatalogueAndEnglish) {
  const std::string rank = std::to_string(kovtest::world_rank());
  const std::string english =
      "KOV error: KOV_sort (process " + rank + "), error = KOV_ERR_ARG_DTYPE\n" + english_tail(rank);
  const std::string translated =
      "KOV Fehler: KOV_sort (Prozess " + rank + "), Fehler = KOV_ERR_ARG_DTYPE\n" +
      english_tail(rank);
  const std::string catalogue = KOV_TEST_CATALOG_DIR "/%N.cat";
  struct Case {
    Env env;
    bool translate;
  } cases[] = {
      {{"de_DE.UTF-8", nullptr, nullptr}, true},
      {{nullptr, "fr_FR", nullptr}, true},
      {{nullptr, nullptr, "ca_ES.UTF-8"}, true},      // begins with C, is not C
      {{"de_DE", nullptr, "C"}, true},                // LC_ALL comes first
      {{"C", "de_DE", "de_DE"}, false},
      {{"POSIX", nullptr, nullptr}, false},
      {{"C.UTF-8", nullptr, nullptr}, false},
      {{"en_GB.UTF-8", nullptr, nullptr}, false},
      {{nullptr, "en_US", "de_DE"}, false},           // LC_MESSAGES before LANG
      {{"", "", ""}, false},                          // empty means unset
      {{nullptr, nullptr, nullptr}, false},
  };
  for (const Case &c : cases) {
    const std::string where = std::string("LC_ALL=") + (c.env.lc_all ? c.env.lc_all : "(unset)") +
                              " LC_MESSAGES=" + (c.env.lc_messages ? c.env.lc_messages : "(unset)") +
                              " LANG=" + (c.env.lang ? c.env.lang : "(unset)");
    EXPECT_EQ(reports(c.env, catalogue.c_str()), c.translate ? translated : english) << where;
  }
  // Without a catalogue every text is the built-in English one.
  EXPECT_EQ(reports({"de_DE.UTF-8", nullptr, nullptr}, "/nonexistent/%N.cat"), english);
  ASSERT_EQ(KOV_init(), 0);
}
