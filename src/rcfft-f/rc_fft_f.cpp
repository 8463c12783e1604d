// Fortran-callable twins of the real transforms and their setups. Array
// arguments are the addresses of the caller's handle variables; ids are
// read from their addresses and passed by value.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_rc_fft_(KOV_array_t *a, int *setup_id, int *ier) { *ier = KOV_rc_fft(*a, *setup_id); }

KOV_API void kov_cr_fft_(KOV_array_t *a, int *setup_id, int *ier) { *ier = KOV_cr_fft(*a, *setup_id); }

KOV_API void kov_rc_fft_setup_(KOV_array_t *a, int *setup_id, int *ier) {
  *ier = KOV_rc_fft_setup(*a, setup_id);
}

KOV_API void kov_rc_fft_free_setup_(int *setup_id, int *ier) { *ier = KOV_rc_fft_free_setup(*setup_id); }

}  // extern "C"
