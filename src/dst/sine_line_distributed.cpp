// The distributed one-axis sine transform on a line already in blocks of
// m = N / P over its grid's P processes: fold, one forward real FFT of
// length N, post-step (the schedule of each exchange is in sine_fold.cpp).
#include "vrenk_dst_kernels.h"
#include "vrenk_rcfft.h"

namespace kov::dst {

template <class R>
int line_distributed(VRENK_descriptor_p a1, MPI_Comm comm, const R *s, R *e, int rc_id) {
  R *x = static_cast<R *>(a1->local_data_address);
  const bool in_grid = comm != MPI_COMM_NULL && x && s && e;
  int P = 1;
  if (in_grid) MPI_Comm_size(comm, &P);
  const int m = a1->extents[0] / P;
  if (in_grid) Kernels<R>::pre_fft(comm, x, s, m, e);
  const int code = VRENK_i_rc_fft(a1, rc_id, 1);
  if (in_grid) Kernels<R>::post_fft(comm, x, m, e);
  return code;
}

template int line_distributed<float>(VRENK_descriptor_p, MPI_Comm, const float *, float *, int);
template int line_distributed<double>(VRENK_descriptor_p, MPI_Comm, const double *, double *, int);

}  // namespace kov::dst
