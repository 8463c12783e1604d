// The drivers of the local update C := C - A B: the chooser
// kov_dgemmx_am1_, the cache-blocked driver with its two packed products
// and block copy, the general kernels dgemmx_am1_ and dgemm_3x3_ that peel
// the thin edges off for BLAS level 2, and the blocking-factor rule.
//
// The blocked driver packs an NB x K block of A at the start of the buffer
// and a K x NB block of B right behind it (2 NB K doubles), so that the
// micro-kernel reads both from contiguous memory; NB is the largest
// multiple of 24 for which an NB x NB block of C and the two packed blocks
// fit into the external cache together. All matrices are column-major,
// addressed by a first element and a leading dimension.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>

#include "vrenk_la.hpp"
#include "vrenk_lu_update.h"
#include "vrenk_sysinfo.h"

namespace {

std::atomic<kov::lu::AlignBufferLookup> buffer_lookup{nullptr};

inline const double *at(const double *p, long ld, long i, long j) {
  return p + i + j * ld;
}
inline double *at(double *p, long ld, long i, long j) {
  return p + i + j * ld;
}

// The edge decomposition of both general kernels (rows and columns
// 0-based here): the first N mod 3 columns and the top M mod 3 rows of the
// rest by dgemv_, then K mod 3 rank-1 updates and the 3 x 3 micro-kernel
// on the rest of C in chunks of 48 columns and 48 of depth. The micro-
// kernel part always subtracts A B; the rows below M mod 3 of the columns
// from N mod 3 on are never scaled by beta.
void peeled(int m, int n, int k, double alpha, const double *a, int lda, const double *b, int ldb,
            double beta, double *c, int ldc) {
  const int one = 1;
  const int mr = m % 3, nc = n % 3, kr = k % 3;
  for (int j = 0; j < nc; ++j)
    kov::la::gemv("n", &m, &k, &alpha, a, &lda, at(b, ldb, 0, j), &one, &beta, at(c, ldc, 0, j), &one);
  if (n < 3) return;
  if (mr > 0)
    for (int j = nc; j < n; ++j)
      kov::la::gemv("n", &mr, &k, &alpha, a, &lda, at(b, ldb, 0, j), &one, &beta, at(c, ldc, 0, j), &one);
  if (m < 3) return;
  const int rows = m - mr;
  if (k <= 2) {
    const int cols = n - nc;
    for (int p = 0; p < k; ++p)
      kov::la::geru(&rows, &cols, &alpha, at(a, lda, mr, p), &one, at(b, ldb, p, nc), &ldb, at(c, ldc, mr, nc),
                    &ldc);
    return;
  }
  for (int j0 = nc; j0 < n; j0 += 48) {
    const int w = n - j0 < 48 ? n - j0 : 48;
    for (int p = 0; p < kr; ++p)
      kov::la::geru(&rows, &w, &alpha, at(a, lda, mr, p), &one, at(b, ldb, p, j0), &ldb, at(c, ldc, mr, j0), &ldc);
    for (int k0 = kr; k0 < k; k0 += 48) {
      const int d = k - k0 < 48 ? k - k0 : 48;
      pp_dgemmx_am1_3x3_(rows, w, d, at(a, lda, mr, k0), lda, at(b, ldb, k0, j0), ldb,
                         at(c, ldc, mr, j0), ldc);
    }
  }
}

bool aligned64(const void *p) {
  return (reinterpret_cast<uintptr_t>(p) & 63) == 0;
}

// The shapes and addresses the blocked driver takes (the leading
// dimensions are not looked at).
bool blockable(int m, int n, int k, const double *a, const double *b, const double *c,
               const double *buf) {
  return buf && m >= n && m % 24 == 0 && n % 3 == 0 && k % 24 == 0 && k >= 1 && aligned64(a) &&
         aligned64(b) && aligned64(c);
}

}  // namespace

namespace kov::lu {

int skinny_mm_nb(int k, int64_t cache_bytes) {
  // A cache too small for one block of 24 gives 0, for which the callers
  // take the general kernel (the blocked driver divides by the factor). A
  // depth above 10^9 gives 0 for any int cache size, and 4 K K stays
  // within 64 bits below it.
  if (k < 1 || k > 1000000000 || cache_bytes <= 0) return 0;
  const int64_t s = 4 * static_cast<int64_t>(k) * k + cache_bytes / 2;
  const float r = static_cast<float>(std::sqrt(static_cast<double>(s)));
  const float q = (r - 2.0f * static_cast<float>(k)) / 48.0f;
  if (!(q >= 1.0f)) return 0;
  const float most = static_cast<float>(INT_MAX / 24);
  return 24 * static_cast<int>(q < most ? q : most);
}

int blocked_update_nb(int m, int n, int k, const double *a, const double *b, const double *c,
                      const double *buf, int64_t buf_bytes, int64_t cache_bytes) {
  if (!blockable(m, n, k, a, b, c, buf)) return 0;
  const int nb = skinny_mm_nb(k, cache_bytes);
  if (nb < 1) return 0;
  // The setup's buffer holds the cache's size, which always covers the
  // two packed blocks; a smaller buffer takes the general kernel.
  if (2 * static_cast<int64_t>(nb) * k * static_cast<int64_t>(sizeof(double)) > buf_bytes) return 0;
  return nb;
}

void set_align_buffer_lookup(AlignBufferLookup lookup) {
  buffer_lookup.store(lookup);
}

void dgemmx_am1_with(double *buf, int64_t bytes, const int *m, const int *n, const int *k,
                     const double *a, const int *lda, const double *b, const int *ldb, double *c,
                     const int *ldc) {
  int nb = 0;
  if (blockable(*m, *n, *k, a, b, c, buf)) {
    int cache = 0;
    KOV_i_get_ecache_size(&cache);
    nb = blocked_update_nb(*m, *n, *k, a, b, c, buf, bytes, cache);
  }
  if (nb > 0)
    dgemmx_am1_24x3_(m, n, k, a, lda, b, ldb, c, ldc, &nb, buf);
  else
    dgemmx_am1_(m, n, k, a, lda, b, ldb, c, ldc);
}

void update_in_parts(double *buf, int64_t bytes, int m, int n, int k, const double *a, int lda,
                     const double *b, int ldb, double *c, int ldc) {
  const int m24 = m - m % 24, n24 = n - n % 24;
  if (blockable(m, n, k, a, b, c, buf) || !buf || k % 24 != 0 || m24 < 24 || n24 < 24 ||
      !aligned64(a) || !aligned64(b) || !aligned64(c))
    return dgemmx_am1_with(buf, bytes, &m, &n, &k, a, &lda, b, &ldb, c, &ldc);
  // Column offsets that are multiples of 24 (of 8) keep B and C aligned.
  for (int j = 0; j < n24; j += m24) {
    const int w = std::min(m24, n24 - j);
    dgemmx_am1_with(buf, bytes, &m24, &w, &k, a, &lda, at(b, ldb, 0, j), &ldb, at(c, ldc, 0, j),
                    &ldc);
  }
  if (n > n24) {
    const int w = n - n24;
    dgemmx_am1_(&m24, &w, &k, a, &lda, at(b, ldb, 0, n24), &ldb, at(c, ldc, 0, n24), &ldc);
  }
  if (m > m24) {
    const int h = m - m24;
    dgemmx_am1_(&h, &n, &k, a + m24, &lda, b, &ldb, c + m24, &ldc);
  }
}

}  // namespace kov::lu

extern "C" {

void get_skinny_mm_nb(int k, int *nb) {
  int cache = 0;
  KOV_i_get_ecache_size(&cache);
  *nb = kov::lu::skinny_mm_nb(k, cache);
}

void kov_dgemmx_am1_(const int *setup_id, const int *m, const int *n, const int *k, const double *a,
                     const int *lda, const double *b, const int *ldb, double *c, const int *ldc) {
  double *buf = nullptr;
  int64_t bytes = 0;
  if (kov::lu::AlignBufferLookup lookup = buffer_lookup.load()) lookup(*setup_id, &buf, &bytes);
  kov::lu::dgemmx_am1_with(buf, bytes, m, n, k, a, lda, b, ldb, c, ldc);
}

void dgemmx_am1_24x3_(const int *m, const int *n, const int *k, const double *a, const int *lda,
                      const double *b, const int *ldb, double *c, const int *ldc, const int *nb,
                      double *buf) {
  const int M = *m, N = *n, K = *k, NB = *nb;
  if (NB < 1) return dgemmx_am1_(m, n, k, a, lda, b, ldb, c, ldc);
  const int LDA = *lda, LDB = *ldb, LDC = *ldc;
  const int MM = NB * (M / NB), NN = NB * (N / NB);
  // Fewer rows than one block: the micro-kernel on the whole product (the
  // chooser never passes more columns than rows, so N < NB there too).
  if (M < NB) return pp_dgemmx_am1_3x3_(M, N, K, a, LDA, b, LDB, c, LDC);
  if (N < NB) {
    matmul_a1b2_(&MM, n, k, a, lda, b, ldb, c, ldc, nb, buf);
    if (M > MM) pp_dgemmx_am1_3x3_(M - MM, N, K, a + MM, LDA, b, LDB, c + MM, LDC);
    return;
  }
  matmul_a1b1_(&MM, &NN, k, a, lda, b, ldb, c, ldc, nb, buf);
  if (M > MM)
    for (int j = 0; j < NN; j += NB)
      pp_dgemmx_am1_3x3_(M - MM, NB, K, a + MM, LDA, at(b, LDB, 0, j), LDB, at(c, LDC, MM, j), LDC);
  if (N > NN) {
    const int rest = N - NN;
    matmul_a1b2_(&MM, &rest, k, a, lda, at(b, LDB, 0, NN), ldb, at(c, LDC, 0, NN), ldc, nb, buf);
    if (M > MM)
      pp_dgemmx_am1_3x3_(M - MM, rest, K, a + MM, LDA, at(b, LDB, 0, NN), LDB, at(c, LDC, MM, NN),
                         LDC);
  }
}

void matmul_a1b1_(const int *m, const int *n, const int *k, const double *a, const int *lda,
                  const double *b, const int *ldb, double *c, const int *ldc, const int *nb,
                  double *buf) {
  const int M = *m, N = *n, K = *k, NB = *nb, LDC = *ldc;
  double *pa = buf, *pb = buf + static_cast<long>(NB) * K;
  for (int j = 0; j + NB <= N; j += NB) {
    ram2c_d_(k, nb, at(b, *ldb, 0, j), ldb, pb, k);
    for (int i = 0; i + NB <= M; i += NB) {
      ram2c_d_(nb, k, a + i, lda, pa, nb);
      pp_dgemmx_am1_3x3_(NB, NB, K, pa, NB, pb, K, at(c, LDC, i, j), LDC);
    }
  }
}

void matmul_a1b2_(const int *m, const int *n, const int *k, const double *a, const int *lda,
                  const double *b, const int *ldb, double *c, const int *ldc, const int *nb,
                  double *buf) {
  const int M = *m, N = *n, K = *k, NB = *nb;
  if (NB < 1 || M % NB || N > NB) return;
  for (int i = 0; i < M; i += NB) {
    ram2c_d_(nb, k, a + i, lda, buf, nb);
    pp_dgemmx_am1_3x3_(NB, N, K, buf, NB, b, *ldb, c + i, *ldc);
  }
}

void ram2c_d_(const int *rows, const int *cols, const double *src, const int *lds, double *dst,
              const int *ldd) {
  if (*rows < 1 || *cols < 1) return;
  const int one = 1;
  dmload_(cols, rows, src, &one, lds, dst, &one, ldd);
}

void dmload_(const int *n, const int *m, const double *src, const int *incs, const int *lds,
             double *dst, const int *incd, const int *ldd) {
  const long N = *n, M = *m, is = *incs, ls = *lds, id = *incd, ld = *ldd;
  for (long j = 0; j < N; ++j) {
    const double *s = src + j * ls;
    double *d = dst + j * ld;
    if (is == 1 && id == 1)
      for (long i = 0; i < M; ++i) d[i] = s[i];
    else
      for (long i = 0; i < M; ++i) d[i * id] = s[i * is];
  }
}

void dgemmx_am1_(const int *m, const int *n, const int *k, const double *a, const int *lda,
                 const double *b, const int *ldb, double *c, const int *ldc) {
  const int M = *m, N = *n, K = *k;
  if (M == 0 || N == 0) return;
  if (M % 3 == 0 && N % 3 == 0 && K % 3 == 0)
    return pp_dgemmx_am1_3x3_(M, N, K, a, *lda, b, *ldb, c, *ldc);
  if (M % 4 == 0 && N % 4 == 0 && K % 4 == 0)
    return pp_dgemmx_am1_4x4_(M, N, K, a, *lda, b, *ldb, c, *ldc);
  peeled(M, N, K, -1.0, a, *lda, b, *ldb, 1.0, c, *ldc);
}

void dgemm_3x3_(const char *, const char *, const int *m, const int *n, const int *k,
                const double *alpha, const double *a, const int *lda, const double *b,
                const int *ldb, const double *beta, double *c, const int *ldc, size_t, size_t) {
  const int M = *m, N = *n, K = *k;
  if (M == 0 || N == 0) return;
  if (M % 3 == 0 && N % 3 == 0 && K % 3 == 0)
    return pp_dgemmx_am1_3x3_(M, N, K, a, *lda, b, *ldb, c, *ldc);
  peeled(M, N, K, *alpha, a, *lda, b, *ldb, *beta, c, *ldc);
}

}  // extern "C"
