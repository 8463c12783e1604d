// Helpers of the complex FFT tests: reproducible values by global index,
// the whole array gathered on every process, and FFTW references on the
// gathered array (a column-major array is FFTW's row-major one with the
// extents reversed).
#pragma once

#include <fftw3.h>
#include <mpi.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include <kov/kov-c.h>

#include "fft_reference.h"
#include "movers_support.h"

namespace cffttest {

using cd = std::complex<double>;
using movers::desc;

inline long count_of(VRENK_descriptor_p d) {
  long n = 1;
  for (int k = 0; k < d->rank; ++k) n *= d->extents[k];
  return n;
}

// Global column-major position of global coordinates g.
inline long position(VRENK_descriptor_p d, const long *g) { return movers::linear(g, d->extents, d->rank); }

// Every element gets the value of its global position (salted).
inline void fill(KOV_array_t a, int salt = 1) {
  VRENK_descriptor_p d = desc(a);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    const long i = position(d, g);
    const double re = ffttest::value(i, salt), im = ffttest::value(i, salt + 7);
    if (d->type == KOV_TYPE_CMPX8) {
      KOV_cmpx8 v{static_cast<float>(re), static_cast<float>(im)};
      std::memcpy(p, &v, sizeof v);
    } else if (d->type == KOV_TYPE_CMPX16) {
      KOV_cmpx16 v{re, im};
      std::memcpy(p, &v, sizeof v);
    } else if (d->type == KOV_TYPE_REAL4) {
      const float v = static_cast<float>(re);
      std::memcpy(p, &v, sizeof v);
    } else if (d->type == KOV_TYPE_REAL8) {
      std::memcpy(p, &re, sizeof re);
    }
  });
}

// The whole complex array on every process, in column-major order. Each
// element is held by one process; the others add zeros.
inline std::vector<cd> gather(KOV_array_t a) {
  VRENK_descriptor_p d = desc(a);
  std::vector<double> all(2 * count_of(d), 0.0);
  movers::for_each_local(d, [&](const long *g, unsigned char *p) {
    const long i = position(d, g);
    if (d->type == KOV_TYPE_CMPX8) {
      KOV_cmpx8 v;
      std::memcpy(&v, p, sizeof v);
      all[2 * i] = v.real;
      all[2 * i + 1] = v.imag;
    } else {
      KOV_cmpx16 v;
      std::memcpy(&v, p, sizeof v);
      all[2 * i] = v.real;
      all[2 * i + 1] = v.imag;
    }
  });
  MPI_Allreduce(MPI_IN_PLACE, all.data(), static_cast<int>(all.size()), MPI_DOUBLE, MPI_SUM, MPI_COMM_WORLD);
  std::vector<cd> out(count_of(d));
  for (size_t i = 0; i < out.size(); ++i) out[i] = cd(all[2 * i], all[2 * i + 1]);
  return out;
}

// The local bytes of this process, to see that a refused call changed
// nothing.
inline std::vector<unsigned char> local_bytes(KOV_array_t a) {
  std::vector<unsigned char> b;
  movers::for_each_local(desc(a), [&](const long *, unsigned char *p) { b.insert(b.end(), p, p + desc(a)->size); });
  return b;
}

// The whole transform of x (column-major extents) by FFTW, sign -1 forward.
inline std::vector<cd> fftw_all(std::vector<cd> x, const std::vector<int> &extents, int sign) {
  std::vector<int> dims(extents.rbegin(), extents.rend());
  auto *p = reinterpret_cast<fftw_complex *>(x.data());
  fftw_plan plan = fftw_plan_dft(static_cast<int>(dims.size()), dims.data(), p, p, sign, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  return x;
}

// The transform along axis k only, by an FFTW many-plan.
inline std::vector<cd> fftw_axis(std::vector<cd> x, const std::vector<int> &extents, int k, int sign) {
  int before = 1, after = 1;
  for (int i = 0; i < k; ++i) before *= extents[i];
  for (size_t i = k + 1; i < extents.size(); ++i) after *= extents[i];
  int n = extents[k];
  auto *p = reinterpret_cast<fftw_complex *>(x.data());
  // One plan per outer index: `before` lines of stride `before`, one
  // element apart.
  for (int o = 0; o < after; ++o) {
    fftw_complex *q = p + static_cast<long>(o) * before * n;
    fftw_plan plan = fftw_plan_many_dft(1, &n, before, q, nullptr, before, 1, q, nullptr, before, 1, sign,
                                        FFTW_ESTIMATE);
    fftw_execute(plan);
    fftw_destroy_plan(plan);
  }
  return x;
}

// max |got - want| / max |want|.
inline double relative_error(const std::vector<cd> &got, const std::vector<cd> &want) {
  double err = 0, scale = 0;
  for (size_t i = 0; i < want.size(); ++i) {
    err = std::max(err, std::abs(got[i] - want[i]));
    scale = std::max(scale, std::abs(want[i]));
  }
  return err / std::max(scale, 1e-300);
}

inline double tolerance(int type) { return type == KOV_TYPE_CMPX8 ? 1e-5 : 1e-12; }

}  // namespace cffttest
