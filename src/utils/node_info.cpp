// Page size and processor kind, recorded by every start-up.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "vrenk_entry_store.h"
#include "vrenk_errors.h"
#include "vrenk_sysinfo.h"

namespace {
int kov_pagesize = 0;
KOV_chip_t kov_chiptype = UNKNOWN;
}  // namespace

extern "C" {

// Without an instruction-set list to read, the processor is of the X86 kind.
int KOV_i_chip_init(void) {
  kov_chiptype = X86;
  return 0;
}

KOV_chip_t KOV_i_chip(void) { return kov_chiptype; }
int KOV_i_page_size(void) { return kov_pagesize; }

void VRENK_i_init_nodeinfo(int *code) {
  *code = 0;
  kov_pagesize = getpagesize();
  if (KOV_i_chip_init() != 0) KOV_i_error_internal("vrenk_system", 166);
}

void VRENK_i_nodename(char *buffer) {
  struct utsname u;
  if (uname(&u) == 0)
    std::strcpy(buffer, u.nodename);
  else
    buffer[0] = '\0';
}

int VRENK_i_nodeinfo_cleanup(void) {
  lock_global_info(0);
  VRENK_i_delete_glist();
  unlock_global_info(0);
  return 0;
}

long KOV_i_ncpus_online(void) { return sysconf(_SC_NPROCESSORS_ONLN); }

}  // extern "C"
