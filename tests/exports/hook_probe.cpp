// A shared object of its own, not linked against libkov, that looks names
// up the way a tool of the dependency built apart from the library would:
// through the global scope of the running program.
#include <dlfcn.h>

#include <cstdio>

extern "C" __attribute__((visibility("default"))) void *kov_probe_lookup(const char *name) {
  return dlsym(RTLD_DEFAULT, name);
}

// The file of the object whose mapping holds p, or "" when none does.
extern "C" __attribute__((visibility("default"))) const char *kov_probe_defining_file(void *p) {
  Dl_info info{};
  if (!p || !dladdr(p, &info) || !info.dli_fname) return "";
  return info.dli_fname;
}

// The file of the probe itself.
extern "C" __attribute__((visibility("default"))) const char *kov_probe_own_file(void) {
  return kov_probe_defining_file(reinterpret_cast<void *>(&kov_probe_lookup));
}
