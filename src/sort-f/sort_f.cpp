// Fortran-callable twins of the sort and grade entries. Array arguments
// are the addresses of the caller's handle variables; axes come 1-based.
#include <kov/kov-c.h>

extern "C" {

// The trailing underscore and the all-pointer arguments follow the usual Fortran calling
// convention; the C return code travels back through ierr.
KOV_API void kov_sort_(KOV_array_t *a, int *ierr) { *ierr = KOV_sort(*a); }
KOV_API void kov_sort_up_(KOV_array_t *a, int *ierr) { *ierr = KOV_sort_up(*a); }
KOV_API void kov_sort_down_(KOV_array_t *a, int *ierr) { *ierr = KOV_sort_down(*a); }
// Axis 1 is passed on as 0. No range check happens here, so an axis of 0 goes down as -1.
KOV_API void kov_sort_detailed_up_(KOV_array_t *a, int *axis, int *ierr) {
  *ierr = KOV_sort_detailed_up(*a, *axis - 1);
}
KOV_API void kov_sort_detailed_down_(KOV_array_t *a, int *axis, int *ierr) {
  *ierr = KOV_sort_detailed_down(*a, *axis - 1);
}
// Only the axis is shifted; options is handed on by address, unchanged.
KOV_API void kov_sort_detailed_(KOV_array_t *a, int *axis, int *options, int *ierr) {
  *ierr = KOV_sort_detailed(*a, *axis - 1, options);
}
// Both handles are passed by value, so g must already hold an array: the call cannot put a new
// handle into the caller's variable.
KOV_API void kov_grade_up_(KOV_array_t *a, KOV_array_t *g, int *ierr) { *ierr = KOV_grade_up(*a, *g); }
KOV_API void kov_grade_down_(KOV_array_t *a, KOV_array_t *g, int *ierr) { *ierr = KOV_grade_down(*a, *g); }
KOV_API void kov_grade_detailed_up_(KOV_array_t *a, KOV_array_t *g, int *axis, int *ierr) {
  *ierr = KOV_grade_detailed_up(*a, *g, *axis - 1);
}
KOV_API void kov_grade_detailed_down_(KOV_array_t *a, KOV_array_t *g, int *axis, int *ierr) {
  *ierr = KOV_grade_detailed_down(*a, *g, *axis - 1);
}

}  // extern "C"
