// Fortran-callable twins of the pricing entries: every argument by address,
// the result arrays as the addresses of the caller's handle variables, the
// code in the last argument. No index is shifted.
#include <kov/kov-c.h>

extern "C" {

// The scalars are read through their addresses before the C entry runs, so each must point at a
// valid value even when a count such as n_div is 0. The arrays, tol and limit go through as the
// caller's own addresses, so the C entry works directly on the caller's storage. The return code
// is stored in ier only after the call has come back.
KOV_API void kov_fin_fd_1d_(double *strike, double *rate, double *yield, double *sigma, void *expiry,
                            int *n_expiry, void *div_time, int *n_div, void *div_amount, int *payoff, int *put,
                            int *style, int *sens, double *end_a, double *end_b, int *n, int *steps, void *tol,
                            int *limit, KOV_array_t *values, KOV_array_t *prices, KOV_array_t *delta,
                            KOV_array_t *gamma, KOV_array_t *theta, KOV_array_t *vega, KOV_array_t *rho,
                            int *ier) {
  *ier = KOV_fin_fd_1D(*strike, *rate, *yield, *sigma, expiry, *n_expiry, div_time, *n_div, div_amount, *payoff,
                       *put, *style, *sens, *end_a, *end_b, *n, *steps, tol, limit, values, prices, delta, gamma,
                       theta, vega, rho);
}

// Same forwarding as the one-dimensional twin, but corner_a, corner_b and points stay addresses
// where end_a, end_b and n are passed by value there; dereferencing them here would break the
// call.
KOV_API void kov_fin_fd_2d_(double *strike, double *rate, double *yield, double *sigma, void *expiry,
                            int *n_expiry, void *div_time, int *n_div, void *div_amount, void *sample,
                            int *n_sample, int *payoff, int *put, int *style, int *sens, void *corner_a,
                            void *corner_b, int *points, int *steps, void *tol, int *limit, KOV_array_t *values,
                            KOV_array_t *prices, KOV_array_t *delta, KOV_array_t *gamma, KOV_array_t *theta,
                            KOV_array_t *vega, KOV_array_t *rho, int *ier) {
  *ier = KOV_fin_fd_2D(*strike, *rate, *yield, *sigma, expiry, *n_expiry, div_time, *n_div, div_amount, sample,
                       *n_sample, *payoff, *put, *style, *sens, corner_a, corner_b, points, *steps, tol, limit,
                       values, prices, delta, gamma, theta, vega, rho);
}

}  // extern "C"
