/* Start the library, print its version on one process, stop it. */
#include <stdio.h>
#include <kov.h>

int main(void) {
  int rc = KOV_init(); /* starts MPI too when the program has not */
  if (rc != KOV_SUCCESS) return 1;
  int rank, nprocs;
  VRENK_get_myrank(&rank);
  VRENK_get_nprocs(&nprocs);
  if (rank == 0) {
    VRENK_version(stdout);
    printf("KOV is running on %d processes\n", nprocs);
  }
  return KOV_exit() == KOV_SUCCESS ? 0 : 1; /* finalises the MPI it started */
}
