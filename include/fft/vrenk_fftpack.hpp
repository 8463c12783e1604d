// Typed overloads of the FFTPACK-form real transforms and the local
// scaled transposes (vrenk_fftpack.h), by precision, for the kernels that
// are written once over float and double.
#pragma once

#include "vrenk_fftpack.h"

namespace kov::fftpack {

// The table of the real transforms of length n (2n + 15 reals).
inline void rffti(int n, float *t) { ::rffti_(&n, t); }
inline void rffti(int n, double *t) { ::dffti_(&n, t); }
// Forward (to FFTPACK half-complex order) and backward real transforms.
inline void rfftf(int n, float *r, float *t) { ::rfftf_(&n, r, t); }
inline void rfftf(int n, double *r, double *t) { ::dfftf_(&n, r, t); }
inline void rfftb(int n, float *r, float *t) { ::rfftb_(&n, r, t); }
inline void rfftb(int n, double *r, double *t) { ::dfftb_(&n, r, t); }
// b (n x m) := the transpose of the column-major m x n matrix a, out of place.
inline void trans(const float *a, int m, int n, float *b) {
  const float one = 1.0f;
  ::strans_("O", &one, a, &m, &n, b);
}
inline void trans(const double *a, int m, int n, double *b) {
  const double one = 1.0;
  ::dtrans_("O", &one, a, &m, &n, b);
}

}  // namespace kov::fftpack
