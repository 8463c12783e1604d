// The serial LU of small orders for stacks of matrices: kernels that run
// without the library calls and the argument checks of the LAPACK
// routines, which dominate at these orders, in narrow panels whose updates
// reach each column to their right in one pass. Pivots
// are those of LAPACK's ?getrf (the first element of largest magnitude of
// each column) on matrices without near ties.
#pragma once

namespace kov::lu {

// The largest order the stacked path factors and solves with these kernels:
// up to it they beat the blocked LAPACK routines, beyond it LAPACK's
// blocking pays.
constexpr int kSmallLuOrder = 64;

// The instruction sets the kernels are built for: SSE2 (every x86-64),
// AVX2 with FMA, AVX-512.
enum class SmallLuIsa { baseline, wide, widest };

// Whether the machine runs the kernels built for ISA, and the widest one it
// runs (which the calls without an ISA take).
bool small_lu_runs_on(SmallLuIsa isa);
SmallLuIsa small_lu_isa();

// P A = L U of an m x n column-major matrix (leading dimension lda); ipiv
// gets min(m, n) 1-based row numbers. Answers 0 or the first k with
// U(k, k) exactly zero (the factorisation is completed all the same).
int small_getrf(int m, int n, double *a, int lda, int *ipiv);
int small_getrf(int m, int n, float *a, int lda, int *ipiv);
// The same on the kernels of a given ISA (one the machine runs).
int small_getrf(int m, int n, double *a, int lda, int *ipiv, SmallLuIsa isa);
int small_getrf(int m, int n, float *a, int lda, int *ipiv, SmallLuIsa isa);

// X := A^-1 B for nrhs columns of B with the factors of small_getrf of an
// n x n matrix.
void small_getrs(int n, int nrhs, const double *a, int lda, const int *ipiv, double *b, int ldb);
void small_getrs(int n, int nrhs, const float *a, int lda, const int *ipiv, float *b, int ldb);
void small_getrs(int n, int nrhs, const double *a, int lda, const int *ipiv, double *b, int ldb,
                 SmallLuIsa isa);
void small_getrs(int n, int nrhs, const float *a, int lda, const int *ipiv, float *b, int ldb,
                 SmallLuIsa isa);

}  // namespace kov::lu
