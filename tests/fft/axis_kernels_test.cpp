// The axis kernels on a small three-axis block, both precisions: each axis
// against FFTW's transform of the same lines, the contiguous and the
// gathered roads of the middle axis against a direct sum, the cases that
// leave the block alone, the backward transform for every iflag but 1, and
// no allocation during a call.
#include <gtest/gtest.h>

#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "fft_reference.h"
#include "vrenk_fft_kernels.h"
#include "vrenk_fftpack.h"

// Allocation counter: the program's own allocation functions, forwarding
// to the C library's, count while armed. The sanitizers bring their own
// allocator, so their builds count nothing.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define COUNTS_ALLOCATIONS 1
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void *__libc_memalign(size_t, size_t);
}
namespace {
thread_local bool armed = false;
thread_local long allocations = 0;
void note() {
  if (armed) ++allocations;
}
}  // namespace
extern "C" {
void *malloc(size_t n) {
  note();
  return __libc_malloc(n);
}
void *calloc(size_t k, size_t n) {
  note();
  return __libc_calloc(k, n);
}
void *realloc(void *p, size_t n) {
  note();
  return __libc_realloc(p, n);
}
void *memalign(size_t a, size_t n) {
  note();
  return __libc_memalign(a, n);
}
void *aligned_alloc(size_t a, size_t n) {
  note();
  return __libc_memalign(a, n);
}
int posix_memalign(void **p, size_t a, size_t n) {
  note();
  *p = __libc_memalign(a, n);
  return *p ? 0 : 12;
}
}
#endif

namespace {

// What differs between the precisions: the element, the table init, the
// kernels, FFTW's reference and the tolerance relative to max |X|.
template <class T>
struct Precision;
template <>
struct Precision<KOV_cmpx8> {
  using R = float;
  static constexpr double tolerance = 1e-5;
  static void init(int n, KOV_cmpx8 *w) { cffti_(&n, w); }
  static constexpr auto dispatch = vrenk_i_cfft_;
  static constexpr auto narrow = vrenk_i_cfft_42_;
  static void reference(KOV_cmpx8 *a, int rank, const fftw_iodim *dims, int many,
                        const fftw_iodim *how, int sign) {
    auto *c = reinterpret_cast<fftwf_complex *>(a);
    fftwf_plan p =
        fftwf_plan_guru_dft(rank, reinterpret_cast<const fftwf_iodim *>(dims), many,
                            reinterpret_cast<const fftwf_iodim *>(how), c, c, sign, FFTW_ESTIMATE);
    fftwf_execute(p);
    fftwf_destroy_plan(p);
  }
};
template <>
struct Precision<KOV_cmpx16> {
  using R = double;
  static constexpr double tolerance = 1e-12;
  static void init(int n, KOV_cmpx16 *w) { zffti_(&n, w); }
  static constexpr auto dispatch = vrenk_i_dcfft_;
  static constexpr auto narrow = vrenk_i_dcfft_42_;
  static void reference(KOV_cmpx16 *a, int rank, const fftw_iodim *dims, int many,
                        const fftw_iodim *how, int sign) {
    auto *c = reinterpret_cast<fftw_complex *>(a);
    fftw_plan p = fftw_plan_guru_dft(rank, dims, many, how, c, c, sign, FFTW_ESTIMATE);
    fftw_execute(p);
    fftw_destroy_plan(p);
  }
};

enum Reference { kFftw, kDirect, kUnchanged };

struct Case {
  int d[3], sel, iflag;
  Reference ref;
};

const Case kCases[] = {
    // Each axis, forward and backward, against FFTW; iflag 0 is backward.
    {{5, 6, 7}, 0, 1, kFftw},
    {{5, 6, 7}, 1, 1, kFftw},
    {{5, 6, 7}, 2, 1, kFftw},
    {{5, 6, 7}, 0, -1, kFftw},
    {{5, 6, 7}, 1, -1, kFftw},
    {{5, 6, 7}, 2, -1, kFftw},
    {{5, 6, 7}, 1, 0, kFftw},
    {{5, 6, 7}, 2, 0, kFftw},
    // The middle axis with contiguous lines and with gathered ones.
    {{1, 6, 7}, 1, 1, kDirect},
    {{3, 6, 7}, 1, 1, kDirect},
    {{3, 6, 7}, 1, 0, kDirect},
    {{1, 6, 7}, 1, -1, kDirect},
    {{3, 8, 2}, 2, 1, kDirect},
    // Nothing to do: no such axis, or an axis of extent 1.
    {{5, 6, 7}, 3, 1, kUnchanged},
    {{5, 6, 7}, -1, 1, kUnchanged},
    {{1, 6, 7}, 0, 1, kUnchanged},
    {{5, 1, 7}, 1, 1, kUnchanged},
    {{5, 6, 1}, 2, -1, kUnchanged},
    {{1, 1, 1}, 0, 1, kUnchanged},
    {{1, 1, 1}, 1, 1, kUnchanged},
    {{1, 1, 1}, 2, 1, kUnchanged},
};

// The lines along axis sel as FFTW's guru interface sees them: one
// transform dimension and the other two as the loop.
template <class T>
void fftw_along(std::vector<T> &a, const int *d, int sel, int sign) {
  const int stride[3] = {1, d[0], d[0] * d[1]};
  fftw_iodim dim = {d[sel], stride[sel], stride[sel]};
  fftw_iodim how[2];
  int many = 0;
  for (int k = 0; k < 3; ++k)
    if (k != sel) how[many++] = {d[k], stride[k], stride[k]};
  Precision<T>::reference(a.data(), 1, &dim, many, how, sign);
}

// The block as long double complex values.
template <class T>
std::vector<ffttest::cld> widened(const std::vector<T> &a) {
  std::vector<ffttest::cld> w(a.size());
  for (size_t i = 0; i < a.size(); ++i) w[i] = ffttest::cld(a[i].real, a[i].imag);
  return w;
}

// Direct sums in long double along axis sel, line by line.
template <class T>
std::vector<ffttest::cld> direct_along(const std::vector<T> &a, const int *d, int sel, int sign) {
  const size_t stride[3] = {1, size_t(d[0]), size_t(d[0]) * d[1]};
  const int n = d[sel];
  std::vector<ffttest::cld> out = widened(a), line(n);
  for (size_t start = 0; start < a.size(); ++start) {
    if ((start / stride[sel]) % n != 0) continue;  // not a line's first element
    for (int k = 0; k < n; ++k) line[k] = out[start + k * stride[sel]];
    const std::vector<ffttest::cld> t = ffttest::direct_dft(line, sign);
    for (int k = 0; k < n; ++k) out[start + k * stride[sel]] = t[k];
  }
  return out;
}

template <class T>
class AxisKernels : public testing::Test {};
using Both = testing::Types<KOV_cmpx8, KOV_cmpx16>;
TYPED_TEST_SUITE(AxisKernels, Both);

// Every case through the dispatcher and through the 32-bit member, each
// twice on the same table (a table must not carry state between calls).
TYPED_TEST(AxisKernels, EveryCaseMatchesItsReference) {
  using T = TypeParam;
  using P = Precision<T>;
  std::mt19937_64 g(2024);
  std::uniform_real_distribution<double> u(-1, 1);
  const struct {
    const char *name;
    void (*kernel)(const int *, const int *, const int *, const int *, T *, T *, const int *);
  } kernels[] = {{"dispatcher", P::dispatch}, {"32-bit member", P::narrow}};
  for (const auto &k : kernels) {
    // The dispatcher takes the table of the routines it chooses; the 32-bit
    // member always the 32-bit init's.
    if (k.kernel == P::dispatch && cffti_64_ != nullptr) continue;
    for (const Case &c : kCases) {
      const size_t size = size_t(c.d[0]) * c.d[1] * c.d[2];
      std::vector<T> a(size);
      for (T &v : a) v = T{static_cast<typename P::R>(u(g)), static_cast<typename P::R>(u(g))};
      const int n = c.sel >= 0 && c.sel < 3 ? c.d[c.sel] : c.d[0];
      ffttest::Guarded<T> table(4 * size_t(n) + 128, 8);
      P::init(n, table.data() + n);
      const int sign = c.iflag == 1 ? FFTW_FORWARD : FFTW_BACKWARD;
      std::vector<ffttest::cld> want;
      if (c.ref == kFftw) {
        std::vector<T> t = a;
        fftw_along(t, c.d, c.sel, sign);
        want = widened(t);
      }
      if (c.ref == kDirect) want = direct_along(a, c.d, c.sel, sign);
      for (int round = 0; round < 2; ++round) {
        std::vector<T> got = a;
#ifdef COUNTS_ALLOCATIONS
        allocations = 0;
        armed = true;
#endif
        k.kernel(&c.d[0], &c.d[1], &c.d[2], &c.sel, got.data(), table.data(), &c.iflag);
#ifdef COUNTS_ALLOCATIONS
        armed = false;
        EXPECT_EQ(allocations, 0) << k.name;
#endif
        const std::string what = std::string(k.name) + " block " + std::to_string(c.d[0]) + "x" +
                                 std::to_string(c.d[1]) + "x" + std::to_string(c.d[2]) + " sel " +
                                 std::to_string(c.sel) + " iflag " + std::to_string(c.iflag);
        if (c.ref == kUnchanged)
          EXPECT_EQ(std::memcmp(got.data(), a.data(), size * sizeof(T)), 0) << what;
        else
          EXPECT_LT(ffttest::worst(got.data(), want), P::tolerance) << what;
        EXPECT_TRUE(table.guards_intact()) << what;
      }
    }
  }
}

}  // namespace
