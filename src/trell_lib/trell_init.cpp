// The flag by which an attached debugger tells that the library has started.
#include "vrenk_global.h"

extern "C" {

volatile int TRELL_kov_initialized = 0;

int TRELL_kov_init(void) {
  if (TRELL_kov_initialized == 0) TRELL_kov_initialized = 1;
  return 0;
}

}  // extern "C"
