// Locking more than ten descriptors at once is an internal error in
// multithreaded mode.
#include <mpi.h>

#include <kov.h>
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_locks.h"

int main(int argc, char **argv) {
  int provided;
  MPI_Init_thread(&argc, &argv, MPI_THREAD_MULTIPLE, &provided);
  KOV_init();
  int ext[1] = {4};
  KOV_array_t h[11];
  VRENK_descriptor_p d[11];
  for (int i = 0; i < 11; ++i) {
    KOV_declare(&h[i], 1, ext, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC);
    d[i] = VRENK_i_translate_to_vrenk_desc(h[i]);
  }
  VRENK_thread_desc_lock(d, 10, 2);  // ten are fine
  VRENK_thread_desc_unlock(d, 10);
  VRENK_thread_desc_lock(d, 11, 2);
  KOV_exit();
  MPI_Finalize();
  return 0;
}
