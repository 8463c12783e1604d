// The update micro-kernels on AVX2 with FMA (four doubles a vector, 16
// registers): 3 x 3 blocks of C run as tiles of 12 rows by 3 columns (9
// accumulators), 4 x 4 blocks as 12 rows by 4 columns (12 accumulators).
// Called only when the processor has AVX2 and FMA.
#include <immintrin.h>

#include "update_isa.h"

#pragma GCC push_options
#pragma GCC target("avx2,fma")

#include "update_engine.h"

namespace {

struct Avx2 {
  using V = __m256d;
  static constexpr int W = 4;
  static __m256i lanes(int n) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(n), _mm256_setr_epi64x(0, 1, 2, 3));
  }
  static V load(const double *p) { return _mm256_loadu_pd(p); }
  static V loadm(const double *p, int n) { return _mm256_maskload_pd(p, lanes(n)); }
  static void store(double *p, V v) { _mm256_storeu_pd(p, v); }
  static void storem(double *p, V v, int n) { _mm256_maskstore_pd(p, lanes(n), v); }
  static V bcast(double x) { return _mm256_set1_pd(x); }
  static V fnmadd(V a, V b, V c) { return _mm256_fnmadd_pd(a, b, c); }
};

void kernel_3x3(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
                int ldc) {
  update<Avx2, 3, 3, 3>(m, n, k, a, lda, b, ldb, c, ldc);
}

void kernel_4x4(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
                int ldc) {
  update<Avx2, 3, 4, 4>(m, n, k, a, lda, b, ldb, c, ldc);
}

}  // namespace

#pragma GCC pop_options

namespace kov::lu::isa {

void avx2_3x3(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
              int ldc) {
  kernel_3x3(m, n, k, a, lda, b, ldb, c, ldc);
}

void avx2_4x4(int m, int n, int k, const double *a, int lda, const double *b, int ldb, double *c,
              int ldc) {
  kernel_4x4(m, n, k, a, lda, b, ldb, c, ldc);
}

}  // namespace kov::lu::isa
