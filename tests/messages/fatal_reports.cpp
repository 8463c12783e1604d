// Fatal reports end the whole job. The last process of the job makes the
// report named on the command line while every other process waits in a
// barrier, which only the end of the job releases.
#include <cstring>
#include <string>

#include <mpi.h>

#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_safety.h"

extern "C" {
void Cblacs_get(int context, int what, int *value);
void Cblacs_gridinit(int *context, const char *order, int nprow, int npcol);
void descinit_(int *desc, int *m, int *n, int *mb, int *nb, int *irsrc, int *icsrc, int *ctxt,
               int *lld, int *info);
}

int main(int argc, char **argv) {
  std::string what = argc > 1 ? argv[1] : "";
  if (what == "before_start") KOV_i_error_internal("vrenk_test", 7);
  MPI_Init(&argc, &argv);
  KOV_init();
  int rank, size;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  if (what == "pxerbla") {
    // A ScaLAPACK routine handed a bad argument calls the library's hook.
    int ctxt;
    Cblacs_get(0, 0, &ctxt);
    Cblacs_gridinit(&ctxt, "Row", 1, size);
    int desc[9], m = -1, n = 4, mb = 2, nb = 2, zero = 0, lld = 1, info = 0;
    descinit_(desc, &m, &n, &mb, &nb, &zero, &zero, &ctxt, &lld, &info);
    return 0;
  }
  if (rank == size - 1) {
    VRENK_i_safety_beginproc("KOV_free");
    if (what == "malloc") KOV_i_error_malloc();
    if (what == "memalign") KOV_i_error_memalign();
    if (what == "realloc") KOV_i_error_realloc();
    if (what == "unknown_desc") KOV_i_error_invalid_desc();
    if (what == "not_dense") KOV_i_error_desc_not_dense();
    if (what == "not_sparse") KOV_i_error_desc_not_sparse();
    if (what == "no_such_code") KOV_i_errno_to_string(12345);
    if (what == "unbalanced") {
      VRENK_i_safety_endproc();
      VRENK_i_safety_endproc();
      VRENK_i_safety_endproc();
    }
  }
  MPI_Barrier(MPI_COMM_WORLD);
  KOV_exit();
  MPI_Finalize();
  return 0;
}
