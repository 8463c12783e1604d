// Fortran-callable twins of the complex FFT and its setups. Array
// arguments are the addresses of the caller's handle variables; the axis of
// kov_fft_detailed_ is one-based.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_fft_(KOV_array_t *a, int *setup_id, int *ier) { *ier = KOV_fft(*a, *setup_id); }

KOV_API void kov_ifft_(KOV_array_t *a, int *setup_id, int *ier) { *ier = KOV_ifft(*a, *setup_id); }

KOV_API void kov_fft_detailed_(KOV_array_t *a, int *setup_id, int *iflag, int *axis, int *ier) {
  *ier = KOV_fft_detailed(*a, *setup_id, *iflag, *axis - 1);
}

KOV_API void kov_fft_setup_(KOV_array_t *a, int *setup_id, int *ier) { *ier = KOV_fft_setup(*a, setup_id); }

KOV_API void kov_fft_free_setup_(int *setup_id, int *ier) { *ier = KOV_fft_free_setup(*setup_id); }

}  // extern "C"
