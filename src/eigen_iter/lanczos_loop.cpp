// The Lanczos loop on a work area its caller made, for callers that hold
// their own (the drivers make theirs in drivers.cpp and run the same loop).
// bmat, the shift choice and the mode are ARPACK's "I", 1 and 1: the only
// problem the loop serves is the standard one with exact shifts.
#include "arpack_family.hpp"
#include "operators.hpp"
#include "reverse_comm_loop.hpp"
#include "vrenk_eigen_iter.h"

extern "C" void KOV_lanczos(MPI_Comm comm, void *A, int n, KOV_array_t y, KOV_array_t x, void *v, void *d,
                            void *resid, int *select, int ncv, int nloc, int ldv, int nev, int lworkl, void *workl,
                            void *workd, void *tol, int *info, const char * /*bmat*/, const char *which,
                            int /*shift*/, int /*mode*/, int maxiter, int operand_kind, int type, int *code,
                            int diagnostics) {
  namespace ei = kov::eigen_iter;
  *code = kov::dispatch_type<kov::RealFloatingTypes>(type, [&](auto e) {
    using T = typename decltype(e)::type;
    ei::Area<T> a;
    a.v = static_cast<T *>(v);
    a.d = static_cast<T *>(d);
    a.resid = static_cast<T *>(resid);
    a.workl = static_cast<T *>(workl);
    a.workd = static_cast<T *>(workd);
    a.select = select;
    a.nloc = nloc;
    a.ldv = ldv;
    a.ncv = ncv;
    a.nev = nev;
    a.lworkl = lworkl;
    const ei::Request<T> req{which, *static_cast<const T *>(tol), maxiter};
    ei::Plain op{A, operand_kind};
    return ei::reverse_comm_loop<ei::Family::sym, T>(comm, n, type, y, x, a, req, info, op, diagnostics);
  });
}
