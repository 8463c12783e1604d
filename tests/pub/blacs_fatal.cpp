// Errors of the grid layer end the whole job with a non-zero status. The
// case named on the command line runs on the processes that make the
// failing call; every other process waits in a barrier that only the end of
// the job releases.
#include <mpi.h>

#include <string>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_global.h"

// With `fail_posts` set, every non-blocking send fails with a class the
// layer posts again: the layer must give up and report, not loop.
static bool fail_posts = false;
extern "C" int MPI_Isend(const void *buf, int count, MPI_Datatype type, int dest, int tag,
                         MPI_Comm comm, MPI_Request *request) {
  if (fail_posts) return MPI_ERR_OTHER;
  return PMPI_Isend(buf, count, type, dest, tag, comm, request);
}

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  MPI_Init(&argc, &argv);
  int me, np;
  Cblacs_pinfo(&me, &np);
  if (what == "illegal_grid") {
    // Checked against the size of the communicator the grid is built on.
    MPI_Comm evens;
    MPI_Comm_split(MPI_COMM_WORLD, me % 2, me, &evens);
    if (me % 2 == 0) {
      int ctxt = Csys2blacs_handle(evens);
      Cblacs_gridinit(&ctxt, "R", 0, 2);
    }
  } else if (what == "grid_too_large") {
    MPI_Comm evens;
    MPI_Comm_split(MPI_COMM_WORLD, me % 2, me, &evens);
    if (me % 2 == 0) {
      int ctxt = Csys2blacs_handle(evens);
      std::vector<int> map(np, 0);
      Cblacs_gridmap(&ctxt, map.data(), 1, 1, np);
    }
  } else if (what == "exit_unknown") {
    // Once contexts are no longer shared, an exit checks its argument.
    KOV_exit();
    KOV_init();
    if (me == np - 1) Cblacs_gridexit(5000);
  } else if (what == "null_handle") {
    if (me == np - 1) Csys2blacs_handle(MPI_COMM_NULL);
  } else if (what == "post_keeps_failing") {
    int ctxt;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "R", 1, 1);
    if (me == 0) {
      double x = 1;
      fail_posts = true;
      Cdgesd2d(ctxt, 1, 1, &x, 1, 0, 0);
    }
  } else if (what == "unknown_scope" || what == "unknown_topology") {
    int ctxt;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "R", 1, np);
    double x = 1;
    if (me == 0) {
      if (what == "unknown_scope")
        Cdgebs2d(ctxt, "x", " ", 1, 1, &x, 1);
      else
        Cdgebs2d(ctxt, "r", "0", 1, 1, &x, 1);
    }
  } else if (what == "combine_unknown_scope" || what == "combine_unknown_topology") {
    // Every process makes the failing call; the first report ends the job.
    int ctxt;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "R", 1, np);
    double x = 1;
    int r, c;
    if (what == "combine_unknown_scope")
      Cdgamx2d(ctxt, "q", " ", 1, 1, &x, 1, &r, &c, 1, -1, -1);
    else
      Cdgsum2d(ctxt, "A", "x", 1, 1, &x, 1, -1, -1);
  } else if (what == "unknown_handle") {
    if (me == np - 1) Cblacs2sys_handle(7);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Finalize();
  return 0;
}
