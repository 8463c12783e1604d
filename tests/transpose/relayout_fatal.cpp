// Misuses of the re-layout functions end the process with their internal
// error. The case is named on the command line.
#include <mpi.h>

#include <string>

#include <kov/kov-c.h>
#include "vrenk_desc.h"
#include "vrenk_relayout.h"

int main(int argc, char **argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  MPI_Init(&argc, &argv);
  KOV_init();
  int ext[2] = {6, 5}, flags[2] = {0, 0};
  KOV_array_t a = nullptr;
  VRENK_declare(&a, 2, ext, KOV_TYPE_REAL8, flags);
  auto *da = static_cast<VRENK_descriptor_p>(a);
  VRENK_descriptor_p b = nullptr;
  if (what == "vector_of_rank_2") {
    VRENK_i_create_diffblock_vector(da, &b, 2, 0);
  } else if (what == "alias_of_same_rank") {
    const int positions[1] = {0};
    VRENK_i_create_padded_array_alias(da, &b, 2, positions);
  }
  KOV_exit();
  MPI_Finalize();
  return 0;
}
