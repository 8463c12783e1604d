// The pattern and values of a random sparse matrix, without ever holding
// the m x n matrix: k uniform draws (at least m) scaled to positions
// p = j m + i, the diagonal positions in the first m places for the kinds
// with the whole diagonal, the mirrored positions beside them for the
// symmetric kinds, then the parallel sort with duplicate removal. Every
// draw comes from the position-independent generator, so the entries do
// not depend on the number of processes. The symmetric values come from
// the 48-bit generator seeded per entry from the entry's unordered pair
// of indices, its state private to the call.
#include <stdlib.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include <kov/kov_errno-c.h>

#include "rand_sparse.h"
#include "vrenk_psort.h"
#include "vrenk_sparse_convert.h"

namespace kov::sparse::random {

namespace {

// The draw count: the single-precision product of m n and the density,
// truncated; halved for the kinds whose mirrors double it; at least m.
// 14 when the positions to sort would not fit an int.
int draw_count(int m, int n, float density, int kind, int *k) {
  const float product = static_cast<float>(static_cast<int64_t>(m) * n) * density;
  if (!(product < 2147483648.0f)) return KOV_ERR_ARG_EXTENTS;
  int64_t c = static_cast<int64_t>(product);
  if (kind == KOV_SPARSE_DSRN || kind == KOV_SPARSE_DSPD) c /= 2;
  c = std::max<int64_t>(c, m);
  const bool mirrored = kind == KOV_SPARSE_SRND || kind == KOV_SPARSE_DSRN || kind == KOV_SPARSE_DSPD;
  if ((mirrored ? 2 * c : c) > INT_MAX) return KOV_ERR_ARG_EXTENTS;
  *k = static_cast<int>(c);
  return 0;
}

// The k positions, drawn, with the diagonal and the mirrors as the kind
// asks; a new 8-byte integer array.
KOV_array_t positions(int m, int n, int k, int seed, int kind) {
  KOV_array_t u = line(k, KOV_TYPE_REAL4), p = line(k, KOV_TYPE_INT8);
  KOV_rand_lcg(u, static_cast<long long>(seed) + 1001);
  const Local l = local_of(desc(p));
  const float s = static_cast<float>(m) * static_cast<float>(n);
  const int64_t last = static_cast<int64_t>(m) * n - 1;
  const float *uv = static_cast<const float *>(desc(u)->local_data_address);
  int64_t *pv = static_cast<int64_t *>(desc(p)->local_data_address);
  const bool diagonal = kind == KOV_SPARSE_DRND || kind == KOV_SPARSE_DSRN || kind == KOV_SPARSE_DSPD;
  for (int e = 0; e < l.count; ++e) {
    const float x = uv[e] * s;
    // A product that rounds up to m n would name a column past the last.
    pv[e] = std::min<int64_t>(static_cast<int64_t>(x), last);
    const int64_t g = l.first + e;
    if (diagonal && g < m) pv[e] = g * m + g;
  }
  VRENK_free(&u);
  if (kind != KOV_SPARSE_SRND && kind != KOV_SPARSE_DSRN && kind != KOV_SPARSE_DSPD) return p;
  // Each process's positions followed by their mirrors, in blocks twice
  // as long: the sort that follows sees every position and its mirror.
  int extent = 2 * k, block = 2 * desc(p)->block_sizes[0], local = 0;
  KOV_array_t d = nullptr;
  VRENK_declare_detailed(&d, 1, &extent, KOV_TYPE_INT8, &local, &block);
  int64_t *dv = static_cast<int64_t *>(desc(d)->local_data_address);
  for (int e = 0; e < l.count; ++e) {
    dv[e] = pv[e];
    dv[l.count + e] = static_cast<int64_t>(n) * (pv[e] % n) + pv[e] / n;
  }
  VRENK_free(&p);
  return d;
}

// One symmetric value: the 48-bit generator seeded as srand48 would be
// from seed + lo + nnz hi (the product in 32-bit two's complement), its
// first draw the real part and its second the imaginary one.
void symmetric_value(int type, int seed, int nnz, int i, int j, unsigned char *out) {
  const int lo = std::min(i, j), hi = std::max(i, j);
  const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(nnz) * static_cast<uint32_t>(hi));
  const long s = static_cast<long>(seed) + lo + product;
  unsigned short x[3] = {0x330E, static_cast<unsigned short>(s & 0xFFFF),
                         static_cast<unsigned short>((s >> 16) & 0xFFFF)};
  const double re = erand48(x);
  switch (type) {
    case KOV_TYPE_REAL4: { const float v = static_cast<float>(re); std::memcpy(out, &v, 4); break; }
    case KOV_TYPE_REAL8: std::memcpy(out, &re, 8); break;
    case KOV_TYPE_CMPX8: {
      const float v[2] = {static_cast<float>(re), static_cast<float>(erand48(x))};
      std::memcpy(out, v, 8);
      break;
    }
    case KOV_TYPE_CMPX16: {
      const double v[2] = {re, erand48(x)};
      std::memcpy(out, v, 16);
      break;
    }
    default: kov_i_sg_convert(&re, out, KOV_TYPE_REAL8, type, 1); break;
  }
}

}  // namespace

int draw(int m, int n, float density, int type, int seed, int kind, bool with_values, int limit,
         Entries *out) {
  int k = 0;
  if (int rc = draw_count(m, n, density, kind, &k)) return rc;
  KOV_array_t p = positions(m, n, k, seed, kind), distinct = nullptr;
  KOV_i_unique_sort(desc(p), &distinct);
  VRENK_free(&p);
  const int nnz = desc(distinct)->extents[0];
  out->rows = line(nnz, KOV_TYPE_INT4);
  out->cols = line(nnz, KOV_TYPE_INT4);
  const Local l = local_of(desc(out->rows));
  const int64_t *pv = static_cast<const int64_t *>(desc(distinct)->local_data_address);
  int32_t *rv = static_cast<int32_t *>(desc(out->rows)->local_data_address);
  int32_t *cv = static_cast<int32_t *>(desc(out->cols)->local_data_address);
  for (int e = 0; e < l.count; ++e) {
    rv[e] = static_cast<int32_t>(pv[e] % m);
    cv[e] = static_cast<int32_t>(pv[e] / m);
  }
  VRENK_free(&distinct);
  if (!with_values) return 0;
  out->values = line(nnz, type);
  if (kind == KOV_SPARSE_RAND || kind == KOV_SPARSE_DRND) {
    KOV_rand_lcg(out->values, seed);
    return 0;
  }
  unsigned char *vv = static_cast<unsigned char *>(desc(out->values)->local_data_address);
  const int size = desc(out->values)->size;
  for (int e = 0; e < l.count; ++e) symmetric_value(type, seed, nnz, rv[e], cv[e], vv + static_cast<int64_t>(e) * size);
  if (kind != KOV_SPARSE_DSPD) return 0;
  double lambda = 0;
  return make_spsd(m, type, limit, out, &lambda);
}

}  // namespace kov::sparse::random
