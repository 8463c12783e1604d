/* Solve a random dense linear system A x = b with the library's LU on the
 * default process grid and check the answer by its scaled residual
 *
 *     ||A x - b||_inf / (||A||_inf ||x||_inf n eps),
 *
 * which stays near 1 for a backward-stable solve (below 16 passes).
 * Usage: kov_lu_solve [n]   (default 500). The matrix and the right-hand
 * side depend on n alone, not on the process count. */
#include <float.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <kov.h>

/* A reproducible value in [-0.5, 0.5) for linear position k. */
static double value_at(int64_t k) {
  const int64_t m = 2147483647; /* 2^31 - 1 */
  int64_t x = k % m + 1;
  for (int r = 0; r < 3; ++r) {
    x = 16807 * x % m;
    x ^= x >> 11;
  }
  return (double)x / (double)m - 0.5;
}

static int n_global;

/* Forall index functions: element address, global indices from 0. */
static void fill_matrix(double *a, int *index, void *arg) {
  (void)arg;
  *a = value_at((int64_t)index[0] + (int64_t)n_global * index[1]);
}

static void fill_vector(double *b, int *index, void *arg) {
  (void)arg;
  *b = value_at((int64_t)n_global * n_global + index[0]);
}

#define CHECK(call)                                                   \
  do {                                                                \
    int rc_ = (call);                                                 \
    if (rc_ != KOV_SUCCESS) {                                         \
      fprintf(stderr, "%s failed with code %d\n", #call, rc_);        \
      return 1;                                                       \
    }                                                                 \
  } while (0)

static int solve(int n, int rank, int nprocs) {
  int ext2[2] = {n, n}, ext1[1] = {n};
  KOV_boolean_t local[2] = {0, 0}; /* no axis local: all distributed */
  KOV_array_t a = NULL, a0 = NULL, b = NULL, x = NULL, r = NULL, rows = NULL;
  CHECK(KOV_declare(&a, 2, ext2, KOV_TYPE_REAL8, local, KOV_USE_MALLOC));
  CHECK(KOV_declare(&a0, 2, ext2, KOV_TYPE_REAL8, local, KOV_USE_MALLOC));
  CHECK(KOV_declare(&b, 1, ext1, KOV_TYPE_REAL8, local, KOV_USE_MALLOC));
  CHECK(KOV_declare(&x, 1, ext1, KOV_TYPE_REAL8, local, KOV_USE_MALLOC));
  CHECK(KOV_declare(&r, 1, ext1, KOV_TYPE_REAL8, local, KOV_USE_MALLOC));
  CHECK(KOV_declare(&rows, 1, ext1, KOV_TYPE_REAL8, local, KOV_USE_MALLOC));
  n_global = n;
  CHECK(KOV_forall(a, (KOV_forall_fn)fill_matrix, 3, NULL));
  CHECK(KOV_forall(b, (KOV_forall_fn)fill_vector, 3, NULL));
  CHECK(KOV_copy_array(a, a0)); /* the factorisation overwrites a */
  CHECK(KOV_copy_array(b, x));  /* the solve overwrites x with the solution */

  int setup = 0;
  CHECK(KOV_lu_factor(a, 0, 1, &setup));
  CHECK(KOV_lu_solve(x, a, &setup));
  CHECK(KOV_lu_deallocate(&setup));

  /* r = A x - b, then the infinity norms. */
  CHECK(KOV_mat_vec_mult_noadd(r, a0, x, 0, 0, 1, 0));
  CHECK(KOV_array_op2(r, b, KOV_OP_MINUS));
  double rnorm = 0, xnorm = 0, anorm = 0;
  CHECK(KOV_array_op1(r, KOV_OP_ABS));
  CHECK(KOV_reduce(r, KOV_OP_MAX, &rnorm));
  CHECK(KOV_array_op1(x, KOV_OP_ABS));
  CHECK(KOV_reduce(x, KOV_OP_MAX, &xnorm));
  CHECK(KOV_array_op1(a0, KOV_OP_ABS));
  CHECK(KOV_reduce_axis(a0, KOV_OP_SUM, 1, rows)); /* row sums of |A| */
  CHECK(KOV_reduce(rows, KOV_OP_MAX, &anorm));
  const double resid = rnorm / (anorm * xnorm * n * DBL_EPSILON);
  const int ok = resid < 16.0;
  if (rank == 0)
    printf("LU solve of a random %d x %d system on %d processes: scaled residual %.3e (%s)\n", n,
           n, nprocs, resid, ok ? "passed" : "FAILED");

  KOV_array_t *all[] = {&a, &a0, &b, &x, &r, &rows};
  for (int i = 0; i < 6; ++i) CHECK(KOV_free(all[i]));
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  const int n = argc > 1 ? atoi(argv[1]) : 500;
  if (n < 1) {
    fprintf(stderr, "usage: kov_lu_solve [n], n at least 1\n");
    return 2;
  }
  if (KOV_init() != KOV_SUCCESS) return 1; /* starts MPI too */
  int rank = 0, nprocs = 1;
  VRENK_get_myrank(&rank);
  VRENK_get_nprocs(&nprocs);
  const int failed = solve(n, rank, nprocs);
  const int rc = KOV_exit(); /* finalises the MPI it started */
  return failed || rc != KOV_SUCCESS ? 1 : 0;
}
