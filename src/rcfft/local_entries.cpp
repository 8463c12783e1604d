// The by-value entries of the one-process layer, which pass their extents
// by address to the kernel of their name, and the set-ups, which allocate
// every table and work vector of a shape first and then initialise the
// tables axis by axis. Tables and work vectors come from the system
// allocator at 64-byte alignment (released with free); a size of zero
// leaves its slot null, running out of memory ends the calling thread.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "local_platform.hpp"
#include "vrenk_errors.h"
#include "vrenk_rcfft_local.h"

namespace kov::rcfft {
namespace {

// posix_memalign accepts only a power of two that is also a multiple of sizeof(void *); 64 is
// both, and a replacement must be too.
constexpr std::size_t kAlign = 64;

// count elements of T, exactly, or null for a count below one.
template <class T>
T *allocate(int64_t count) {
  // Stops a negative count before the cast to size_t would turn it into a huge request, and a zero
  // count before posix_memalign, which may answer size zero with either null or a unique pointer.
  if (count < 1) return nullptr;
  void *p = nullptr;
  // posix_memalign reports failure by its return value, not through errno, so the result is tested
  // here rather than p.
  if (posix_memalign(&p, kAlign, static_cast<std::size_t>(count) * sizeof(T)) != 0) KOV_i_error_malloc();
  // The memory is handed out uninitialised: tables are filled by a later step, work vectors hold
  // garbage until a transform writes them.
  return static_cast<T *>(p);
}

// A complex axis table: 4n + 128 elements, the platform's table from
// element n on.
template <class R>
cplx_t<R> *axis_table(int n) {
  // n is widened before the product: n = 600000000 needs 2400000128 elements, more than an int
  // holds. An extent of 0 still gets 128 elements, so a non-null table does not imply a usable
  // extent.
  return allocate<cplx_t<R>>(4 * int64_t{n} + 128);
}

// n must be the extent the table was allocated for, since nothing here can check the length.
template <class R>
void init_axis(cplx_t<R> *t, int n) {
  // Both tests count: the table is null for n = -32 or below, but for n from -31 to 0 it exists
  // and there is no transform to prepare.
  if (t && n > 0) Platform<R>::cinit(n, t);
}

// Real tables hold 2n + 15 values of R, not complex elements: n = 8 gives 31. The slot is
// overwritten without being read, so a table it already holds must be freed by its owner first.
template <class R>
void setup_real_1d(R **table, int n) {
  *table = allocate<R>(2 * int64_t{n} + 15);
  // For n = 0 the table has 15 elements, so the null test alone would let an empty extent through
  // to rinit.
  if (*table && n > 0) Platform<R>::rinit(n, *table);
}

// Allocates no work vector: a rank-1 transform is a single contiguous column and runs with its
// table alone.
template <class R>
void setup_complex_1d(cplx_t<R> **table, int n) {
  *table = axis_table<R>(n);
  init_axis<R>(*table, n);
}

// Tables for each extent and `works` work vectors of the largest one.
template <class R, std::size_t Rank>
void setup_nd(cplx_t<R> **const (&tables)[Rank], std::initializer_list<cplx_t<R> **> works,
              const int (&n)[Rank]) {
  // Axes of equal extent still get separate tables. The transforms of rank 2 and 3 use the first n
  // elements of each table as scratch lines, so a shared table would make two scratch areas
  // overlap.
  for (std::size_t a = 0; a < Rank; ++a) *tables[a] = axis_table<R>(n[a]);
  // Starting from 0 leaves the work slots null when no extent is positive.
  int widest = 0;
  for (int e : n) widest = std::max(widest, e);
  // Each work vector must reach the largest extent, because complex_2d and complex_3d hand w on as
  // scratch of exactly that many elements. Extents 8, 20 and 12 give 20.
  for (cplx_t<R> **w : works) *w = allocate<cplx_t<R>>(widest);
  // Runs as a second pass, so no table is initialised until every allocation of the shape has
  // succeeded.
  for (std::size_t a = 0; a < Rank; ++a) init_axis<R>(*tables[a], n[a]);
}

}  // namespace
}  // namespace kov::rcfft

// P is pasted into each name, and the trailing underscore marks the kernel that takes its extents
// by address. Those addresses point at this call's own parameters, so they are valid only until
// the kernel returns. The _i entries forward to no kernel but run the set-ups above. For ranks 2
// and 3 the real transforms take two work vectors and the complex ones a single one, so a shape
// must be set up by the _i entry of its own family.
#define KOV_RCFFT_ENTRIES(P, R, C)                                                                  \
  extern "C" void sp_##P##fft1drh(int n, R *x, R *t) { sp_##P##fft1drh_(&n, x, t); }               \
  extern "C" void sp_##P##fft1dhr(int n, R *x, R *t) { sp_##P##fft1dhr_(&n, x, t); }               \
  extern "C" void sp_##P##fft2drh(R *x, int n0, int n1, C *t0, C *t1, C *w1, C *w2) {               \
    sp_##P##fft2drh_(x, &n0, &n1, t0, t1, w1, w2);                                                  \
  }                                                                                                 \
  extern "C" void sp_##P##fft2dhr(R *x, int n0, int n1, C *t0, C *t1, C *w1, C *w2) {               \
    sp_##P##fft2dhr_(x, &n0, &n1, t0, t1, w1, w2);                                                  \
  }                                                                                                 \
  extern "C" void sp_##P##fft3drh(R *x, int n0, int n1, int n2, C *t0, C *t1, C *t2, C *w1, C *w2) { \
    sp_##P##fft3drh_(x, &n0, &n1, &n2, t0, t1, t2, w1, w2);                                         \
  }                                                                                                 \
  extern "C" void sp_##P##fft3dhr(R *x, int n0, int n1, int n2, C *t0, C *t1, C *t2, C *w1, C *w2) { \
    sp_##P##fft3dhr_(x, &n0, &n1, &n2, t0, t1, t2, w1, w2);                                         \
  }                                                                                                 \
  extern "C" void sp_##P##fft1df(int n, C *x, C *t) { sp_##P##fft1df_(&n, x, t); }                 \
  extern "C" void sp_##P##fft1db(int n, C *x, C *t) { sp_##P##fft1db_(&n, x, t); }                 \
  extern "C" void sp_##P##fft2df(C *x, int n0, int n1, C *t0, C *t1, C *w) {                        \
    sp_##P##fft2df_(x, &n0, &n1, t0, t1, w);                                                        \
  }                                                                                                 \
  extern "C" void sp_##P##fft2db(C *x, int n0, int n1, C *t0, C *t1, C *w) {                        \
    sp_##P##fft2db_(x, &n0, &n1, t0, t1, w);                                                        \
  }                                                                                                 \
  extern "C" void sp_##P##fft3df(C *x, int n0, int n1, int n2, C *t0, C *t1, C *t2, C *w) {         \
    sp_##P##fft3df_(x, &n0, &n1, &n2, t0, t1, t2, w);                                               \
  }                                                                                                 \
  extern "C" void sp_##P##fft3db(C *x, int n0, int n1, int n2, C *t0, C *t1, C *t2, C *w) {         \
    sp_##P##fft3db_(x, &n0, &n1, &n2, t0, t1, t2, w);                                               \
  }                                                                                                 \
  extern "C" void sp_##P##hc1d(const R *x, C *full, int n) { sp_##P##hc1d_(x, full, &n); }         \
  extern "C" void sp_##P##hc2d(const R *x, C *full, int n0, int n1) {                               \
    sp_##P##hc2d_(x, full, &n0, &n1);                                                               \
  }                                                                                                 \
  extern "C" void sp_##P##hc3d(const R *x, C *full, int n0, int n1, int n2) {                       \
    sp_##P##hc3d_(x, full, &n0, &n1, &n2);                                                          \
  }                                                                                                 \
  extern "C" void sp_##P##fft1drh_i(R **t, int n) { kov::rcfft::setup_real_1d(t, n); }             \
  extern "C" void sp_##P##fft2drh_i(C **t0, C **t1, C **w1, C **w2, int n0, int n1) {               \
    kov::rcfft::setup_nd<R, 2>({t0, t1}, {w1, w2}, {n0, n1});                                       \
  }                                                                                                 \
  extern "C" void sp_##P##fft3drh_i(C **t0, C **t1, C **t2, C **w1, C **w2, int n0, int n1, int n2) { \
    kov::rcfft::setup_nd<R, 3>({t0, t1, t2}, {w1, w2}, {n0, n1, n2});                               \
  }                                                                                                 \
  extern "C" void sp_##P##fft1d_i(C **t, int n) { kov::rcfft::setup_complex_1d<R>(t, n); }         \
  extern "C" void sp_##P##fft2d_i(C **t0, C **t1, C **w, int n0, int n1) {                          \
    kov::rcfft::setup_nd<R, 2>({t0, t1}, {w}, {n0, n1});                                            \
  }                                                                                                 \
  extern "C" void sp_##P##fft3d_i(C **t0, C **t1, C **t2, C **w, int n0, int n1, int n2) {          \
    kov::rcfft::setup_nd<R, 3>({t0, t1, t2}, {w}, {n0, n1, n2});                                    \
  }
// The empty first argument yields the unprefixed single-precision names, such as sp_fft2df, and z
// yields sp_zfft2df. C has to be the complex type belonging to R, because the set-ups receive C **
// slots where they expect cplx_t<R> **.
KOV_RCFFT_ENTRIES(, float, KOV_cmpx8)
KOV_RCFFT_ENTRIES(z, double, KOV_cmpx16)
#undef KOV_RCFFT_ENTRIES
