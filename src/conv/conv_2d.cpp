// The rank-2 engines of the convolution family. a, b (null for op 4) and
// c have extents (N0, N1) and the engine layout (axis 0 whole, axis 1 in
// blocks over the processes of a's grid); c receives N0 N1 times the
// cyclic result; a and b are overwritten.
//
// Real types. In a packed two-axis spectrum, read as the complex N0/2 x N1
// array Z(k, j) = x(2k, j) + i x(2k+1, j), the slots Z(0, 0) and
// Z(0, N1/2) each carry two real terms (those of rows 0 and N0/2 of the
// spectrum at columns 0 and N1/2) and are combined part by part; every
// other slot is one complex value. On one process its home process
// transforms a and b, combines and transforms c back. Distributed, the
// fused kernel below keeps the spectra in the transposed layout of the
// real transform's last stage and runs the inverse from there.
//
// Complex types: the two-axis complex FFT of a and b, the product rule
// over the local elements, which both spectra hold in the same layout,
// and the inverse two-axis FFT of c. On one process the home process
// alone runs the one-process driver, axis by axis; the others return.
#include <mpi.h>

#include <kov/kov-c.h>

#include "vrenk_conv.h"
#include "conv_pointwise.hpp"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_query.h"
#include "vrenk_rcfft.h"
#include "vrenk_rcfft_parallel.h"

namespace kov::conv {

// The fused real kernel, for R = float or double with C its complex type:
// a, b, c (N0 x N1/P reals each, b unread for op 4) and the work vector w
// are the process's blocks of the working layout; t0 and t1 the tables
// for N0 and N1, split the setup's line of N1 elements. Forward transforms
// of a and b that stop before the last transpose leave each spectrum as
// the N1 x (N0/2) complex matrix split by columns, column 0 on rank 0
// holding the two real pairs at positions 0 and N1/2 (row 0 of Z split);
// the product rule runs there and the inverse starts from that layout, so
// no spectrum travels back to the working layout. c receives N0 N1 times
// the cyclic result. w is the only scratch besides a and b. Collective
// over comm.
template <class R, class C>
void fused_2d(R *a, R *b, R *c, R *w, void *ab, void *bb, void *cb, void *wb, const int *shm, const int *N0,
              const int *N1, const int *dir, C *t0, C *t1, const MPI_Fint *comm, C *split, int op) {
  int r = 0, P = 1;
  MPI_Comm_rank(MPI_Comm_f2c(*comm), &r);
  MPI_Comm_size(MPI_Comm_f2c(*comm), &P);
  const int transposed = 2, inverse = -*dir;
  const long count = static_cast<long>(*N0) * *N1 / (2 * P);
  auto forward = [&](R *x, void *xb) {
    if constexpr (sizeof(R) == sizeof(float))
      fft2drh_(x, w, xb, wb, shm, N0, N1, dir, t0, t1, &transposed, comm, split);
    else
      zfft2drh_(x, w, xb, wb, shm, N0, N1, dir, t0, t1, &transposed, comm, split);
  };
  forward(a, ab);
  if (op != kAcorr) forward(b, bb);
  const C *x = reinterpret_cast<const C *>(a);
  const C *y = op == kAcorr ? x : reinterpret_cast<const C *>(b);
  C *z = reinterpret_cast<C *>(c);
  combine(op, x, y, z, count);
  if (r == 0)
    for (long k : {0L, static_cast<long>(*N1 / 2)}) combine_parts(op, x[k], y[k], z[k]);
  if constexpr (sizeof(R) == sizeof(float))
    fft2dhr_(c, w, cb, wb, shm, N0, N1, &inverse, t0, t1, &transposed, comm);
  else
    zfft2dhr_(c, w, cb, wb, shm, N0, N1, &inverse, t0, t1, &transposed, comm);
}

}  // namespace kov::conv

#define KOV_CONV_2D_KERNEL(name, R, C)                                                                         \
  extern "C" void name(R *a, R *b, R *c, R *w, void *ab, void *bb, void *cb, void *wb, const int *shm,       \
                       const int *N0, const int *N1, const int *dir, C *t0, C *t1, const MPI_Fint *comm,      \
                       C *split, const int *op) {                                                             \
    kov::conv::fused_2d(a, b, c, w, ab, bb, cb, wb, shm, N0, N1, dir, t0, t1, comm, split, *op);              \
  }
KOV_CONV_2D_KERNEL(conv_2d_, float, KOV_cmpx8)
KOV_CONV_2D_KERNEL(zconv_2d_, double, KOV_cmpx16)
#undef KOV_CONV_2D_KERNEL

using namespace kov::conv;

namespace {

template <class R, class C>
void fused_real(const kov::rcfft::rc_fft_setup_node &s, VRENK_descriptor_p a, VRENK_descriptor_p b,
                VRENK_descriptor_p c, int op) {
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(a);
  const kov::rcfft::rc_fft_2d_rec *rec = s.par2d.get();
  if (comm == MPI_COMM_NULL || !rec || !rec->work || !rec->table0) return;
  const MPI_Fint fcomm = MPI_Comm_c2f(comm);
  // The message path throughout: the engine's arrays are the call's own.
  const int shm = 0, dir = -1, o = op;
  auto data = [](VRENK_descriptor_p d) { return d ? static_cast<R *>(d->local_data_address) : nullptr; };
  auto table = [](const kov::rcfft::Mem &m) { return static_cast<C *>(m.get()); };
  if constexpr (sizeof(R) == sizeof(float))
    conv_2d_(data(a), data(b), data(c), data(rec->work), nullptr, nullptr, nullptr, nullptr, &shm, &a->extents[0],
             &a->extents[1], &dir, table(rec->table0), table(rec->table1), &fcomm, table(rec->split), &o);
  else
    zconv_2d_(data(a), data(b), data(c), data(rec->work), nullptr, nullptr, nullptr, nullptr, &shm, &a->extents[0],
              &a->extents[1], &dir, table(rec->table0), table(rec->table1), &fcomm, table(rec->split), &o);
}

template <class C>
void packed_product_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int op) {
  const int column = a->procgrid_descriptor->grid_coor[1];
  const long rows = a->extents[0] / 2, cols = a->subgrid_sizes[1];
  if (column < 0 || cols < 1 || rows < 1) return;
  const long first = static_cast<long>(column) * a->block_sizes[1];
  const long half = a->extents[1] / 2;
  const C *x = static_cast<const C *>(a->local_data_address);
  const C *y = b ? static_cast<const C *>(b->local_data_address) : x;
  C *z = static_cast<C *>(c->local_data_address);
  combine(op, x, y, z, rows * cols);
  // The two slots of real pairs, where this process holds their columns.
  for (long j : {0L, half}) {
    const long local = j - first;
    if (local >= 0 && local < cols) combine_parts(op, x[local * rows], y[local * rows], z[local * rows]);
  }
}

// The whole two-axis complex transform of x, forward (dir 1) or inverse
// (dir -1), with setup s.
void transform(VRENK_descriptor_p x, int fid, int dir) {
  if (VRENK_i_e_islocal(x)) {
    for (int axis = 0; axis < 2; ++axis) kov::fft::VRENK_i_local_fft_detailed(x, fid, dir, axis);
  } else {
    kov::fft::VRENK_i_fft_distributed(x, fid, dir, -1);
  }
}

template <class C>
void complex_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  transform(a, fid, 1);
  if (b) transform(b, fid, 1);
  const C *x = static_cast<const C *>(a->local_data_address);
  // Only the processes that hold part of the arrays combine.
  const long n = x ? local_count(a) : 0;
  if (n > 0) {
    int me = -1, home = -2;
    VRENK_get_myrank(&me);
    VRENK_i_e_get_home(a, &home);
    if (!VRENK_i_e_islocal(a) || me == home)
      combine(op, x, b ? static_cast<const C *>(b->local_data_address) : x, static_cast<C *>(c->local_data_address),
              n);
  }
  transform(c, fid, -1);
}

}  // namespace

int kov_i_conv_2d_r(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  if (op == kAcorr) b = nullptr;
  const kov::rcfft::Lease s = kov::rcfft::rc_locate_setup(fid);
  if (!s) return 0;
  if (!kov::rcfft::lies_on_one(a)) {
    if (a->type == KOV_TYPE_REAL4)
      fused_real<float, KOV_cmpx8>(*s, a, b, c, op);
    else
      fused_real<double, KOV_cmpx16>(*s, a, b, c, op);
    return 0;
  }
  VRENK_i_rc_fft(a, fid, 1);
  if (b) VRENK_i_rc_fft(b, fid, 1);
  if (a->type == KOV_TYPE_REAL4)
    packed_product_2d<KOV_cmpx8>(a, b, c, op);
  else
    packed_product_2d<KOV_cmpx16>(a, b, c, op);
  VRENK_i_rc_fft(c, fid, 2);
  return 0;
}

int kov_i_conv_2d_c(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  if (op == kAcorr) b = nullptr;
  if (a->type == KOV_TYPE_CMPX8)
    complex_2d<KOV_cmpx8>(a, b, c, fid, op);
  else
    complex_2d<KOV_cmpx16>(a, b, c, fid, op);
  return 0;
}

int kov_i_conv_2d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  if (a->type == KOV_TYPE_REAL4 || a->type == KOV_TYPE_REAL8) return kov_i_conv_2d_r(a, b, c, fid, op);
  if (a->type == KOV_TYPE_CMPX8 || a->type == KOV_TYPE_CMPX16) return kov_i_conv_2d_c(a, b, c, fid, op);
  return 0;
}
