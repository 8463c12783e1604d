// Clock and floating-point services over clock_gettime and <fenv.h>.
#include "platform.h"

#include <cfenv>
#include <cstring>
#include <ctime>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
#endif

extern "C" {

hrtime_t gethrtime(void) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Seconds are widened to 64 bits before the multiplication, so the product is not formed in a
  // narrower type: 2 s and 5 ns give 2000000005.
  return static_cast<hrtime_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

int ieee_flags(const char *action, const char *mode, const char *in, char **out) {
  if (out) *out = nullptr;
  // strcmp answers nonzero for a mismatch, so only "clear" with "exception" gets past this test;
  // *out has been nulled by then even for a refused request.
  if (!action || !mode || !in || std::strcmp(action, "clear") || std::strcmp(mode, "exception"))
    return 1;
  struct Flag {
    const char *name;
    int bits;
  };
  static const Flag flags[] = {{"inexact", FE_INEXACT},   {"underflow", FE_UNDERFLOW},
                               {"overflow", FE_OVERFLOW}, {"division", FE_DIVBYZERO},
                               {"invalid", FE_INVALID},   {"all", FE_ALL_EXCEPT}};
  for (const Flag &f : flags)
    if (!std::strcmp(in, f.name)) {
      ieee_clear_flags(f.bits);
      return 0;
    }
  return 1;
}

void ieee_clear_flags(int excepts) {
  if (std::fetestexcept(excepts)) std::feclearexcept(excepts);
}

void standard_arithmetic(void) {
#if defined(__SSE__) || defined(__x86_64__)
  // The two bits combine to 0x8040, and only they are cleared: rounding mode and exception masks
  // in the register survive. The register belongs to the calling thread, so other threads keep
  // their setting.
  constexpr unsigned kFlushToZero = 0x8000, kDenormalsAreZero = 0x0040;
  _mm_setcsr(_mm_getcsr() & ~(kFlushToZero | kDenormalsAreZero));
#endif
}

}  // extern "C"
