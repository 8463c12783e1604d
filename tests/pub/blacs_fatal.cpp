// Errors of the grid layer end the whole job with a non-zero status. The
// case named on the command line runs on the processes that make the
// failing call; every other process waits in a barrier that only the end of
// the job releases.
#include <mpi.h>

#include <climits>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_global.h"

// Failures injected as MPI reports them: the communicator's error handler
// is called with the code, and the code is returned when the handler
// returns. With `fail_posts` set every non-blocking send fails with the
// class `post_class`; with `fail_recvs` set every blocking receive fails
// with a class the layer would retry in a post.
static bool fail_posts = false, fail_recvs = false;
static int post_class = MPI_ERR_OTHER;

static int injected(MPI_Comm comm, int code) {
  PMPI_Comm_call_errhandler(comm, code);
  return code;
}

extern "C" int MPI_Isend(const void *buf, int count, MPI_Datatype type, int dest, int tag,
                         MPI_Comm comm, MPI_Request *request) {
  if (fail_posts) return injected(comm, post_class);
  return PMPI_Isend(buf, count, type, dest, tag, comm, request);
}

extern "C" int MPI_Recv(void *buf, int count, MPI_Datatype type, int source, int tag,
                        MPI_Comm comm, MPI_Status *status) {
  if (fail_recvs) return injected(comm, MPI_ERR_OTHER);
  return PMPI_Recv(buf, count, type, source, tag, comm, status);
}

namespace {

// The entries that take a context, each called with valid arguments but
// the context: `ctxt.ENTRY.KIND` calls ENTRY on the last process with a
// context number of that kind.
const std::map<std::string, std::function<void(int)>> &context_entries() {
  static double x = 1;
  static int r = 0, c = 0;
  static const std::map<std::string, std::function<void(int)>> table = {
      {"pnum", [](int ctxt) { Cblacs_pnum(ctxt, 0, 0); }},
      {"pcoord", [](int ctxt) { Cblacs_pcoord(ctxt, 0, &r, &c); }},
      {"get", [](int ctxt) { Cblacs_get(ctxt, 10, &r); }},
      {"set", [](int ctxt) { int two = 2; Cblacs_set(ctxt, 11, &two); }},
      {"kbsid", [](int ctxt) { Ckbsid(ctxt, "All"); }},
      {"gesd2d", [](int ctxt) { Cdgesd2d(ctxt, 1, 1, &x, 1, 0, 0); }},
      {"gerv2d", [](int ctxt) { Cdgerv2d(ctxt, 1, 1, &x, 1, 0, 0); }},
      {"trsd2d", [](int ctxt) { Cdtrsd2d(ctxt, "U", "N", 1, 1, &x, 1, 0, 0); }},
      {"gesd2d_f", [](int ctxt) { int one = 1, zero = 0; dgesd2d_(&ctxt, &one, &one, &x, &one, &zero, &zero); }},
      {"gebs2d", [](int ctxt) { Cdgebs2d(ctxt, "All", " ", 1, 1, &x, 1); }},
      {"gebr2d", [](int ctxt) { Cdgebr2d(ctxt, "All", " ", 1, 1, &x, 1, 0, 0); }},
      {"gsum2d", [](int ctxt) { Cdgsum2d(ctxt, "All", " ", 1, 1, &x, 1, -1, -1); }},
      {"gamx2d", [](int ctxt) { Cdgamx2d(ctxt, "All", " ", 1, 1, &x, 1, &r, &c, 1, -1, -1); }},
  };
  return table;
}

// A context number of each kind; the grids are made by every process.
int context_of_kind(const std::string &kind) {
  if (kind == "negative") return -3;
  if (kind == "huge") return INT_MAX;
  int ctxt;
  Cblacs_get(0, 0, &ctxt);
  if (kind == "outside") {  // -1 of a process outside a grid
    Cblacs_gridinit(&ctxt, "R", 1, 1);
    return ctxt;
  }
  int np;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  Cblacs_gridinit(&ctxt, "R", 1, np);
  if (kind == "exited") {
    Cblacs_gridexit(ctxt);  // the last exit gives the number back
    return ctxt;
  }
  return 900;  // inside the table, never made
}

}  // namespace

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
  } else if (what == "post_keeps_failing" || what == "post_fatal_class") {
    // A transient class retried until the layer gives up, and a class that
    // is not retried at all.
    int ctxt;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "R", 1, 1);
    if (me == 0) {
      double x = 1;
      if (what == "post_fatal_class") post_class = MPI_ERR_TAG;
      fail_posts = true;
      Cdgesd2d(ctxt, 1, 1, &x, 1, 0, 0);
    }
  } else if (what == "recv_failure_stays_fatal") {
    // Outside a post the layer's error handler ends the job, as MPI's
    // default handler does.
    int ctxt;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "R", 1, 1);
    if (me == 0) {
      double x = 1;
      Cdgesd2d(ctxt, 1, 1, &x, 1, 0, 0);
      fail_recvs = true;
      Cdgerv2d(ctxt, 1, 1, &x, 1, 0, 0);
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
  } else if (what.rfind("ctxt.", 0) == 0) {
    const size_t dot = what.rfind('.');
    const std::string entry = what.substr(5, dot - 5), kind = what.substr(dot + 1);
    const int ctxt = context_of_kind(kind);
    if (me == np - 1) context_entries().at(entry)(ctxt);
  } else if (what.rfind("map_", 0) == 0) {
    // Every process makes the same call with the same map.
    int ctxt;
    Cblacs_get(0, 0, &ctxt);
    std::vector<int> map(np);
    for (int i = 0; i < np; ++i) map[i] = i;
    if (what == "map_twice") map[np - 1] = 0;
    if (what == "map_beyond") map[np - 1] = np;
    if (what == "map_negative") map[0] = -1;
    if (what == "map_short_ld") {
      Cblacs_gridmap(&ctxt, map.data(), 0, 1, np);
    } else if (what == "map_null") {
      Cblacs_gridmap(&ctxt, nullptr, 1, 1, np);
    } else if (what == "map_null_f") {
      int ld = 1, one = 1, zero = 0;
      blacs_get_(&zero, &zero, &ctxt);
      blacs_gridmap_(&ctxt, nullptr, &ld, &one, &np);
    } else {
      Cblacs_gridmap(&ctxt, map.data(), 1, 1, np);
    }
  } else if (what.rfind("outside.", 0) == 0) {
    // Coordinates outside a 1 x np grid, on the last process.
    int ctxt;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "R", 1, np);
    double x = 1;
    int one = 1, zero = 0, minus2 = -2;
    if (me == np - 1) {
      if (what == "outside.send_column") Cdgesd2d(ctxt, 1, 1, &x, 1, 0, -2);
      if (what == "outside.send_column_f") dgesd2d_(&ctxt, &one, &one, &x, &one, &zero, &minus2);
      if (what == "outside.tri_send_column") Cdtrsd2d(ctxt, "L", "U", 1, 1, &x, 1, 0, np);
      if (what == "outside.recv_row") Cdgerv2d(ctxt, 1, 1, &x, 1, 1, 0);
      if (what == "outside.bcast_row_scope") Cdgebr2d(ctxt, "Row", " ", 1, 1, &x, 1, 0, -2);
      if (what == "outside.bcast_column_scope") Cdgebr2d(ctxt, "Col", "i", 1, 1, &x, 1, 1, 0);
      if (what == "outside.bcast_all_scope") Citrbr2d(ctxt, "All", "h", "U", "N", 1, 1, &one, 1, 0, np);
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
  MPI_Finalize();
  return 0;
}
