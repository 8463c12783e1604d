/* A three-axis double complex FFT of an n x n x (n P) array cut into slabs
 * along its last axis over a 1 x 1 x P grid (the layout the library's fast
 * three-axis path takes when P is a power of two): make the setup, run
 * KOV_fft and KOV_ifft, and check that the round trip gives the element
 * count times the input. Usage: kov_fft3d [n]   (default 16). */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <kov.h>

static int ext[3];

static double value_at(const int *index, int part) {
  const long k = index[0] + (long)ext[0] * (index[1] + (long)ext[1] * index[2]);
  return part == 0 ? sin(0.1 * (double)k) : cos(0.37 * (double)k);
}

/* Forall index functions: element address, global indices from 0. */
static void fill(KOV_cmpx16 *x, int *index, void *arg) {
  (void)arg;
  x->real = value_at(index, 0);
  x->imag = value_at(index, 1);
}

static double worst = 0.0, count = 1.0;

static void compare(KOV_cmpx16 *x, int *index, void *arg) {
  (void)arg;
  const double dr = x->real / count - value_at(index, 0), di = x->imag / count - value_at(index, 1);
  const double d = sqrt(dr * dr + di * di);
  if (d > worst) worst = d;
}

#define CHECK(call)                                            \
  do {                                                         \
    int rc_ = (call);                                          \
    if (rc_ != KOV_SUCCESS) {                                  \
      fprintf(stderr, "%s failed with code %d\n", #call, rc_); \
      return 1;                                                \
    }                                                          \
  } while (0)

static int run(int n, int rank, int nprocs) {
  ext[0] = n;
  ext[1] = n;
  ext[2] = n * nprocs;
  KOV_boolean_t local[3] = {1, 1, 0}; /* axes 0 and 1 whole, axis 2 in slabs */
  KOV_array_t a = NULL;
  CHECK(KOV_declare(&a, 3, ext, KOV_TYPE_CMPX16, local, KOV_USE_MALLOC));
  int id = -1;
  CHECK(KOV_fft_setup(a, &id));
  CHECK(KOV_forall(a, (KOV_forall_fn)fill, 3, NULL));
  CHECK(KOV_fft(a, id));
  CHECK(KOV_ifft(a, id));
  count = (double)ext[0] * ext[1] * ext[2];
  CHECK(KOV_forall(a, (KOV_forall_fn)compare, 3, NULL));
  MPI_Allreduce(MPI_IN_PLACE, &worst, 1, MPI_DOUBLE, MPI_MAX, MPI_COMM_WORLD);
  const int ok = worst < 1e-12;
  if (rank == 0)
    printf("FFT round trip of a %d x %d x %d array on %d processes: largest error %.3e (%s)\n", ext[0],
           ext[1], ext[2], nprocs, worst, ok ? "passed" : "FAILED");
  CHECK(KOV_fft_free_setup(id));
  CHECK(KOV_free(&a));
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  const int n = argc > 1 ? atoi(argv[1]) : 16;
  if (n < 1) {
    fprintf(stderr, "usage: kov_fft3d [n], n at least 1\n");
    return 2;
  }
  if (KOV_init() != KOV_SUCCESS) return 1; /* starts MPI too */
  int rank = 0, nprocs = 1;
  VRENK_get_myrank(&rank);
  VRENK_get_nprocs(&nprocs);
  const int failed = run(n, rank, nprocs);
  if (KOV_exit() != KOV_SUCCESS) return 1;
  return failed;
}
