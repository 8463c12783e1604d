// The machinery the dependency face is written with: one macro declares a
// dependency routine of one element type (with C linkage, its Fortran
// string lengths appended) and the library's typed overload of it, and one
// makes every overload callable with the math types (std::complex) as well
// as with the C API's complex structs. Internal to the library.
#pragma once

#include <cstddef>
#include <type_traits>

#include "vrenk_elem_types.hpp"

// Pasting a routine's name from pieces, some of which are macros of the
// type letter (KOV_LA_UN_s is or, KOV_LA_UN_c is un: sorgqr_, cungqr_).
#define KOV_LA_CAT_(a, b, c, d) a##b##c##d
#define KOV_LA_CAT(a, b, c, d) KOV_LA_CAT_(a, b, c, d)
#define KOV_LA_CAT5_(a, b, c, d, e) a##b##c##d##e
#define KOV_LA_CAT5(a, b, c, d, e) KOV_LA_CAT5_(a, b, c, d, e)
#define KOV_LA_UNPAREN(...) __VA_ARGS__

// The pieces of the names that differ between the real and the complex
// members: orgqr/ungqr, ormqr/unmqr, syevx/heevx, ger/geru, dot/dotu,
// tran/tranc, rscl/csrscl, nrm2/scnrm2.
#define KOV_LA_UN_s or
#define KOV_LA_UN_d or
#define KOV_LA_UN_c un
#define KOV_LA_UN_z un
#define KOV_LA_HE_s sy
#define KOV_LA_HE_d sy
#define KOV_LA_HE_c he
#define KOV_LA_HE_z he
#define KOV_LA_U_s
#define KOV_LA_U_d
#define KOV_LA_U_c u
#define KOV_LA_U_z u
#define KOV_LA_C_s
#define KOV_LA_C_d
#define KOV_LA_C_c c
#define KOV_LA_C_z c
#define KOV_LA_RS_s
#define KOV_LA_RS_d
#define KOV_LA_RS_c s
#define KOV_LA_RS_z d
#define KOV_LA_N2_s s
#define KOV_LA_N2_d d
#define KOV_LA_N2_c sc
#define KOV_LA_N2_z dz

// The Fortran string lengths of a routine with n character arguments, as
// declared and as passed (every option the library passes is one letter).
#define KOV_LA_LENS_1 std::size_t
#define KOV_LA_LENS_2 std::size_t, std::size_t
#define KOV_LA_LENS_3 std::size_t, std::size_t, std::size_t
#define KOV_LA_LENS_4 std::size_t, std::size_t, std::size_t, std::size_t
#define KOV_LA_ONES_1 1
#define KOV_LA_ONES_2 1, 1
#define KOV_LA_ONES_3 1, 1, 1
#define KOV_LA_ONES_4 1, 1, 1, 1

// KOV_LA_FN(return type, overload, C name, (parameters), (arguments)): the
// dependency routine and its overload, which passes its arguments through.
#define KOV_LA_FN(ret, name, cname, params, args) \
  extern "C" ret cname params;                    \
  inline ret name params { return cname args; }

// The same for a Fortran routine with n character arguments.
#define KOV_LA_FNS(n, ret, name, cname, params, args)                 \
  extern "C" ret cname(KOV_LA_UNPAREN params, KOV_LA_LENS_##n);      \
  inline ret name params { return cname(KOV_LA_UNPAREN args, KOV_LA_ONES_##n); }

// The real type of an element type, in the routines' parameter lists.
#define KOV_LA_R(T) ::kov::real_t<T>

namespace kov::la::detail {

// An argument as the dependency takes it: a pointer to std::complex as a
// pointer to the C API's struct, anything else as it is.
template <class A>
A pass(A a) {
  return a;
}
template <class R>
auto pass(std::complex<R> *p) {
  return as_storage(p);
}
template <class R>
auto pass(const std::complex<R> *p) {
  return as_storage(p);
}

template <class... A>
inline constexpr bool any_math = (is_math_complex_v<std::remove_cv_t<std::remove_pointer_t<A>>> || ...);

}  // namespace kov::la::detail

namespace kov::la {

// A string literal as a template argument.
template <std::size_t N>
struct Text {
  char s[N] = {};
  constexpr Text() = default;
  constexpr Text(const char (&t)[N]) {
    for (std::size_t i = 0; i < N; ++i) s[i] = t[i];
  }
};

namespace detail {
template <class T, Text Prefix, Text Stem>
struct Named {
  static constexpr std::size_t p = sizeof(Prefix.s) - 1, n = sizeof(Stem.s);
  static constexpr Text<p + 1 + n> text = [] {
    Text<p + 1 + n> t;
    for (std::size_t i = 0; i < p; ++i) t.s[i] = Prefix.s[i];
    t.s[p] = static_cast<char>(elem_of<T>::letter - 'a' + 'A');
    for (std::size_t i = 0; i < n; ++i) t.s[p + 1 + i] = Stem.s[i];
    return t;
  }();
};
}  // namespace detail

// The name a routine of element type T reports under, in the dependency's
// spelling: the prefix, T's letter in capitals, the stem
// (routine_name<double, "P", "GETRF"> is "PDGETRF").
template <class T, Text Prefix, Text Stem>
inline constexpr const char *routine_name = detail::Named<T, Prefix, Stem>::text.s;

}  // namespace kov::la

// Makes the overloads of name callable with pointers to std::complex.
#define KOV_LA_MATH(name)                                                \
  template <class... A>                                                  \
    requires ::kov::la::detail::any_math<A...>                           \
  inline auto name(A... a)->decltype(name(::kov::la::detail::pass(a)...)) { \
    return name(::kov::la::detail::pass(a)...);                          \
  }
