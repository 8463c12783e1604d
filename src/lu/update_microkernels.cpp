// The micro-kernels pp_dgemmx_am1_3x3_ and pp_dgemmx_am1_4x4_ and the
// choice of the instruction set they run on: AVX-512 or AVX2 with FMA when
// the processor offers them (asked once, at the first call), otherwise the
// portable form below, which keeps one 3 x 3 (4 x 4) block of C in scalar
// registers. The library is built for the baseline processor; only the
// two files of vector kernels are compiled for more.
#include <atomic>

#include "update_isa.h"
#include "vrenk_lu_update.h"

namespace {

// The scalar traits of the engine: one double a vector, so a tile of R
// vectors by NC columns is an R x NC block of C.
struct Scalar {
  using V = double;
  static constexpr int W = 1;
  static V load(const double *p) { return *p; }
  static V loadm(const double *p, int) { return *p; }
  static void store(double *p, V v) { *p = v; }
  static void storem(double *p, V v, int) { *p = v; }
  static V bcast(double x) { return x; }
  static V fnmadd(V a, V b, V c) { return c - a * b; }
};

}  // namespace

#include "update_engine.h"

namespace {

using kov::lu::KernelIsa;
using kov::lu::isa::Kernel;

void portable_3x3(int m, int n, int k, const double *a, int lda, const double *b, int ldb,
                  double *c, int ldc) {
  update<Scalar, 3, 3, 3>(m, n, k, a, lda, b, ldb, c, ldc);
}

void portable_4x4(int m, int n, int k, const double *a, int lda, const double *b, int ldb,
                  double *c, int ldc) {
  update<Scalar, 4, 4, 4>(m, n, k, a, lda, b, ldb, c, ldc);
}

KernelIsa detect() {
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return KernelIsa::avx512;
  if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")) return KernelIsa::avx2;
  return KernelIsa::portable;
}

// -1 until the first call, then the instruction set in use.
std::atomic<int> current{-1};

KernelIsa in_use() {
  int isa = current.load(std::memory_order_relaxed);
  if (isa < 0) {
    isa = static_cast<int>(kov::lu::best_kernel_isa());
    int unset = -1;
    current.compare_exchange_strong(unset, isa, std::memory_order_relaxed);
    isa = current.load(std::memory_order_relaxed);
  }
  return static_cast<KernelIsa>(isa);
}

Kernel kernel_3x3() {
  switch (in_use()) {
    case KernelIsa::avx512:
      return kov::lu::isa::avx512_3x3;
    case KernelIsa::avx2:
      return kov::lu::isa::avx2_3x3;
    default:
      return portable_3x3;
  }
}

Kernel kernel_4x4() {
  switch (in_use()) {
    case KernelIsa::avx512:
      return kov::lu::isa::avx512_4x4;
    case KernelIsa::avx2:
      return kov::lu::isa::avx2_4x4;
    default:
      return portable_4x4;
  }
}

}  // namespace

namespace kov::lu {

KernelIsa best_kernel_isa() {
  static const KernelIsa best = detect();
  return best;
}

KernelIsa kernel_isa() {
  return in_use();
}

bool set_kernel_isa(KernelIsa isa) {
  if (static_cast<int>(isa) < 0 || static_cast<int>(isa) > static_cast<int>(best_kernel_isa()))
    return false;
  if (isa == KernelIsa::avx512 && best_kernel_isa() != KernelIsa::avx512) return false;
  current.store(static_cast<int>(isa), std::memory_order_relaxed);
  return true;
}

}  // namespace kov::lu

extern "C" {

void pp_dgemmx_am1_3x3_(int m, int n, int k, const double *a, int lda, const double *b, int ldb,
                        double *c, int ldc) {
  if (m < 1 || k < 1) return;
  kernel_3x3()(m, n, k, a, lda, b, ldb, c, ldc);
}

void pp_dgemmx_am1_4x4_(int m, int n, int k, const double *a, int lda, const double *b, int ldb,
                        double *c, int ldc) {
  if (m < 1 || k < 1) return;
  kernel_4x4()(m, n, k, a, lda, b, ldb, c, ldc);
}

}  // extern "C"
