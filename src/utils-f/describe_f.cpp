// Fortran-callable twin of KOV_describe: the handle argument is the address
// of the caller's handle variable, which handle translation follows; the
// process number is 0-based, as in C.
#include <kov/kov-c.h>

extern "C" {

KOV_API void kov_describe_(void *handle, int *process, int *ierr) {
  *ierr = KOV_describe(handle, *process);
}

}  // extern "C"
