// What shut-down releases beside the runtime's own state: the shared
// grid-context cache and the process grids. Neither holds anything until a
// grid is made.
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"

extern "C" {

void *KOV_i_blacs_context_set(int) { return nullptr; }
void KOV_i_blacs_context_freelist(void *) {}
int VRENK_i_delete_all_procgrids(void) { return 0; }

}  // extern "C"
