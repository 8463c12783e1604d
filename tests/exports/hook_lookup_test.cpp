// The hooks that the dependency's tools call back into, and the minimal
// array interface, are exported from libkov: a separate shared object finds
// each by name, and the address it finds lies in libkov. Calls through the
// found addresses reach the library's own state.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <limits.h>
#include <link.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "vrenk_pub_threads.h"

extern "C" {
// Every name takes two routes that must agree: the probe resolves it to an address with dlsym and
// maps that address back to a file with dladdr, while kov_file finds the library by walking the
// loader's list of objects. Both paths are resolved before they are compared. The last test goes
// further and calls some hooks through the found pointers, comparing the results with direct calls
// or fixed values.
void *kov_probe_lookup(const char *name);
const char *kov_probe_defining_file(void *p);
const char *kov_probe_own_file(void);
}

namespace {

// The strings go to dlsym unchanged, so each must match its exported symbol exactly, trailing
// underscore included.
const char *const kHooks[] = {"pumma_i_ictxt_",
                              "kov_thread_getpbbuf",
                              "kov_thread_ptop",
                              "kov_i_mt_is_enabled_",
                              "kov_thread_clartg_lock_",
                              "kov_thread_clartg_unlock_",
                              "kov_thread_zlartg_lock_",
                              "kov_thread_zlartg_unlock_",
                              "kov_thread_dlartg_lock_",
                              "kov_thread_dlartg_unlock_",
                              "kov_thread_slartg_lock_",
                              "kov_thread_slartg_unlock_",
                              "kov_thread_dlamch_lock_",
                              "kov_thread_dlamch_unlock_",
                              "kov_thread_slamch_lock_",
                              "kov_thread_slamch_unlock_",
                              "pxerbla_"};

const char *const kMinimalInterface[] = {
    "KOV_DefineArray",     "DefineArray",   "DefineArrayDescriptor", "AttachArrayDescriptor",
    "KOV_UnDefineArray",   "UnDefineArray", "DeleteArrayDescriptor", "AllocateProcessorGrid",
    "DeleteProcessorGrid", "definearray_",  "kov_definearray_",      "undefinearray_",
    "kov_undefinearray_"};

// Resolves symbolic links so that one file reached by two spellings compares equal; a path that
// cannot be resolved comes back as given.
std::string real_path(const char *p) {
  char buf[PATH_MAX];
  return realpath(p, buf) ? std::string(buf) : std::string(p);
}

// The loaded libkov, by the loader's own list of objects.
std::string kov_file() {
  link_map *lm = nullptr;
  // A null name gives the handle of the main program, whose link map heads the list, so following
  // l_next reaches the objects loaded after it.
  void *self = dlopen(nullptr, RTLD_NOW);
  if (!self || dlinfo(self, RTLD_DI_LINKMAP, &lm) != 0) return "";
  for (; lm; lm = lm->l_next)
    if (lm->l_name && std::strstr(lm->l_name, "/libkov.so")) return real_path(lm->l_name);
  return "";
}

// ASSERT_NE returns from this helper only, so a caller's loop carries on and reports each missing
// name.
void expect_in_libkov(const char *name) {
  void *p = kov_probe_lookup(name);
  ASSERT_NE(p, nullptr) << name << " is not found";
  EXPECT_EQ(real_path(kov_probe_defining_file(p)), kov_file()) << name;
}

TEST(HookLookup, TheProbeIsASeparateObject) {
  ASSERT_FALSE(kov_file().empty());
  const std::string probe = real_path(kov_probe_own_file());
  EXPECT_NE(probe.find("hook_probe"), std::string::npos) << probe;
  EXPECT_NE(probe, kov_file());
}

TEST(HookLookup, HooksAreFoundInTheLibrary) {
  for (const char *name : kHooks) expect_in_libkov(name);
}

TEST(HookLookup, MinimalArrayInterfaceIsFoundInTheLibrary) {
  for (const char *name : kMinimalInterface) expect_in_libkov(name);
}

TEST(HookLookup, CallsThroughTheFoundAddressesReachTheLibrary) {
  using Ictxt = void (*)(int *, int *);
  auto ictxt = reinterpret_cast<Ictxt>(kov_probe_lookup("pumma_i_ictxt_"));
  ASSERT_NE(ictxt, nullptr);
  // A set flag of 1 stores 7 through the found pointer; the direct call with 0 reads it back. Two
  // copies of the state would leave the values different.
  int context = 7, set = 1;
  ictxt(&context, &set);
  int read = -1, get = 0;
  pumma_i_ictxt_(&read, &get);
  EXPECT_EQ(read, 7);

  using Getpbbuf = void (*)(KOV_pbbuf_t **);
  auto getpbbuf = reinterpret_cast<Getpbbuf>(kov_probe_lookup("kov_thread_getpbbuf"));
  ASSERT_NE(getpbbuf, nullptr);
  KOV_pbbuf_t *found = nullptr, *direct = nullptr;
  getpbbuf(&found);
  kov_thread_getpbbuf(&direct);
  // Checked before the comparison, since two null pointers would also be equal, and before the
  // dereference below.
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found, direct);
  EXPECT_EQ(found->abort_context, -1);

  using Ptop = void (*)(char **);
  auto ptop = reinterpret_cast<Ptop>(kov_probe_lookup("kov_thread_ptop"));
  ASSERT_NE(ptop, nullptr);
  char *tops = nullptr;
  ptop(&tops);
  ASSERT_NE(tops, nullptr);
  // The explicit length reads six characters without relying on a terminator.
  EXPECT_EQ(std::string(tops, 6), "      ");

  using MtEnabled = void (*)(int *);
  auto mt = reinterpret_cast<MtEnabled>(kov_probe_lookup("kov_i_mt_is_enabled_"));
  ASSERT_NE(mt, nullptr);
  // The starting values differ, so the comparison fails if neither call writes.
  int through = -1, plain = -2;
  mt(&through);
  kov_i_mt_is_enabled_(&plain);
  EXPECT_EQ(through, plain);
  EXPECT_TRUE(through == 0 || through == 1);

  for (const char *pair : {"clartg", "zlartg"}) {
    using Lock = void (*)(void);
    auto lock = reinterpret_cast<Lock>(
        kov_probe_lookup(("kov_thread_" + std::string(pair) + "_lock_").c_str()));
    auto unlock = reinterpret_cast<Lock>(
        kov_probe_lookup(("kov_thread_" + std::string(pair) + "_unlock_").c_str()));
    ASSERT_NE(lock, nullptr);
    ASSERT_NE(unlock, nullptr);
    // Unlocking at once leaves the lock free for later users; the check is only that both calls
    // return.
    lock();
    unlock();
  }
}

}  // namespace
