// The element types of dense arrays and of the grid layer, in one place:
// per type its code, letters and name, how it travels through MPI, its
// real component type and that type's code, whether it is complex, the
// type arithmetic is written in, its size and its floating-point word;
// the lists the typed families expand; the one conversion between the C
// API's complex structs and std::complex; and the dispatchers from a type
// code and from an element size.
#pragma once

#include <mpi.h>

#include <complex>
#include <cstdint>
#include <type_traits>

#include <kov/kov-c.h>
#include <kov/kov_errno-c.h>

// The element types with typed families, X(letter, suffix, C type): the
// grid layer's names carry the letter (Cdgesd2d), the movers' kernels the
// suffix (VRENK_i_local_to_global_double).
#define KOV_FAMILY_TYPES(X) \
  X(i, int, int)            \
  X(s, float, float)        \
  X(d, double, double)      \
  X(c, complex, KOV_cmpx8)  \
  X(z, double_complex, KOV_cmpx16)

// The floating-point members of that list: the types of the dense linear
// algebra and of the dependencies' typed routines (sgetrf_ .. zgetrf_).
#define KOV_FLOATING_TYPES(X) \
  X(s, float, float)          \
  X(d, double, double)        \
  X(c, complex, KOV_cmpx8)    \
  X(z, double_complex, KOV_cmpx16)

// The real members of that list: the component types of all five.
#define KOV_REAL_TYPES(X) \
  X(i, int, int)          \
  X(s, float, float)      \
  X(d, double, double)

// All six element types of a dense array (ArrayTypes), integer8 with the
// letter l: the families that also serve 64-bit integers (lmul2_ .. zaypx_).
#define KOV_ARRAY_TYPES(X) \
  X(l, int64, int64_t)     \
  X(i, int, int)           \
  X(s, float, float)       \
  X(d, double, double)     \
  X(c, complex, KOV_cmpx8) \
  X(z, double_complex, KOV_cmpx16)

namespace kov {

// An element as its bits, for kernels that only move elements.
template <int N>
struct Bits {
  unsigned char b[N];
};

// The code of a real component type.
template <class R>
constexpr int real_code_of() {
  if constexpr (std::is_same_v<R, int>)
    return KOV_TYPE_INT4;
  else if constexpr (std::is_same_v<R, int64_t>)
    return KOV_TYPE_INT8;
  else if constexpr (std::is_same_v<R, float>)
    return KOV_TYPE_REAL4;
  else
    return KOV_TYPE_REAL8;
}

// What every element type shares, from its C type and real component type.
// An element travels as factor items of mpi() (a complex one as its two
// reals); a floating type's elements are factor words of the component's
// width, a NaN when the magnitude bits lie above infinity's.
template <class T, class R, int Code, char Letter, char KernelLetter>
struct ElemBase {
  using type = T;
  using real = R;
  using bits = Bits<sizeof(T)>;
  static constexpr int code = Code;
  // The grid layer's letter (i l s d c z), and the one the movers' kernel
  // sites carry in their internal errors (f for float).
  static constexpr char letter = Letter;
  static constexpr char kernel_letter = KernelLetter;
  static constexpr int size = sizeof(T);
  static constexpr int factor = sizeof(T) / sizeof(R);
  static constexpr bool floating = std::is_floating_point_v<R>;
  static constexpr bool is_complex = factor == 2;
  static constexpr int real_code = real_code_of<R>();
  // The type arithmetic is written in: std::complex<R> for the complex
  // members, T itself for the others.
  using math = std::conditional_t<is_complex, std::complex<R>, T>;
  static MPI_Datatype mpi() {
    if constexpr (std::is_same_v<R, int>)
      return MPI_INT;
    else if constexpr (std::is_same_v<R, int64_t>)
      return MPI_INT64_T;
    else if constexpr (std::is_same_v<R, float>)
      return MPI_FLOAT;
    else
      return MPI_DOUBLE;
  }

  using word = std::conditional_t<sizeof(R) == 4, uint32_t, uint64_t>;
  static constexpr word magnitude = ~word(0) >> 1;
  static constexpr word infinity = sizeof(R) == 4 ? word(0x7f800000u) : word(0x7ff0000000000000ull);
  static constexpr word nan_fill = magnitude;  // a quiet NaN pattern
  static bool is_nan(word w) { return floating && (w & magnitude) > infinity; }
};

// The table: C type, real component type, code, letters, name.
template <class T>
struct Elem;
#define KOV_ELEM(T, R, code, letter, kernel_letter, type_name)   \
  template <>                                                    \
  struct Elem<T> : ElemBase<T, R, code, letter, kernel_letter> { \
    static constexpr const char *name = type_name;               \
  };
KOV_ELEM(int, int, KOV_TYPE_INT4, 'i', 'i', "integer")
KOV_ELEM(int64_t, int64_t, KOV_TYPE_INT8, 'l', 'l', "integer8")
KOV_ELEM(float, float, KOV_TYPE_REAL4, 's', 'f', "float")
KOV_ELEM(double, double, KOV_TYPE_REAL8, 'd', 'd', "double")
KOV_ELEM(KOV_cmpx8, float, KOV_TYPE_CMPX8, 'c', 'c', "complex")
KOV_ELEM(KOV_cmpx16, double, KOV_TYPE_CMPX16, 'z', 'z', "double_complex")
#undef KOV_ELEM

// Lists of C types to dispatch over.
template <class... T>
struct Types {};
// The six types of a dense array, in the order of their codes.
using ArrayTypes = Types<int, int64_t, float, double, KOV_cmpx8, KOV_cmpx16>;
// The five with typed families (KOV_FAMILY_TYPES).
using FamilyTypes = Types<int, float, double, KOV_cmpx8, KOV_cmpx16>;
// The floating-point ones (KOV_FLOATING_TYPES), and their real and complex
// members.
using FloatingTypes = Types<float, double, KOV_cmpx8, KOV_cmpx16>;
using RealFloatingTypes = Types<float, double>;
using ComplexTypes = Types<KOV_cmpx8, KOV_cmpx16>;

// The C API's complex structs and std::complex<R> hold the same two reals
// in the same order (std::complex is specified as an array of two R), so a
// pointer to one is a pointer to the other; these are the only places the
// library converts between the two representations.
static_assert(sizeof(KOV_cmpx8) == sizeof(std::complex<float>) &&
              alignof(KOV_cmpx8) == alignof(std::complex<float>));
static_assert(sizeof(KOV_cmpx16) == sizeof(std::complex<double>) &&
              alignof(KOV_cmpx16) == alignof(std::complex<double>));

// The storage type of an element type or of its math type: KOV_cmpx8 for
// std::complex<float>, KOV_cmpx16 for std::complex<double>, the type itself
// otherwise.
template <class T>
struct Storage {
  using type = T;
};
template <class R>
struct Storage<std::complex<R>> {
  using type = std::conditional_t<std::is_same_v<R, float>, KOV_cmpx8, KOV_cmpx16>;
};
template <class T>
using storage_t = typename Storage<std::remove_cv_t<T>>::type;

// The element traits of a storage or math type, its real and math types.
template <class T>
using elem_of = Elem<storage_t<T>>;
template <class T>
using real_t = typename elem_of<T>::real;
template <class T>
using math_t = typename elem_of<T>::math;
template <class T>
inline constexpr bool is_complex_v = elem_of<T>::is_complex;

// Whether T is a std::complex.
template <class T>
inline constexpr bool is_math_complex_v = false;
template <class R>
inline constexpr bool is_math_complex_v<std::complex<R>> = true;

namespace detail {
template <class From, class To>
using same_const_t = std::conditional_t<std::is_const_v<From>, const To, To>;
}  // namespace detail

// A pointer to elements as the math type and as the storage type; the
// identity for the real types.
template <class T>
detail::same_const_t<T, math_t<T>> *as_math(T *p) {
  return reinterpret_cast<detail::same_const_t<T, math_t<T>> *>(p);
}
template <class T>
detail::same_const_t<T, storage_t<T>> *as_storage(T *p) {
  return reinterpret_cast<detail::same_const_t<T, storage_t<T>> *>(p);
}

// The multiplicative unit of a floating storage or math type: (1, 0) for
// the complex ones.
template <class T>
T unit() {
  if constexpr (std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>)
    return T{1, 0};
  else
    return T(1);
}

// The element of a floating storage or math type whose value is the real
// r: (r, 0) for the complex ones.
template <class T>
T from_real(real_t<T> r) {
  if constexpr (std::is_same_v<T, KOV_cmpx8> || std::is_same_v<T, KOV_cmpx16>)
    return T{r, 0};
  else
    return T(r);
}

// Position of T in a list, from 0.
template <class T, class... U>
constexpr int position(Types<U...>) {
  int i = 0, at = -1;
  (void)((std::is_same_v<T, U> ? (at = i, true) : (++i, false)) || ...);
  return at;
}

namespace detail {

// f's answer as a code: its own when it answers an int, 0 when void.
template <class F, class A>
int answer(F &f, A a) {
  if constexpr (std::is_void_v<decltype(f(a))>)
    return f(a), 0;
  else
    return f(a);
}

template <class F, class... T>
int dispatch(int code, F &f, Types<T...>) {
  int rc = KOV_ERR_ARG_DTYPE;
  (void)((code == Elem<T>::code && (rc = answer(f, Elem<T>{}), true)) || ...);
  return rc;
}

}  // namespace detail

// Calls f(Elem<T>{}) for the type of list L whose code is `code` and
// answers f's code (0 when f answers nothing); any other code answers
// KOV_ERR_ARG_DTYPE without calling f.
template <class L = ArrayTypes, class F>
int dispatch_type(int code, F &&f) {
  return detail::dispatch(code, f, L{});
}

// Whether code names one of the six array types.
inline bool is_array_type(int code) {
  return dispatch_type(code, [](auto) {}) == 0;
}

// The size in bytes of an element of the array type named by code; -1 for
// any other code.
inline int elem_size(int code) {
  int size = -1;
  dispatch_type(code, [&](auto e) { size = decltype(e)::size; });
  return size;
}

// Whether code names one of the four floating types.
inline bool is_floating_type(int code) {
  return dispatch_type<FloatingTypes>(code, [](auto) {}) == 0;
}

// The code of the real type of a floating type's code (KOV_TYPE_REAL4 for
// KOV_TYPE_CMPX8); 0 for any other code.
inline int floating_real_code(int code) {
  int real = 0;
  dispatch_type<FloatingTypes>(code, [&](auto e) { real = decltype(e)::real_code; });
  return real;
}

// Calls f(Bits<bytes>{}) for an element size of 4, 8 or 16 bytes and
// answers f's code (0 when f answers nothing); any other size answers
// KOV_ERR_ARG_DTYPE without calling f.
template <class F>
int dispatch_size(int bytes, F &&f) {
  switch (bytes) {
    case 4: return detail::answer(f, Bits<4>{});
    case 8: return detail::answer(f, Bits<8>{});
    case 16: return detail::answer(f, Bits<16>{});
    default: return KOV_ERR_ARG_DTYPE;
  }
}

}  // namespace kov
