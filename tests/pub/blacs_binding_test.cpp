// The program links ScaLAPACK's Debian build, which carries a BLACS of its
// own, after libkov: every public BLACS name must still resolve to libkov's
// definition, for the program and for ScaLAPACK's own calls, and none of
// the layer's internal names may be exported by libkov.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <link.h>
#include <mpi.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vrenk_blacs.h"

extern "C" void descinit_(int *desc, int *m, int *n, int *mb, int *nb, int *irsrc, int *icsrc,
                          int *ictxt, int *lld, int *info);

namespace {

#define PT2PT(L) "C" #L "gesd2d", "C" #L "gerv2d", "C" #L "trsd2d", "C" #L "trrv2d", \
    #L "gesd2d_", #L "gerv2d_", #L "trsd2d_", #L "trrv2d_"
#define BCAST(L) "C" #L "gebs2d", "C" #L "gebr2d", "C" #L "trbs2d", "C" #L "trbr2d", \
    #L "gebs2d_", #L "gebr2d_", #L "trbs2d_", #L "trbr2d_"
#define COMBINE(L) "C" #L "gsum2d", "C" #L "gamx2d", "C" #L "gamn2d", \
    #L "gsum2d_", #L "gamx2d_", #L "gamn2d_"

const char *const kPublic[] = {
    "Cblacs_pinfo", "Cblacs_setup", "Cblacs_exit", "Cblacs_abort", "Cblacs_barrier",
    "Cblacs_freebuff", "Cblacs_get", "Cblacs_set", "Cblacs_gridinit", "Cblacs_gridmap",
    "Cblacs_gridexit", "Cblacs_gridinfo", "Cblacs_pnum", "Cblacs_pcoord", "Csys2blacs_handle",
    "Cblacs2sys_handle", "Cfree_blacs_system_handle", "Cdcputime00", "Cdwalltime00", "Ckbsid",
    "Ckbrid", "Cksendid", "Ckrecvid",
    "blacs_pinfo_", "blacs_setup_", "blacs_exit_", "blacs_abort_", "blacs_barrier_",
    "blacs_freebuff_", "blacs_get_", "blacs_set_", "blacs_gridinit_", "blacs_gridmap_",
    "blacs_gridexit_", "blacs_gridinfo_", "blacs_pnum_", "blacs_pcoord_", "sys2blacs_handle_",
    "blacs2sys_handle_", "free_blacs_system_handle_", "dcputime00_", "dwalltime00_", "kbsid_",
    "kbrid_", "ksendid_", "krecvid_",
    PT2PT(i), PT2PT(s), PT2PT(d), PT2PT(c), PT2PT(z),
    BCAST(i), BCAST(s), BCAST(d), BCAST(c), BCAST(z),
    COMBINE(i), COMBINE(s), COMBINE(d), COMBINE(c), COMBINE(z)};

const char *const kInternal[] = {"BI_GetBuff",          "BI_Np",
                                 "BI_TreeComb",         "BI_dvvamx",
                                 "BI_dMPI_amx",         "KOV_get_combinerval",
                                 "KOV_GetBuff",         "bi_f77_init_",
                                 "KOV_blacbuff_malloc", "VRENK_thread_blacs_lock"};

std::string real_path(const char *p) {
  char buf[PATH_MAX];
  return realpath(p, buf) ? std::string(buf) : std::string(p);
}

// The first loaded object whose file name contains part, and a handle of it.
std::string loaded_file(const char *part, void **handle) {
  *handle = nullptr;
  link_map *lm = nullptr;
  void *self = dlopen(nullptr, RTLD_NOW);
  if (!self || dlinfo(self, RTLD_DI_LINKMAP, &lm) != 0) return "";
  for (; lm; lm = lm->l_next)
    if (lm->l_name && std::strstr(lm->l_name, part)) {
      *handle = dlopen(lm->l_name, RTLD_NOW | RTLD_NOLOAD);
      return real_path(lm->l_name);
    }
  return "";
}

// The file whose mapping holds address p.
std::string defining_file(void *p) {
  Dl_info info{};
  if (!p || !dladdr(p, &info) || !info.dli_fname) return "";
  return real_path(info.dli_fname);
}

struct Libraries {
  void *kov = nullptr, *scalapack = nullptr;
  std::string kov_file, scalapack_file;
  Libraries() {
    kov_file = loaded_file("/libkov.so", &kov);
    scalapack_file = loaded_file("/libscalapack", &scalapack);
  }
};

const Libraries &libs() {
  static Libraries l;
  return l;
}

TEST(BlacsBinding, BothLibrariesAreLoaded) {
  EXPECT_FALSE(libs().kov_file.empty());
  EXPECT_FALSE(libs().scalapack_file.empty()) << "ScaLAPACK is not loaded";
  EXPECT_NE(libs().kov_file, libs().scalapack_file);
}

TEST(BlacsBinding, PublicNamesResolveToTheLibrary) {
  EXPECT_EQ(std::size(kPublic), 156u);
  int competing = 0;
  for (const char *name : kPublic) {
    void *p = dlsym(RTLD_DEFAULT, name);
    EXPECT_EQ(defining_file(p), libs().kov_file) << name;
    // ScaLAPACK's own definition, when it has one, is a different one.
    if (libs().scalapack) {
      void *q = dlsym(libs().scalapack, name);
      if (q && defining_file(q) == libs().scalapack_file) {
        ++competing;
        EXPECT_NE(q, p) << name;
      }
    }
  }
  // Debian's ScaLAPACK defines every one of them: each lookup had a rival.
  EXPECT_EQ(competing, static_cast<int>(std::size(kPublic)));
}

TEST(BlacsBinding, InternalNamesAreNotExported) {
  ASSERT_NE(libs().kov, nullptr);
  for (const char *name : kInternal) {
    // A lookup through libkov's handle also searches its dependencies
    // (ScaLAPACK defines BI_ names of its own): no answer may be libkov's.
    void *p = dlsym(libs().kov, name);
    if (p) {
      EXPECT_NE(defining_file(p), libs().kov_file) << name;
    }
  }
  // Names that only libkov could hold are found nowhere.
  for (const char *name : {"KOV_GetBuff", "KOV_blacbuff_malloc", "VRENK_thread_blacs_lock"})
    EXPECT_EQ(dlsym(RTLD_DEFAULT, name), nullptr) << name;
}

// ScaLAPACK's calls bind to libkov too: its descriptor set-up accepts a
// context that only libkov's grid layer knows.
TEST(BlacsBinding, ScalapackCallsReachTheLibrary) {
  int me, np;
  Cblacs_pinfo(&me, &np);
  int ctxt;
  Cblacs_get(-1, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", 1, np);
  ASSERT_GE(ctxt, 0);
  int desc[9], m = 8, n = 8, mb = 2, nb = 2, zero = 0, lld = 8, info = -99;
  descinit_(desc, &m, &n, &mb, &nb, &zero, &zero, &ctxt, &lld, &info);
  EXPECT_EQ(info, 0);
  EXPECT_EQ(desc[1], ctxt);
  Cblacs_gridexit(ctxt);
  Cblacs_exit(1);
}

}  // namespace
