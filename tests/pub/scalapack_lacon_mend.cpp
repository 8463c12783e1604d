// ScaLAPACK 2.2.1's norm estimators (PSLACON, PDLACON, PCLACON, PZLACON)
// copy their EST argument into their saved estimate on every call of the
// reverse communication, and write EST only on the last one. A caller that
// leaves EST unset until the estimate comes back (PxGERFS does) thus feeds
// whatever its stack held into the estimator's cycling test: the processes
// of the vector's column can take different branches, ask for A*x on one
// process row and A'*x on the other, and the next solve refuses its TRANS
// argument because it differs between processes. Later ScaLAPACK releases
// clear EST when the estimation starts; this module does the same in front
// of the installed routines, so that a test run over them is repeatable.
// It is linked into, or preloaded with, test programs only.
#include <dlfcn.h>

namespace {

// The installed routine of the given name, found once.
template <class F>
F next_symbol(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

#define KOV_MEND_LACON_REAL(p, R)                                                                \
  extern "C" void p##lacon_(int *n, R *v, int *iv, int *jv, int *descv, R *x, int *ix, int *jx, \
                            int *descx, int *isgn, R *est, int *kase) {                         \
    using F = void (*)(int *, R *, int *, int *, int *, R *, int *, int *, int *, int *, R *,   \
                       int *);                                                                   \
    static const F installed = next_symbol<F>(#p "lacon_");                                     \
    if (*kase == 0) *est = 0;                                                                    \
    installed(n, v, iv, jv, descv, x, ix, jx, descx, isgn, est, kase);                          \
  }
#define KOV_MEND_LACON_COMPLEX(p, R)                                                              \
  extern "C" void p##lacon_(int *n, void *v, int *iv, int *jv, int *descv, void *x, int *ix,     \
                            int *jx, int *descx, R *est, int *kase) {                           \
    using F = void (*)(int *, void *, int *, int *, int *, void *, int *, int *, int *, R *,     \
                       int *);                                                                   \
    static const F installed = next_symbol<F>(#p "lacon_");                                     \
    if (*kase == 0) *est = 0;                                                                    \
    installed(n, v, iv, jv, descv, x, ix, jx, descx, est, kase);                                \
  }

KOV_MEND_LACON_REAL(ps, float)
KOV_MEND_LACON_REAL(pd, double)
KOV_MEND_LACON_COMPLEX(pc, float)
KOV_MEND_LACON_COMPLEX(pz, double)
