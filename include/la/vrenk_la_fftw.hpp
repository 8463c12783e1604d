// FFTW's double and float libraries as typed overloads in kov::la: the plan
// type of a precision (fftw_plan_t<double> is fftw_plan, fftw_plan_t<float>
// fftwf_plan), and the planner and execute calls the library makes, taking
// the C API's complex structs (KOV_cmpx16 for fftw_complex, KOV_cmpx8 for
// fftwf_complex) and the real types. The conversion from the complex
// structs to FFTW's complex arrays happens here alone.
//
// FFTW's planner is not thread-safe (only the execute calls are): every
// place in the library that makes or destroys a plan holds
// fftw_planner_mutex() while it does, and never while it executes.
// Internal to the library.
#pragma once

#include <fftw3.h>

#include <mutex>

#include "vrenk_elem_types.hpp"

namespace kov::la {

template <class R>
struct Fftw;
template <>
struct Fftw<double> {
  using plan = fftw_plan;
  using complex = fftw_complex;
  using element = KOV_cmpx16;  // the library's complex of this precision
};
template <>
struct Fftw<float> {
  using plan = fftwf_plan;
  using complex = fftwf_complex;
  using element = KOV_cmpx8;
};

// The plan type of a real or complex element type.
template <class T>
using fftw_plan_t = typename Fftw<real_t<T>>::plan;

// One process-wide lock around every planner call of the library.
inline std::mutex &fftw_planner_mutex() {
  static std::mutex m;
  return m;
}

namespace detail {
// A complex struct array as FFTW's array of two reals, which it is.
template <class C>
auto *fftw_array(C *p) {
  static_assert(sizeof(C) == sizeof(typename Fftw<real_t<C>>::complex));
  return reinterpret_cast<typename Fftw<real_t<C>>::complex *>(p);
}
}  // namespace detail

// X(prefix, real type, complex type): the calls of one precision.
#define KOV_LA_FFTW_CALLS(P, R, C)                                                          \
  inline P##plan plan_dft_1d(int n, C *in, C *out, int sign, unsigned flags) {              \
    return P##plan_dft_1d(n, detail::fftw_array(in), detail::fftw_array(out), sign, flags); \
  }                                                                                         \
  /* The half spectrum of r2c and c2r as n / 2 + 1 interleaved pairs of reals. */           \
  inline P##plan plan_dft_r2c_1d(int n, R *in, R *half, unsigned flags) {                   \
    return P##plan_dft_r2c_1d(n, in, reinterpret_cast<P##complex *>(half), flags);          \
  }                                                                                         \
  inline P##plan plan_dft_c2r_1d(int n, R *half, R *out, unsigned flags) {                  \
    return P##plan_dft_c2r_1d(n, reinterpret_cast<P##complex *>(half), out, flags);         \
  }                                                                                         \
  inline void execute_dft_r2c(const P##plan p, R *in, R *half) {                            \
    P##execute_dft_r2c(p, in, reinterpret_cast<P##complex *>(half));                        \
  }                                                                                         \
  inline void execute_dft_c2r(const P##plan p, R *half, R *out) {                           \
    P##execute_dft_c2r(p, reinterpret_cast<P##complex *>(half), out);                       \
  }                                                                                         \
  inline void execute_dft(const P##plan p, C *in, C *out) {                                 \
    P##execute_dft(p, detail::fftw_array(in), detail::fftw_array(out));                     \
  }                                                                                         \
  inline void destroy_plan(P##plan p) { P##destroy_plan(p); }                               \
  inline int alignment_of(R *p) { return P##alignment_of(p); }                              \
  inline int alignment_of(C *p) { return P##alignment_of(reinterpret_cast<R *>(p)); }
KOV_LA_FFTW_CALLS(fftw_, double, KOV_cmpx16)
KOV_LA_FFTW_CALLS(fftwf_, float, KOV_cmpx8)
#undef KOV_LA_FFTW_CALLS

// Storage FFTW aligns for its vector code, in elements of T, and its release.
template <class T>
T *fftw_alloc(std::size_t count) {
  if constexpr (std::is_same_v<real_t<T>, double>)
    return static_cast<T *>(fftw_malloc(count * sizeof(T)));
  else
    return static_cast<T *>(fftwf_malloc(count * sizeof(T)));
}
template <class T>
void fftw_release(T *p) {
  if constexpr (std::is_same_v<real_t<T>, double>)
    fftw_free(p);
  else
    fftwf_free(p);
}

}  // namespace kov::la
