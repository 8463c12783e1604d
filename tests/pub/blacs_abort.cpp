// Ends the job from one process while every other process waits in a
// barrier: through the abort entries of the grid layer, or through a grid
// layer error. The case is the first argument:
//   c<N>   Cblacs_abort(grid, N) from the last process
//   f<N>   blacs_abort_(grid, N) from the last process
//   exited Cblacs_abort(5) with a context the layer's exit has released
//   grid0  Cblacs_gridinit with 0 process rows on the last process
// Returning normally would be a failure: the program then exits with 0 and
// prints nothing that the expectation matches.
#include <mpi.h>

#include <cstdlib>
#include <string>

#include "vrenk_blacs.h"

int main(int argc, char **argv) {
  const std::string kase = argc > 1 ? argv[1] : "";
  int me = 0, np = 1;
  Cblacs_pinfo(&me, &np);
  const int nprow = np == 4 ? 2 : 1, npcol = np / nprow;
  int ctxt = -1;
  Cblacs_get(-1, 0, &ctxt);
  Cblacs_gridinit(&ctxt, "R", nprow, npcol);
  if (kase == "exited") Cblacs_exit(1);  // the library's shut-down releases every context
  if (me == np - 1) {
    if (kase == "grid0") {
      int bad = -1;
      Cblacs_get(-1, 0, &bad);
      Cblacs_gridinit(&bad, "R", 0, 1);
    } else if (kase == "exited") {
      Cblacs_abort(ctxt, 5);
    } else if (kase.size() > 1 && kase[0] == 'c') {
      Cblacs_abort(ctxt, std::atoi(kase.c_str() + 1));
    } else if (kase.size() > 1 && kase[0] == 'f') {
      int code = std::atoi(kase.c_str() + 1);
      blacs_abort_(&ctxt, &code);
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
  int down = 0;
  MPI_Finalized(&down);
  if (!down) MPI_Finalize();
  return 0;
}
