// Arrays declared with the library's defaults are ScaLAPACK arrays:
// pdgemm_ on their ScaLAPACK descriptors agrees with serial dgemm_.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <kov.h>
#include "test_support.h"

extern "C" {
// ScaLAPACK index routine following Fortran conventions: scalars go by address, and both the local
// index and the result count from 1.
int indxl2g_(int *indxloc, int *nb, int *iproc, int *isrcproc, int *nprocs);
void pdgemm_(const char *ta, const char *tb, int *m, int *n, int *k, double *alpha, double *a,
             int *ia, int *ja, int *desca, double *b, int *ib, int *jb, int *descb, double *beta,
             double *c, int *ic, int *jc, int *descc);
void dgemm_(const char *ta, const char *tb, int *m, int *n, int *k, double *alpha, double *a,
            int *lda, double *b, int *ldb, double *beta, double *c, int *ldc);
void Cblacs_gridinfo(int ctxt, int *nprow, int *npcol, int *myrow, int *mycol);
}

namespace {

// Entries depend on global indices alone, so each process can fill its own part without
// communication and the serial copies get identical values.
double a_value(int i, int j) { return std::sin(0.37 * i + 1.3 * j); }
double b_value(int i, int j) { return std::cos(0.11 * i - 0.7 * j); }

// Global (row, column) of local element (il, jl) of a ScaLAPACK array.
void global_of(int *desc, int il, int jl, int *i, int *j) {
  int nprow, npcol, myrow, mycol;
  Cblacs_gridinfo(desc[1], &nprow, &npcol, &myrow, &mycol);
  // The loops count from 0 and indxl2g_ from 1, hence the shift both ways. With row blocks of 8 on
  // two process rows and source row 0, il = 8 on row 1 becomes l = 9, global 25, so i = 24.
  int l = il + 1, k = jl + 1;
  *i = indxl2g_(&l, &desc[4], &myrow, &desc[6], &nprow) - 1;
  *j = indxl2g_(&k, &desc[5], &mycol, &desc[7], &npcol) - 1;
}

}  // namespace

TEST(ScaLapackArrays, PdgemmOnDeclaredArraysMatchesDgemm) {
  ASSERT_EQ(KOV_init(), 0);
  int m = 100, n = 37;
  int ext_ab[2] = {m, n}, ext_c[2] = {n, n};
  KOV_array_t a, b, c;
  ASSERT_EQ(KOV_declare(&a, 2, ext_ab, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&b, 2, ext_ab, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  ASSERT_EQ(KOV_declare(&c, 2, ext_c, KOV_TYPE_REAL8, nullptr, KOV_USE_MALLOC), 0);
  int da[9], db[9], dc[9], type;
  void *pa, *pb, *pc;
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(a, da, &type, &pa), 0);
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(b, db, &type, &pb), 0);
  ASSERT_EQ(KOV_to_ScaLAPACK_desc(c, dc, &type, &pc), 0);
  int la0, la1, lc0, lc1;
  // The bounds taken from a also serve b, which holds only while both are declared with the same
  // extents and defaults.
  KOV_get_attribute(a, KOV_SGRID_SIZE, 0, &la0);
  KOV_get_attribute(a, KOV_SGRID_SIZE, 1, &la1);
  KOV_get_attribute(c, KOV_SGRID_SIZE, 0, &lc0);
  KOV_get_attribute(c, KOV_SGRID_SIZE, 1, &lc1);
  auto *A = static_cast<double *>(pa), *B = static_cast<double *>(pb), *C = static_cast<double *>(pc);
  for (int jl = 0; jl < la1; ++jl)
    for (int il = 0; il < la0; ++il) {
      int i, j;
      global_of(da, il, jl, &i, &j);
      // Local storage is column-major with the leading dimension in desc[8] as stride, which may
      // differ from la0.
      A[il + jl * da[8]] = a_value(i, j);
      B[il + jl * db[8]] = b_value(i, j);
    }
  // C = A^T B, and the same on one process with serial BLAS.
  double one = 1, zero = 0;
  int ione = 1;
  // C is never filled beforehand: with beta zero its old contents do not enter the result.
  pdgemm_("T", "N", &n, &n, &m, &one, A, &ione, &ione, da, B, &ione, &ione, db, &zero, C, &ione,
          &ione, dc);
  // Every process builds the full matrices and the full reference product, so no gathering is
  // needed.
  std::vector<double> fa(m * n), fb(m * n), fc(n * n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      fa[i + j * m] = a_value(i, j);
      fb[i + j * m] = b_value(i, j);
    }
  dgemm_("T", "N", &n, &n, &m, &one, fa.data(), &m, fb.data(), &m, &zero, fc.data(), &n);
  double worst = 0;
  for (int jl = 0; jl < lc1; ++jl)
    for (int il = 0; il < lc0; ++il) {
      int i, j;
      global_of(dc, il, jl, &i, &j);
      // The 1 in the divisor keeps entries near zero from inflating the error: a difference of
      // 1e-14 against 0 counts as 1e-14, and 5e-13 against 49 also as 1e-14.
      worst = std::fmax(worst, std::fabs(C[il + jl * dc[8]] - fc[i + j * n]) / (1 + std::fabs(fc[i + j * n])));
    }
  // Each process judges only its own elements of C; one that holds none keeps worst at 0.
  EXPECT_LT(worst, 1e-13);
  KOV_free(&a);
  KOV_free(&b);
  KOV_free(&c);
  ASSERT_EQ(KOV_exit(), 0);
}
