// A catalogue found through NLSPATH serves the entries it has whose
// conversions match the built-in texts; everything else prints in English.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_safety.h"

TEST(Catalog, TranslatedEntriesAndEnglishForTheRest) {
  setenv("NLSPATH", KOV_TEST_CATALOG_DIR "/%N.cat", 1);
  ASSERT_EQ(KOV_init(), 0);
  KOV_set_safety(2);
  const std::string rank = std::to_string(kovtest::world_rank());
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
  EXPECT_EQ(err, "KOV Fehler: KOV_sort (Prozess " + rank + "), Fehler = KOV_ERR_ARG_DTYPE\n" +
                     "KOV error: KOV_sort (process " + rank +
                     "), error = KOV_ERR_ARG_DTYPE for arguments 1, 3\n" +
                     "KOV warning: data already locked by another thread\n" +
                     "KOV warning: KOV_sort (process " + rank + "), NaNs detected in argument 4\n" +
                     "KOV warning: KOV_sort (process " + rank +
                     "), setting NaNs in argument 4 to zero\n");
  ASSERT_EQ(KOV_exit(), 0);

  // Without a catalogue every text is the built-in English one.
  setenv("NLSPATH", "/nonexistent/%N.cat", 1);
  ASSERT_EQ(KOV_init(), 0);
  KOV_set_safety(2);
  {
    kovtest::Capture c;
    KOV_i_perror(KOV_ERR_ARG_DTYPE);
    err = c.text();
  }
  EXPECT_EQ(err, "KOV error: main (process " + rank + "), error = KOV_ERR_ARG_DTYPE\n");
  ASSERT_EQ(KOV_exit(), 0);
  unsetenv("NLSPATH");
}
