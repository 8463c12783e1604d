// Which variant of the platform math library is loaded: 1 when a loaded
// libkalvix is not one of the processor-tuned builds, else 0 (also when
// none is loaded).
#include <dlfcn.h>
#include <link.h>

#include <cstdio>
#include <cstring>
#include <mutex>

#include "vrenk_sysinfo.h"

extern "C" int KOV_i_check_libkalvix_xarch(void) {
  static std::mutex check_mutex;
  static bool checked = false;
  static int answer = 0;
  std::lock_guard<std::mutex> lock(check_mutex);
  if (checked) return answer;
  checked = true;
  for (int v = 1; v <= 9; ++v) {
    char name[32];
    std::snprintf(name, sizeof name, "libkalvix.so.%d", v);
    void *h = dlmopen(LM_ID_BASE, name, RTLD_LAZY | RTLD_NOLOAD);
    if (!h) continue;
    struct link_map *map = nullptr;
    if (dlinfo(h, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) {
      const char *path = map->l_name;
      if (!std::strstr(path, "lib/v9/libkalvix") && !std::strstr(path, "lib/v9a/libkalvix") &&
          !std::strstr(path, "lib/v9b/libkalvix"))
        answer = 1;
    }
    dlclose(h);
    break;
  }
  return answer;
}
