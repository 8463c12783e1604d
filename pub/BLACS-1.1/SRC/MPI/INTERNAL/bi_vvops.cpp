// Element-wise operators of the combines and their MPI user-operator
// adapters: one template per function over the element kinds.
//
// The absolute operators rank elements by magnitude (|x| for reals,
// |re| + |im| for complex values, added in the element's precision). The
// difference of the two magnitudes decides:
// - below zero (maximum) or above zero (minimum): the received element
//   replaces the accumulated one;
// - zero: with locations the smaller distance wins (the process nearer
//   the destination; equal distances keep vector 1); without locations the
//   larger value wins (of two opposite values the positive one, for the
//   minimum as well as for the maximum; complex values by real part, then
//   imaginary part);
// - not a number (a NaN on either side, or two infinite magnitudes):
//   vector 1 stays, so a NaN being accumulated survives every comparison.
// An integer's magnitude is taken exactly, in 64 bits: the most negative
// integer ranks above every other integer, not below zero.
#include <cstdint>

#include "bi_internal.h"

namespace {

// Magnitudes: exact for integers, in the element's precision otherwise.
inline int64_t magnitude(int x) { return x < 0 ? -static_cast<int64_t>(x) : x; }
inline float magnitude(float x) { return x >= 0 ? x : -x; }
inline double magnitude(double x) { return x >= 0 ? x : -x; }
inline float magnitude(const KOV_cmpx8 &x) { return magnitude(x.real) + magnitude(x.imag); }
inline double magnitude(const KOV_cmpx16 &x) { return magnitude(x.real) + magnitude(x.imag); }

// Whether b is the larger of two values of equal magnitude.
inline bool value_below(int a, int b) { return a < b; }
inline bool value_below(float a, float b) { return a < b; }
inline bool value_below(double a, double b) { return a < b; }
template <class C>
inline bool value_below(const C &a, const C &b) {
  return a.real == b.real ? a.imag < b.imag : a.real < b.real;
}

inline void add(int &a, int b) {
  a = static_cast<int>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));  // wraps
}
inline void add(float &a, float b) { a += b; }
inline void add(double &a, double b) { a += b; }
template <class C>
inline void add(C &a, const C &b) {
  a.real += b.real;
  a.imag += b.imag;
}

template <class T>
void vvsum(int N, char *v1, char *v2) {
  T *a = reinterpret_cast<T *>(v1);
  const T *b = reinterpret_cast<const T *>(v2);
  for (int k = 0; k < N; ++k) add(a[k], b[k]);
}

// 1: element b replaces a, 0: a tie to be broken, -1: a stays.
template <bool Max, class T>
inline int rank(const T &a, const T &b) {
  const auto d = magnitude(a) - magnitude(b);
  if (d < 0) return Max ? 1 : -1;
  if (d > 0) return Max ? -1 : 1;
  return d == 0 ? 0 : -1;  // a NaN difference keeps vector 1
}

template <bool Max, class T>
void vvabs_loc(int N, char *v1, char *v2) {
  T *a = reinterpret_cast<T *>(v1);
  const T *b = reinterpret_cast<const T *>(v2);
  auto *da = reinterpret_cast<uint16_t *>(v1 + sizeof(T) * static_cast<size_t>(N > 0 ? N : 0));
  auto *db = reinterpret_cast<const uint16_t *>(v2 + sizeof(T) * static_cast<size_t>(N > 0 ? N : 0));
  for (int k = 0; k < N; ++k) {
    const int r = rank<Max>(a[k], b[k]);
    if (r > 0 || (r == 0 && db[k] < da[k])) {
      a[k] = b[k];
      da[k] = db[k];
    }
  }
}

template <bool Max, class T>
void vvabs(int N, char *v1, char *v2) {
  T *a = reinterpret_cast<T *>(v1);
  const T *b = reinterpret_cast<const T *>(v2);
  for (int k = 0; k < N; ++k) {
    const int r = rank<Max>(a[k], b[k]);
    if (r > 0 || (r == 0 && value_below(a[k], b[k]))) a[k] = b[k];
  }
}

}  // namespace

// The adapters take vector 1 = the input-output vector. With locations MPI
// sees one element of a datatype spanning the whole payload, so the
// element count comes from the calling combine, not from MPI.
#define BI_DEFINE_COMBINE_OPS(L, S, T)                                                         \
  void BI_##L##vvsum(int N, char *v1, char *v2) { vvsum<T>(N, v1, v2); }                       \
  void BI_##L##vvamx(int N, char *v1, char *v2) { vvabs_loc<true, T>(N, v1, v2); }             \
  void BI_##L##vvamn(int N, char *v1, char *v2) { vvabs_loc<false, T>(N, v1, v2); }            \
  void BI_##L##vvamx2(int N, char *v1, char *v2) { vvabs<true, T>(N, v1, v2); }                \
  void BI_##L##vvamn2(int N, char *v1, char *v2) { vvabs<false, T>(N, v1, v2); }               \
  void BI_##L##MPI_amx(void *in, void *inout, int *, MPI_Datatype *) {                         \
    BI_##L##vvamx(KOV_get_combinerval(), static_cast<char *>(inout), static_cast<char *>(in)); \
  }                                                                                             \
  void BI_##L##MPI_amn(void *in, void *inout, int *, MPI_Datatype *) {                         \
    BI_##L##vvamn(KOV_get_combinerval(), static_cast<char *>(inout), static_cast<char *>(in)); \
  }                                                                                             \
  void BI_##L##MPI_amx2(void *in, void *inout, int *len, MPI_Datatype *) {                     \
    BI_##L##vvamx2(*len, static_cast<char *>(inout), static_cast<char *>(in));                 \
  }                                                                                             \
  void BI_##L##MPI_amn2(void *in, void *inout, int *len, MPI_Datatype *) {                     \
    BI_##L##vvamn2(*len, static_cast<char *>(inout), static_cast<char *>(in));                 \
  }                                                                                             \
  void BI_##L##MPI_sum(void *in, void *inout, int *len, MPI_Datatype *) {                      \
    BI_##L##vvsum(*len, static_cast<char *>(inout), static_cast<char *>(in));                  \
  }
KOV_FAMILY_TYPES(BI_DEFINE_COMBINE_OPS)
#undef BI_DEFINE_COMBINE_OPS
