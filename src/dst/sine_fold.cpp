// The pieces of the distributed one-axis sine transform on process r's
// block x of m = N / P elements (global index r m + l): the sine table of
// the block, the fold of mirror pairs before the real FFT and the running
// sums after it.
//
// Schedule and why it cannot deadlock (nothing relies on MPI's buffers):
// - fold, mirror exchange: r and c = P-1-r swap their elements 1 .. m-1
//   (tag 1001); P is even, so every process has a partner other than
//   itself; the lower rank sends first, the higher receives first.
// - fold, first elements: r >= 1 and a = P-r swap x[0] (tag 1001), the
//   lower sending first; P/2 is its own partner and process 0 has none.
//   Both exchanges pair processes off, so each pair completes on its own.
// - post-step, local totals (tag 1002) along the chain r -> r+1: odd
//   ranks receive before they send, even ranks send before they receive,
//   so every send meets a posted receive; then one MPI_Scan.
#include <cmath>

#include "vrenk_dst_kernels.h"
#include "vrenk_elem_types.hpp"

namespace kov::dst {
namespace {

constexpr int kFoldTag = 1001, kTotalTag = 1002;

template <class R>
void twiddle_init_par(int N, R *s, int m, int r) {
  double k = static_cast<double>(r) * m;
  for (int l = 0; l < m; ++l, k += 1.0) s[l] = static_cast<R>(std::sin(kTablePi * k / N));
}

// Sends then receives when first, else the other way round.
template <class R>
void swap_in_order(bool send_first, const R *out, R *in, int count, int partner, MPI_Comm comm) {
  const MPI_Datatype t = Elem<R>::mpi();
  if (send_first) {
    MPI_Send(out, count, t, partner, kFoldTag, comm);
    MPI_Recv(in, count, t, partner, kFoldTag, comm, MPI_STATUS_IGNORE);
  } else {
    MPI_Recv(in, count, t, partner, kFoldTag, comm, MPI_STATUS_IGNORE);
    MPI_Send(out, count, t, partner, kFoldTag, comm);
  }
}

template <class R>
void pre_fft(MPI_Comm comm, R *x, const R *s, int m, R *e) {
  int P = 0, r = 0;
  MPI_Comm_size(comm, &P);
  MPI_Comm_rank(comm, &r);
  if (P % 2 != 0) return;
  const R half = R(0.5);
  const int c = P - 1 - r;
  swap_in_order(r < c, x + 1, e, m - 1, c, comm);
  R f = x[0];
  if (r >= 1) {
    const int a = P - r;
    if (a != r) swap_in_order(r < a, x, &f, 1, a, comm);
  }
  x[0] = r == 0 ? R(0) : s[0] * (x[0] + f) + (x[0] - f) * half;
  for (int l = 1; l < m; ++l) {
    const R u = e[m - 1 - l];
    x[l] = s[l] * (x[l] + u) + (x[l] - u) * half;
  }
}

template <class R>
void post_fft(MPI_Comm comm, R *x, int m, R *e) {
  int P = 0, r = 0;
  MPI_Comm_size(comm, &P);
  MPI_Comm_rank(comm, &r);
  const MPI_Datatype t = Elem<R>::mpi();
  if (r == 0) {
    x[0] = x[0] * R(0.5);  // V(0) / 2
    x[1] = 0;              // V(N/2) is not needed
  }
  const int h = m / 2;
  R sum = R(0.0);
  for (int j = 0; j < h; ++j) e[j] = sum += x[2 * j];
  const R total = h > 0 ? e[h - 1] : R(0.0);
  R below = R(0.0);
  const bool next = r + 1 < P;
  if (r % 2 != 0) {
    MPI_Recv(&below, 1, t, r - 1, kTotalTag, comm, MPI_STATUS_IGNORE);
    if (next) MPI_Send(&total, 1, t, r + 1, kTotalTag, comm);
  } else {
    if (next) MPI_Send(&total, 1, t, r + 1, kTotalTag, comm);
    if (r >= 1) MPI_Recv(&below, 1, t, r - 1, kTotalTag, comm, MPI_STATUS_IGNORE);
  }
  R offset = R(0.0);
  MPI_Scan(&below, &offset, 1, t, MPI_SUM, comm);
  for (int j = 0; j < h; ++j) e[j] += offset;
  for (int j = 0; j < h; ++j) x[2 * j] = -x[2 * j + 1];
  for (int j = 0; j < h; ++j) x[2 * j + 1] = e[j];
}

}  // namespace
}  // namespace kov::dst

#define KOV_DST_PARALLEL(L, R, S)                                                                \
  extern "C" void L##dst_twiddle_init_par_(const int *N, R *s, const int *m, const int *r) {      \
    kov::dst::twiddle_init_par(*N, s, *m, *r);                                                   \
  }                                                                                              \
  extern "C" void dst_pre_fft_##S(MPI_Comm comm, R *x, const R *s, int m, R *e) {                \
    kov::dst::pre_fft(comm, x, s, m, e);                                                         \
  }                                                                                              \
  extern "C" void dst_post_fft_##S(MPI_Comm comm, R *x, int m, R *e) { kov::dst::post_fft(comm, x, m, e); }
KOV_DST_PARALLEL(d, double, r8)
KOV_DST_PARALLEL(s, float, r4)
#undef KOV_DST_PARALLEL
