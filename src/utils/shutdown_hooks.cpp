// The process grids that shut-down releases. No grid is registered until
// grids are made, so there is nothing to release and the answer is 0.
#include "vrenk_proc_grid.h"

extern "C" int VRENK_i_delete_all_procgrids(void) { return 0; }
