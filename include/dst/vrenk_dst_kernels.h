/* The sine transform's kernels: the one-process line and slab kernels with
 * their table, and the pieces of the distributed one-axis transform (the
 * fold of mirror pairs before the real FFT, the running-sum post-step after
 * it, and this process's block of the sine table). Internal to the
 * library: nothing here is exported.
 *
 * The transform of a line x of even length n: y[0] = 0 and
 * y[k] = sum over j = 1 .. n-1 of x[j] sin(pi j k / n), k = 1 .. n-1; x[0]
 * takes no part. Applied twice it multiplies elements 1 .. n-1 by n / 2.
 *
 * Local sine table W for a line of length n (4n + 15 elements of the
 * element type): W[k-1] = sin(pi k / n) for k = 1 .. n-1, then from W[n]
 * the FFTPACK-form real table of length n (2n + 15 elements, also the real
 * transform's scratch); the last n elements are unused. For odd n nothing
 * is written. A table serves one kernel call at a time.
 *
 * One-process kernels (d: double, s: float; every argument by address,
 * arrays column-major):
 *   ?dst_ffti_(n, W)                   builds W;
 *   ?dst_fft_(n, x, W)                 transforms the n elements x in
 *                                      place; odd n changes nothing;
 *   ?dst2d_fft_(p, q, a, work, W1, W2) transforms the p x q slab a along
 *                                      both axes (W1 for length p, W2 for
 *                                      q), with a scratch of p q elements.
 *
 * Distributed one-axis pieces, on process r's block x of m = N / P
 * elements of a vector block-distributed over the P processes (P even) of
 * comm, global index r m + l for local l:
 *   ?dst_twiddle_init_par_(N, S, m, r) S[l] = sin(pi (r m + l) / N), in
 *                                      double arithmetic (by address);
 *   dst_pre_fft_r8/_r4(comm, x, S, m, E)
 *       the fold: x[g] := S(g)(x[g] + x[N-g]) + (x[g] - x[N-g]) / 2 for
 *       g >= 1, x[0] := 0; E (m elements) receives the mirror block. A
 *       no-op for odd P;
 *   dst_post_fft_r8/_r4(comm, x, m, E)
 *       from the packed spectrum V of the folded vector (the real FFT's
 *       distributed layout) to the transform: y[2j] = -Im V(j),
 *       y[2j+1] = V(0) / 2 + sum over k = 1 .. j of Re V(k).
 * Their exchanges complete whatever MPI buffers: in each pair the lower
 * rank sends first and the higher receives first. */
#ifndef VRENK_DST_KERNELS_H
#define VRENK_DST_KERNELS_H

#include <mpi.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VRENK_DST_KERNEL_DECLS(L, R, S)                                                          \
  void L##dst_ffti_(const int *n, R *w);                                                         \
  void L##dst_fft_(const int *n, R *x, R *w);                                                    \
  void L##dst2d_fft_(const int *p, const int *q, R *a, R *work, R *w1, R *w2);                   \
  void L##dst_twiddle_init_par_(const int *N, R *s, const int *m, const int *r);                 \
  void dst_pre_fft_##S(MPI_Comm comm, R *x, const R *s, int m, R *e);                            \
  void dst_post_fft_##S(MPI_Comm comm, R *x, int m, R *e);
VRENK_DST_KERNEL_DECLS(d, double, r8)
VRENK_DST_KERNEL_DECLS(s, float, r4)
#undef VRENK_DST_KERNEL_DECLS

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
#include "vrenk_types.h"

namespace kov::dst {

/* The kernels of one precision, for code written once over R. */
template <class R>
struct Kernels;

#define VRENK_DST_MEMBERS(L, R, S)                                 \
  template <>                                                      \
  struct Kernels<R> {                                              \
    static constexpr auto table = L##dst_ffti_;                    \
    static constexpr auto line = L##dst_fft_;                      \
    static constexpr auto slab = L##dst2d_fft_;                    \
    static constexpr auto twiddle_init_par = L##dst_twiddle_init_par_; \
    static constexpr auto pre_fft = dst_pre_fft_##S;               \
    static constexpr auto post_fft = dst_post_fft_##S;             \
  };
VRENK_DST_MEMBERS(d, double, r8)
VRENK_DST_MEMBERS(s, float, r4)
#undef VRENK_DST_MEMBERS

/* The decimal value of pi the sine tables are made with. */
inline constexpr double kTablePi = 3.14159265358979;

/* Elements of a local sine table for a line of length n. */
inline long long table_elements(long long n) { return 4 * n + 15; }

/* The distributed one-axis transform of a1, a line of N elements in
 * blocks of m = N / P over the P processes of comm (its grid's), P even:
 * the fold with this process's sine table block s and exchange buffer e
 * (m elements each), the forward real FFT with setup rc_id, the
 * post-step. Each step runs whatever the real FFT answers; its code is
 * returned. The real FFT is collective over the calling thread's world:
 * a process outside a1's grid (comm null) takes part in it alone. */
template <class R>
int line_distributed(VRENK_descriptor_p a1, MPI_Comm comm, const R *s, R *e, int rc_id);

}  // namespace kov::dst
#endif

#endif /* VRENK_DST_KERNELS_H */
