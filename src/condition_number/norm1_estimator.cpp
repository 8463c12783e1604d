// The one-norm estimator ScaLAPACK's condition estimators p?gecon_,
// p?pocon_ and p?trcon_ call: Hager's method with Higham's refinements
// (N. J. Higham, ACM TOMS 14(4), 1988), by reverse communication on a
// distributed column vector X (and V) of n rows aligned with the matrix.
//
// The library's condition estimator (gecon.cpp) drives this one, not the
// installed estimator, which resets its estimate on every call, so its
// test for a growing estimate compares against zero and its answers are
// far from LAPACK's. The names are internal: a program's own p?lacon_, and
// ScaLAPACK's, stay as they are.
//
// Every process column that holds a copy of X runs the iteration on its
// copy (the callers hand each column its own); sums and maxima are
// combined over the process column. The iteration state is the calling
// thread's own, from the call with KASE = 0 to the one that returns 0.
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "vrenk_blacs.h"
#include "vrenk_elem_types.hpp"

namespace {

constexpr int kMaxIterations = 5;
constexpr int kCtxt = 1, kMb = 4, kRsrc = 6, kCsrc = 7, kLld = 8;

template <class R>
void column_sum(int ctxt, R *v, int count) {
  if constexpr (std::is_same_v<R, float>)
    Csgsum2d(ctxt, "Columnwise", " ", count, 1, v, count, -1, -1);
  else
    Cdgsum2d(ctxt, "Columnwise", " ", count, 1, v, count, -1, -1);
}

// The largest (smallest) absolute value over the process column.
template <class R>
void column_max(int ctxt, R *v) {
  if constexpr (std::is_same_v<R, float>)
    Csgamx2d(ctxt, "Columnwise", " ", 1, 1, v, 1, nullptr, nullptr, -1, -1, -1);
  else
    Cdgamx2d(ctxt, "Columnwise", " ", 1, 1, v, 1, nullptr, nullptr, -1, -1, -1);
}
template <class R>
void column_min(int ctxt, R *v) {
  if constexpr (std::is_same_v<R, float>)
    Csgamn2d(ctxt, "Columnwise", " ", 1, 1, v, 1, nullptr, nullptr, -1, -1, -1);
  else
    Cdgamn2d(ctxt, "Columnwise", " ", 1, 1, v, 1, nullptr, nullptr, -1, -1, -1);
}

// Where this process's part of the column x(ix : ix+n-1, jx) lies.
struct ColumnPart {
  int ctxt = -1, myrow = -1, mycol = -1, nprow = 0, npcol = 0;
  bool mine = false;      // this process column holds the column
  long first = 0;         // local offset of the first local element
  int count = 0;          // local elements of the column
  std::vector<int> rows;  // their global rows, 0-based from ix

  ColumnPart(int n, int ix, int jx, const int *desc) {
    ctxt = desc[kCtxt];
    Cblacs_gridinfo(ctxt, &nprow, &npcol, &myrow, &mycol);
    if (nprow < 1) return;
    const long mb = desc[kMb], nb = desc[kMb + 1];
    const long col = jx - 1;
    mine = mycol == (col / nb + desc[kCsrc]) % npcol;
    if (!mine) return;
    // Local index of a global one on its owner: the block-cyclic rule
    // leaves out the source coordinate. Local rows of one column are
    // consecutive in storage.
    long lo = -1;
    for (long g = ix - 1; g < ix - 1 + n; ++g) {
      if ((g / mb + desc[kRsrc]) % nprow != myrow) continue;
      if (lo < 0) lo = g / (mb * nprow) * mb + g % mb;
      rows.push_back(static_cast<int>(g - (ix - 1)));
    }
    const long jloc = col / (nb * npcol) * nb + col % nb;
    first = (lo < 0 ? 0 : lo) + jloc * desc[kLld];
    count = static_cast<int>(rows.size());
  }

  int global(int k) const { return rows[k]; }
};

template <class T>
struct State {
  using R = kov::real_t<T>;
  int jump = 0, iter = 0, j = 0, jlast = 0;
  R est = 0, estold = 0;
};

template <class T>
State<T> &state() {
  static thread_local State<T> s;
  return s;
}

template <class T>
kov::real_t<T> modulus(T x) {
  return std::abs(x);
}

// x / |x| (1 for a zero) for the complex types, sign(1, x) for the real.
template <class T>
T unit_of(T x) {
  using R = kov::real_t<T>;
  if constexpr (std::is_same_v<T, R>) {
    return x >= 0 ? T(1) : T(-1);
  } else {
    const R m = std::abs(x);
    return m > std::numeric_limits<R>::min() ? x / m : T(1);
  }
}

// Sum over the column of |x_i|.
template <class T>
kov::real_t<T> column_abs_sum(const ColumnPart &p, const T *x) {
  kov::real_t<T> s = 0;
  for (int k = 0; k < p.count; ++k) s += modulus(x[p.first + k]);
  column_sum(p.ctxt, &s, 1);
  return s;
}

// The smallest global index of an element of largest modulus.
template <class T>
int column_argmax(const ColumnPart &p, const T *x) {
  using R = kov::real_t<T>;
  R best = -1;
  int at = -1;
  for (int k = 0; k < p.count; ++k) {
    const R m = modulus(x[p.first + k]);
    if (m > best) best = m, at = p.global(k);
  }
  R all = best;
  column_max(p.ctxt, &all);
  // Among the processes holding the maximum, the smallest index wins.
  R key = best == all && at >= 0 ? static_cast<R>(at) : std::numeric_limits<R>::max();
  column_min(p.ctxt, &key);
  return static_cast<int>(key);
}

// x(g) for global index g (relative to ix) on every process of the
// column: its value for the real types, its modulus for the complex ones.
template <class T>
kov::real_t<T> column_value_at(const ColumnPart &p, const T *x, int g) {
  kov::real_t<T> v = 0;
  for (int k = 0; k < p.count; ++k)
    if (p.global(k) == g) {
      if constexpr (std::is_same_v<T, kov::real_t<T>>)
        v = x[p.first + k];
      else
        v = modulus(x[p.first + k]);
    }
  column_sum(p.ctxt, &v, 1);
  return v;
}

template <class T>
void estimate(int n, T *v, T *x, int ix, int jx, const int *descx, int *isgn, kov::real_t<T> *est,
              int *kase) {
  using R = kov::real_t<T>;
  constexpr bool real = std::is_same_v<T, R>;
  const ColumnPart p(n, ix, jx, descx);
  if (!p.mine) return;
  State<T> &s = state<T>();
  T *xl = x + p.first;
  T *vl = v + p.first;
  auto set_units = [&] {
    for (int k = 0; k < p.count; ++k) {
      xl[k] = unit_of(xl[k]);
      if constexpr (real) isgn[p.first + k] = xl[k] > 0 ? 1 : -1;
    }
  };
  auto unit_vector = [&] {
    for (int k = 0; k < p.count; ++k) xl[k] = p.global(k) == s.j ? T(1) : T(0);
    *kase = 1;
    s.jump = 3;
  };
  auto final_stage = [&] {
    for (int k = 0; k < p.count; ++k) {
      const int g = p.global(k);
      const R alt = g % 2 == 0 ? R(1) : R(-1);
      xl[k] = T(alt * (R(1) + static_cast<R>(g) / static_cast<R>(n - 1)));
    }
    *kase = 1;
    s.jump = 5;
  };
  auto done = [&] {
    *kase = 0;
    *est = s.est;
  };

  if (*kase == 0) {
    for (int k = 0; k < p.count; ++k) xl[k] = T(R(1) / static_cast<R>(n));
    s = State<T>{};
    *kase = 1;
    s.jump = 1;
    return;
  }
  switch (s.jump) {
    case 1:  // x = A x of the uniform vector
      if (n == 1) {
        for (int k = 0; k < p.count; ++k) vl[k] = xl[k];
        s.est = column_abs_sum(p, x);
        return done();
      }
      s.est = column_abs_sum(p, x);
      set_units();
      *kase = 2;
      s.jump = 2;
      *est = s.est;
      return;
    case 2:  // x = A^T x
      s.j = column_argmax(p, x);
      s.iter = 2;
      unit_vector();
      *est = s.est;
      return;
    case 3: {  // x = A e_j
      for (int k = 0; k < p.count; ++k) vl[k] = xl[k];
      s.estold = s.est;
      s.est = column_abs_sum(p, v);
      bool converged = false;
      if constexpr (real) {
        int changed = 0;
        for (int k = 0; k < p.count; ++k)
          if ((xl[k] >= 0 ? 1 : -1) != isgn[p.first + k]) changed = 1;
        R c = static_cast<R>(changed);
        column_sum(p.ctxt, &c, 1);
        converged = c == 0;
      }
      // A repeated sign vector, or no growth: the estimate stands.
      if (converged || s.est <= s.estold) {
        final_stage();
        *est = s.est;
        return;
      }
      set_units();
      *kase = 2;
      s.jump = 4;
      *est = s.est;
      return;
    }
    case 4: {  // x = A^T x
      s.jlast = s.j;
      s.j = column_argmax(p, x);
      if (column_value_at(p, x, s.jlast) != modulus(T(column_value_at(p, x, s.j))) && s.iter < kMaxIterations) {
        ++s.iter;
        unit_vector();
        *est = s.est;
        return;
      }
      final_stage();
      *est = s.est;
      return;
    }
    case 5: {  // x = A b, b the alternating test vector
      const R temp = R(2) * (column_abs_sum(p, x) / static_cast<R>(3 * n));
      if (temp > s.est) {
        for (int k = 0; k < p.count; ++k) vl[k] = xl[k];
        s.est = temp;
      }
      return done();
    }
    default:
      *kase = 0;
      *est = s.est;
  }
}

}  // namespace

extern "C" {

void VRENK_i_pslacon(int *n, float *v, int *, int *, int *, float *x, int *ix, int *jx, int *descx, int *isgn,
                      float *est, int *kase) {
  estimate<float>(*n, v, x, *ix, *jx, descx, isgn, est, kase);
}

void VRENK_i_pdlacon(int *n, double *v, int *, int *, int *, double *x, int *ix, int *jx, int *descx,
                      int *isgn, double *est, int *kase) {
  estimate<double>(*n, v, x, *ix, *jx, descx, isgn, est, kase);
}

void VRENK_i_pclacon(int *n, std::complex<float> *v, int *, int *, int *, std::complex<float> *x, int *ix,
                      int *jx, int *descx, float *est, int *kase) {
  estimate<std::complex<float>>(*n, v, x, *ix, *jx, descx, nullptr, est, kase);
}

void VRENK_i_pzlacon(int *n, std::complex<double> *v, int *, int *, int *, std::complex<double> *x, int *ix,
                      int *jx, int *descx, double *est, int *kase) {
  estimate<std::complex<double>>(*n, v, x, *ix, *jx, descx, nullptr, est, kase);
}

}  // extern "C"
