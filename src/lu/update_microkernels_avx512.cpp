// The update micro-kernels on AVX-512 (eight doubles a vector, 32
// registers): 3 x 3 blocks of C run as tiles of 24 rows by 6 columns (18
// accumulators), then 3 columns; 4 x 4 blocks as 24 rows by 8 columns (24
// accumulators), then 4. Called only when the processor has AVX-512F.
#include <immintrin.h>

#include "update_isa.h"

#pragma GCC push_options
#pragma GCC target("avx512f,avx2,fma")

#include "update_engine.h"

namespace {

struct Avx512 {
  using V = __m512d;
  static constexpr int W = 8;
  static V load(const double *p) { return _mm512_loadu_pd(p); }
  static V loadm(const double *p, int n) {
    return _mm512_maskz_loadu_pd(static_cast<__mmask8>((1u << n) - 1), p);
  }
  static void store(double *p, V v) { _mm512_storeu_pd(p, v); }
  static void storem(double *p, V v, int n) {
    _mm512_mask_storeu_pd(p, static_cast<__mmask8>((1u << n) - 1), v);
  }
  static V bcast(double x) { return _mm512_set1_pd(x); }
  static V fnmadd(V a, V b, V c) { return _mm512_fnmadd_pd(a, b, c); }
};

void kernel_3x3(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
                int ldc) {
  update<Avx512, 3, 6, 3>(m, n, k, a, lda, b, ldb, c, ldc);
}

void kernel_4x4(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
                int ldc) {
  update<Avx512, 3, 8, 4>(m, n, k, a, lda, b, ldb, c, ldc);
}

}  // namespace

#pragma GCC pop_options

namespace kov::lu::isa {

void avx512_3x3(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
                int ldc) {
  kernel_3x3(m, n, k, a, lda, b, ldb, c, ldc);
}

void avx512_4x4(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
                int ldc) {
  kernel_4x4(m, n, k, a, lda, b, ldb, c, ldc);
}

}  // namespace kov::lu::isa
