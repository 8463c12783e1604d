/* Solve the 2-D Poisson equation -Laplace(u) = 1 on the unit square with
 * zero boundary values: the 5-point matrix of an m x m grid (4 on the
 * diagonal, -1 to each neighbour, scaled by h^2) is declared in compressed
 * rows from three distributed arrays and solved by conjugate gradients with
 * the Jacobi preconditioner through the iterative solve. The program prints
 * the iterations and the true relative residual ||b - A x|| / ||b||, and
 * fails when that is not below 1e-8.
 * Usage: kov_poisson_cg [m]   (default 100, so n = 10000). */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <kov.h>

/* The whole matrix in compressed rows, 0-based, built alike on every
 * process; the distributed arrays are filled from it. */
static int32_t *row_ptr, *col_idx;
static double *val;

static int build(int m) {
  const int n = m * m;
  row_ptr = malloc(sizeof(int32_t) * (size_t)(n + 1));
  col_idx = malloc(sizeof(int32_t) * 5 * (size_t)n);
  val = malloc(sizeof(double) * 5 * (size_t)n);
  if (!row_ptr || !col_idx || !val) return -1;
  int nnz = 0;
  row_ptr[0] = 0;
  for (int i = 0; i < m; ++i)
    for (int j = 0; j < m; ++j) {
      const int r = i * m + j;
      /* Neighbours in ascending column order. */
      const int cols[5] = {r - m, r - 1, r, r + 1, r + m};
      const int here[5] = {i > 0, j > 0, 1, j + 1 < m, i + 1 < m};
      for (int k = 0; k < 5; ++k)
        if (here[k]) {
          col_idx[nnz] = cols[k];
          val[nnz] = k == 2 ? 4.0 : -1.0;
          ++nnz;
        }
      row_ptr[r + 1] = nnz;
    }
  return nnz;
}

/* Forall index functions: element address, global index from 0. */
static void fill_ptr(int32_t *p, int *index, void *arg) {
  (void)arg;
  *p = row_ptr[index[0]];
}
static void fill_col(int32_t *c, int *index, void *arg) {
  (void)arg;
  *c = col_idx[index[0]];
}
static void fill_val(double *v, int *index, void *arg) {
  (void)arg;
  *v = val[index[0]];
}
static double h2; /* h^2, the right-hand side 1 scaled like the rows */
static void fill_rhs(double *b, int *index, void *arg) {
  (void)arg;
  (void)index;
  *b = h2;
}

#define CHECK(call)                                            \
  do {                                                         \
    int rc_ = (call);                                          \
    if (rc_ != KOV_SUCCESS) {                                  \
      fprintf(stderr, "%s failed with code %d\n", #call, rc_); \
      return 1;                                                \
    }                                                          \
  } while (0)

static int solve(int m, int rank, int nprocs) {
  const int n = m * m;
  const int nnz = build(m);
  if (nnz < 0) {
    fprintf(stderr, "out of memory\n");
    return 1;
  }
  h2 = 1.0 / ((m + 1.0) * (m + 1.0));
  int np1 = n + 1, nz = nnz, ext = n;
  KOV_array_t ptr = NULL, cols = NULL, vals = NULL, A = NULL, b = NULL, x = NULL, r = NULL;
  CHECK(KOV_declare(&ptr, 1, &np1, KOV_TYPE_INT4, NULL, KOV_USE_MALLOC));
  CHECK(KOV_declare(&cols, 1, &nz, KOV_TYPE_INT4, NULL, KOV_USE_MALLOC));
  CHECK(KOV_declare(&vals, 1, &nz, KOV_TYPE_REAL8, NULL, KOV_USE_MALLOC));
  CHECK(KOV_forall(ptr, (KOV_forall_fn)fill_ptr, 3, NULL));
  CHECK(KOV_forall(cols, (KOV_forall_fn)fill_col, 3, NULL));
  CHECK(KOV_forall(vals, (KOV_forall_fn)fill_val, 3, NULL));
  /* The matrix copies the arrays: they may be freed at once. */
  CHECK(KOV_declare_sparse(&A, KOV_SPARSE_CSR, n, n, ptr, cols, vals));
  CHECK(KOV_free(&ptr));
  CHECK(KOV_free(&cols));
  CHECK(KOV_free(&vals));

  CHECK(KOV_declare(&b, 1, &ext, KOV_TYPE_REAL8, NULL, KOV_USE_MALLOC));
  CHECK(KOV_declare(&x, 1, &ext, KOV_TYPE_REAL8, NULL, KOV_USE_MALLOC));
  CHECK(KOV_declare(&r, 1, &ext, KOV_TYPE_REAL8, NULL, KOV_USE_MALLOC));
  CHECK(KOV_forall(b, (KOV_forall_fn)fill_rhs, 3, NULL));

  /* CG with Jacobi from x = 0, relative tolerance 1e-10; the other
   * parameters 0 take their defaults. */
  int iparm[6] = {0};
  double rparm[2] = {1e-10, 0};
  iparm[KOV_iter_solver] = KOV_cg;
  iparm[KOV_iter_pc] = KOV_jacobi;
  CHECK(KOV_gen_iter_solve(A, b, x, iparm, rparm));

  /* The true residual r = A x - b. */
  double rnorm = 0, bnorm = 0;
  CHECK(KOV_matvec_sparse(r, A, x));
  CHECK(KOV_array_op2(r, b, KOV_OP_MINUS));
  CHECK(KOV_gbl_2_norm(&rnorm, r));
  CHECK(KOV_gbl_2_norm(&bnorm, b));
  const double rel = rnorm / bnorm;
  const int ok = rel < 1e-8;
  if (rank == 0)
    printf("CG with Jacobi on the 2-D Poisson matrix of a %d x %d grid (n = %d) on %d processes: "
           "%d iterations, true relative residual %.3e (%s)\n",
           m, m, n, nprocs, iparm[KOV_iter_maxiter], rel, ok ? "passed" : "FAILED");

  CHECK(KOV_free(&b));
  CHECK(KOV_free(&x));
  CHECK(KOV_free(&r));
  CHECK(KOV_free_sparse(&A));
  free(row_ptr);
  free(col_idx);
  free(val);
  return ok ? 0 : 1;
}

int main(int argc, char **argv) {
  const int m = argc > 1 ? atoi(argv[1]) : 100;
  if (m < 1 || m > 4000) {
    fprintf(stderr, "usage: kov_poisson_cg [m], m from 1 to 4000\n");
    return 2;
  }
  if (KOV_init() != KOV_SUCCESS) return 1; /* starts MPI too */
  int rank = 0, nprocs = 1;
  VRENK_get_myrank(&rank);
  VRENK_get_nprocs(&nprocs);
  const int failed = solve(m, rank, nprocs);
  const int rc = KOV_exit(); /* finalises the MPI it started */
  return failed || rc != KOV_SUCCESS ? 1 : 0;
}
