// The scalar side of the Krylov kernels, one template per operation over
// the four floating types: the global dot product (conjugating its first
// argument for the complex types), the global 2-norm in the problem's
// precision, the complex quotient through the library's robust one, the
// real part and the exact-zero test, the work vectors by role, the
// preconditioned product, and the method entry's road (record made from b, typed kernel, record freed).
#pragma once

#include <kov/kov_errno-c.h>

#include "iter_real.hpp"
#include "vrenk_desc.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_iter.h"
#include "vrenk_movers.h"
#include "vrenk_vec_kernels.h"

namespace kov::iter {

// sum u_i v_i (real types) or sum conj(u_i) v_i (complex types) over the
// whole vectors, the same value on every process.
template <class T>
T dot(VRENK_descriptor_p u, VRENK_descriptor_p v) {
  T d{};
  if constexpr (kov::is_complex_v<T>)
    KOV_i_vecdot_cmpx('C', &d, u, v);
  else
    KOV_i_vecdot_real(&d, u, v);
  return d;
}

template <class T>
kov::real_t<T> norm(VRENK_descriptor_p v) {
  kov::real_t<T> n = 0;
  KOV_i_iter_norm(v, &n);
  return n;
}

template <class T>
kov::real_t<T> re(T a) {
  if constexpr (kov::is_complex_v<T>)
    return a.real;
  else
    return a;
}

// Whether a is exactly zero (both parts for the complex types).
template <class T>
bool is_zero(T a) {
  if constexpr (kov::is_complex_v<T>)
    return a.real == 0 && a.imag == 0;
  else
    return a == 0;
}

template <class T>
T quot(T a, T b) {
  if constexpr (std::is_same_v<T, KOV_cmpx8>)
    return div_c8(a, b);
  else if constexpr (std::is_same_v<T, KOV_cmpx16>)
    return div_c16(a, b);
  else
    return a / b;
}

template <class T>
T prod(T a, T b) {
  if constexpr (std::is_same_v<T, KOV_cmpx8>)
    return mult_c8(a, b);
  else if constexpr (std::is_same_v<T, KOV_cmpx16>)
    return mult_c16(a, b);
  else
    return a * b;
}

template <class T>
T neg(T a) {
  if constexpr (kov::is_complex_v<T>)
    return T{-a.real, -a.imag};
  else
    return -a;
}

// The handle and the descriptor of a work vector of the state's method
// record.
inline KOV_array_t handle(iter_state_s *s, int role) {
  return static_cast<krylov_work_s *>(s->method_data)->vectors[role];
}
inline VRENK_descriptor_p vec(iter_state_s *s, int role) { return static_cast<VRENK_descriptor_p>(handle(s, role)); }

// w := M^-1 A v, on the single-node path when the state has it.
inline int pc_product(iter_state_s *s, Sparse_desc_p A, VRENK_descriptor_p v, VRENK_descriptor_p w) {
  return s->smp ? KOV_i_smp_pcspmv(s, A, v, w) : KOV_i_pcspmv(s->pc, s->pc_data, A, v, w);
}

// v := v / r for a real r ((r, 0) for the complex types).
template <class T>
int scale_down(iter_state_s *s, int role, kov::real_t<T> r) {
  T d = kov::from_real<T>(r);
  return VRENK_array_scalar_op2(handle(s, role), &d, KOV_OP_DIV);
}

// The answer of the convergence test as the call's code: 0 converged, 108
// diverged.
inline int test_code(int test) { return test == 1 ? 0 : KOV_ERR_DIVERGE; }

// The step-0 test on rn := ||r||: -1 to go on, else the call's code with
// no iteration done and the final norm left as it was.
template <class T>
int first_test(iter_state_s *s, VRENK_descriptor_p r, kov::real_t<T> &rn) {
  rn = norm<T>(r);
  const int test = kov_iter_converged(s, 0, &rn);
  if (test == 0) return -1;
  s->iterations = 0;
  return test_code(test);
}

// An exit from the iteration: the final norm is rn, the last one tested.
template <class R>
int finish(iter_state_s *s, R rn, int code) {
  as<R>(s->final_norm) = rn;
  return code;
}

// A method entry: 12 for a type outside the floating ones, else the
// record with count vectors made from b hung on the state while
// kernel<T> (A, b, state) runs on A's type, then freed.
template <template <class> class Kernel>
int run_method(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state, int count) {
  if (!kov::is_floating_type(A->dtype)) return KOV_ERR_ARG_DTYPE;
  krylov_work_s *work = KOV_i_krylov_make(b, count);
  state->method_data = work;
  const int rc = kov::dispatch_type<kov::FloatingTypes>(
      A->dtype, [&](auto e) { return Kernel<typename decltype(e)::type>::solve(A, b, state); });
  state->method_data = nullptr;
  KOV_i_krylov_free(work);
  return rc;
}

}  // namespace kov::iter

// A method's typed kernels KOV_i_<m>_solve_<t> (A, b, state), one per
// floating type, and its entry KOV_i_<m> over a record of count vectors,
// from the kernel template Kernel<T>::solve.
#define VRENK_KRYLOV_METHOD(m, Kernel, count)                                                          \
  extern "C" {                                                                                        \
  int KOV_i_##m##_solve_r4(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {             \
    return Kernel<float>::solve(A, b, state);                                                         \
  }                                                                                                   \
  int KOV_i_##m##_solve_r8(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {             \
    return Kernel<double>::solve(A, b, state);                                                        \
  }                                                                                                   \
  int KOV_i_##m##_solve_c8(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {             \
    return Kernel<KOV_cmpx8>::solve(A, b, state);                                                     \
  }                                                                                                   \
  int KOV_i_##m##_solve_c16(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {            \
    return Kernel<KOV_cmpx16>::solve(A, b, state);                                                    \
  }                                                                                                   \
  int KOV_i_##m(Sparse_desc_p A, VRENK_descriptor_p b, iter_state_s *state) {                        \
    return kov::iter::run_method<Kernel>(A, b, state, count);                                         \
  }                                                                                                   \
  }
