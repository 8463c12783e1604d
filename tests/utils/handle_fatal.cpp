// Handles the translators refuse end the whole job. The last process
// translates the handle named on the command line while every other process
// waits in a barrier, which only the end of the job releases.
#include <cstdint>
#include <string>

#include <mpi.h>

#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_safety.h"

namespace {

struct Record {
  intptr_t magic;
};

}  // namespace

int main(int argc, char **argv) {
  std::string what = argc > 1 ? argv[1] : "";
  MPI_Init(&argc, &argv);
  KOV_init();
  int rank, size;
  MPI_Comm_rank(MPI_COMM_WORLD, &rank);
  MPI_Comm_size(MPI_COMM_WORLD, &size);
  Record stray{102}, sparse{103}, grid{105};
  void *small = reinterpret_cast<void *>(uintptr_t{101});
  VRENK_i_handle_register(&sparse);
  VRENK_i_handle_register(&grid);
  if (rank == size - 1) {
    VRENK_i_safety_beginproc("KOV_zero_elements");
    if (what == "any_of_stray") KOV_i_translate_desc(&stray, nullptr);
    if (what == "any_of_null") KOV_i_translate_desc(nullptr, nullptr);
    if (what == "dense_of_stray") VRENK_i_translate_to_vrenk_desc(&stray);
    if (what == "dense_of_small") VRENK_i_translate_to_vrenk_desc(small);
    if (what == "dense_of_sparse") VRENK_i_translate_to_vrenk_desc(&sparse);
    if (what == "dense_of_grid") VRENK_i_translate_to_vrenk_desc(&grid);
  }
  MPI_Barrier(MPI_COMM_WORLD);
  KOV_exit();
  MPI_Finalize();
  return 0;
}
