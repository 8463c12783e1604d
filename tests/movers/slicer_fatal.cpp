// Misuses of the array slicer end the process with the slicer's internal
// error. The case is named on the command line.
#include <mpi.h>

#include <string>
#include <vector>

#include <kov/kov-c.h>
#include "vrenk_desc.h"
#include "vrenk_slicer.h"

// Builds two arrays of equal extents on a grid split along axis 1, then feeds them to the slicer
// in the one wrong way the argument names. A misuse should never return to the code below its
// branch. An absent or unknown name runs no branch and exits with 0.
int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  MPI_Init(&argc, &argv);
  KOV_init();
  int np;
  MPI_Comm_size(MPI_COMM_WORLD, &np);
  int shape[3] = {1, np, 1}, ext[3] = {4, 2 * np, 3}, blocks[3] = {2, 2, 1}, other[3] = {2, 2, 3};
  KOV_pgrid_t g;
  KOV_set_process_grid(&g, 3, VRENK_MAJOR_COLUMN, shape, 0, nullptr);
  KOV_array_t a, b;
  KOV_declare_detailed(&a, nullptr, 3, ext, KOV_TYPE_REAL8, blocks, nullptr, nullptr, g, KOV_USE_MALLOC);
  KOV_declare_detailed(&b, nullptr, 3, ext, KOV_TYPE_INT8, other, nullptr, nullptr, g, KOV_USE_MALLOC);
  auto *da = static_cast<VRENK_descriptor_p>(a), *db = static_cast<VRENK_descriptor_p>(b);
  VRENK_descriptor_p s = nullptr;
  if (what == "decreasing_axes") {
    const int data[] = {1, 0};
    VRENK_i_setup_array_slicer(da, 2, data);
  } else if (what == "axis_outside") {
    const int data[] = {1, 5};
    VRENK_i_setup_array_slicer(da, 2, data);
  } else if (what == "block_mismatch") {
    const int data[] = {0, 1};
    VRENK_i_setup_array_slicer(da, 2, data);
    VRENK_i_create_sliced_desc(db, &s);
  } else if (what == "integer8") {
    // Setup and slice both use db, so the block sizes agree and only the 8-byte integer type is at
    // odds. The loop carries on into the copy.
    const int data[] = {0, 1};
    VRENK_i_setup_array_slicer(db, 2, data);
    VRENK_i_create_sliced_desc(db, &s);
    while (VRENK_i_do_an_instance()) VRENK_i_copy_array_to_slice(db, s);
  }
  KOV_exit();
  MPI_Finalize();
  return 0;
}
