// The rank-1 engines of the convolution family. a, b (null for op 4) and
// c have one length N and the engine layout; c receives N times the cyclic
// result (N/2 times for a distributed real one); a and b are overwritten.
//
// Real types: the real FFT of a and b into packed half spectra, the
// product rule slot by slot (slot 0 of the grid's first process carries
// the two real terms X(0) and X(N/2) and is combined part by part), the
// inverse real FFT of c.
//
// Complex types on one process: its home process transforms a and b with
// the one-process driver, combines and transforms c back; the others
// return at once. The driver is the internal one, not the public entry,
// whose scope barriers at the higher safety levels the other processes
// would never join.
//
// Complex types over P processes: the fused six-step kernel below.
#include <mpi.h>

#include <kov/kov-c.h>

#include "vrenk_conv.h"
#include "conv_pointwise.hpp"
#include "vrenk_cfft_parallel.h"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_query.h"
#include "vrenk_rcfft.h"
#include "vrenk_relayout.h"

namespace kov::conv {

// The fused six-step kernel, for C = KOV_cmpx8 or KOV_cmpx16: a, b, c and
// the work vector w are the process's N/P elements; tw, table_f and
// table_e the setup's twiddles and tables for the split N = e f.
//
// Forward, on a and then b: transpose to rows, length-f transforms,
// transpose back, twiddles, length-e transforms; each spectrum then lies
// in the transposed order (y(k2 + f k1) at k1 + e (k2 - r f/P)), which is
// the same for both, so the product rule runs on it directly. Inverse:
// one transpose brings the product to natural block order, and the
// six-step inverse runs from there, its last transpose writing into c.
// Nothing is allocated: w is the only scratch besides a and b. Collective
// over comm (every transpose is one all-to-all, or node-segment copies).
template <class C>
void fused_1d(C *a, C *b, C *c, C *w, void *ab, void *bb, void *cb, void *wb, const int *shm, int N, const C *tw,
              C *table_f, C *table_e, const MPI_Fint *comm, int op) {
  int P = 1;
  MPI_Comm_size(MPI_Comm_f2c(*comm), &P);
  const fft::Split s = fft::split_for(N, P);
  const int e = s.e, f = s.f, ep = e / P, fp = f / P;
  const int local = static_cast<int>(static_cast<long>(f) * ep);
  const int fwd = -1, inv = 1;
  auto transpose = [&](C *x, C *y, void *xb, void *yb, int R, int Cn) {
    if constexpr (sizeof(C) == sizeof(KOV_cmpx8))
      gtran_(x, y, xb, yb, shm, &R, &Cn, comm);
    else
      zgtran_(x, y, xb, yb, shm, &R, &Cn, comm);
  };
  auto lines = [&](int n, int m, C *x, int dir, C *table) {
    if constexpr (sizeof(C) == sizeof(KOV_cmpx8))
      bfft_(&n, &m, x, &dir, table);
    else
      zbfft_(&n, &m, x, &dir, table);
  };
  auto twiddle = [&](C *x, int mode) {
    if constexpr (sizeof(C) == sizeof(KOV_cmpx8))
      cmul_(x, tw, &local, &mode);
    else
      zmul_(x, tw, &local, &mode);
  };
  auto forward = [&](C *x, void *xb) {
    transpose(x, w, xb, wb, e, f);
    lines(f, ep, w, fwd, table_f);
    transpose(w, x, wb, xb, f, e);
    twiddle(x, fwd);
    lines(e, fp, x, fwd, table_e);
  };
  forward(a, ab);
  if (op != kAcorr) forward(b, bb);
  combine(op, a, op == kAcorr ? a : b, a, local);
  transpose(a, w, ab, wb, e, f);
  transpose(w, a, wb, ab, e, f);
  lines(f, ep, a, inv, table_f);
  transpose(a, w, ab, wb, f, e);
  twiddle(w, inv);
  lines(e, fp, w, inv, table_e);
  transpose(w, c, wb, cb, e, f);
}

}  // namespace kov::conv

#define KOV_CONV_1D_KERNEL(C, fft1d, bfft, tw1init, gtran, gtran_ip, tran, tran3, global23, name) \
  extern "C" void name(C *a, C *b, C *c, C *w, void *ab, void *bb, void *cb, void *wb, const int *shm,   \
                       const int *N, const C *tw, C *table_f, C *table_e, const MPI_Fint *comm,          \
                       const int *op) {                                                                 \
    kov::conv::fused_1d(a, b, c, w, ab, bb, cb, wb, shm, *N, tw, table_f, table_e, comm, *op);           \
  }
#define KOV_CONV_1D_NAMES(C, ...) KOV_CONV_1D_KERNEL(C, __VA_ARGS__, KOV_CONV_1D_NAME_##C)
#define KOV_CONV_1D_NAME_KOV_cmpx8 conv_1d_
#define KOV_CONV_1D_NAME_KOV_cmpx16 zconv_1d_
VRENK_CFFT_PARALLEL_FAMILIES(KOV_CONV_1D_NAMES)
#undef KOV_CONV_1D_NAMES
#undef KOV_CONV_1D_KERNEL

using namespace kov::conv;

namespace {

template <class C>
void packed_product(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int op) {
  // The position on the engine layout's flat grid is the rank in its
  // communicator (-1 outside the grid).
  const int r = a->procgrid_descriptor->grid_coor[0];
  const long m = local_count(a) / 2;
  if (r < 0 || m < 1) return;
  const C *x = static_cast<const C *>(a->local_data_address);
  const C *y = b ? static_cast<const C *>(b->local_data_address) : x;
  C *z = static_cast<C *>(c->local_data_address);
  long from = 0;
  if (r == 0) {
    combine_parts(op, x[0], y[0], z[0]);
    from = 1;
  }
  combine(op, x + from, y + from, z + from, m - from);
}

template <class C>
void one_process(kov::fft::Lease &s, VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c,
                 int op) {
  int me = -1, home = -2;
  VRENK_get_myrank(&me);
  VRENK_i_e_get_home(a, &home);
  if (me != home) return;
  kov::fft::VRENK_i_local_fft_detailed(a, s->setup_id, 1, 0);
  if (b) kov::fft::VRENK_i_local_fft_detailed(b, s->setup_id, 1, 0);
  const C *x = static_cast<const C *>(a->local_data_address);
  combine(op, x, b ? static_cast<const C *>(b->local_data_address) : x, static_cast<C *>(c->local_data_address),
          a->extents[0]);
  kov::fft::VRENK_i_local_fft_detailed(c, s->setup_id, -1, 0);
}

template <class C>
void distributed(kov::fft::Lease &s, VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int op) {
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(a);
  if (comm == MPI_COMM_NULL || s->kind != kov::fft::SetupKind::parallel_1d || !s->work) return;
  const MPI_Fint fcomm = MPI_Comm_c2f(comm);
  // The message path throughout: the engine's arrays are the call's own.
  const int shm = 0, N = a->extents[0], o = op;
  auto data = [](VRENK_descriptor_p d) { return d ? static_cast<C *>(d->local_data_address) : nullptr; };
  C *tf = static_cast<C *>(s->table(0)), *te = static_cast<C *>(s->table(1));
  const C *tw = static_cast<const C *>(s->twiddles);
  if constexpr (sizeof(C) == sizeof(KOV_cmpx8))
    conv_1d_(data(a), data(b), data(c), data(s->work), nullptr, nullptr, nullptr, nullptr, &shm, &N, tw, tf, te,
             &fcomm, &o);
  else
    zconv_1d_(data(a), data(b), data(c), data(s->work), nullptr, nullptr, nullptr, nullptr, &shm, &N, tw, tf, te,
              &fcomm, &o);
}

template <class C>
int complex_1d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  kov::fft::Lease s = kov::fft::locate_setup(fid);
  if (!s) return 0;
  VRENK_descriptor_p list[3] = {a, c, b};
  int position = -1;
  if (are_local(b ? 3 : 2, list, &position) == 1)
    one_process<C>(s, a, b, c, op);
  else
    distributed<C>(s, a, b, c, op);
  return 0;
}

}  // namespace

int kov_i_conv_1d_r_pmul(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int op) {
  if (op < kConv || op > kAcorr) return 0;
  if (op == kAcorr) b = nullptr;
  if (a->type == KOV_TYPE_REAL4)
    packed_product<KOV_cmpx8>(a, b, c, op);
  else
    packed_product<KOV_cmpx16>(a, b, c, op);
  return 0;
}

int kov_i_conv_1d_c(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  if (op == kAcorr) b = nullptr;
  return a->type == KOV_TYPE_CMPX8 ? complex_1d<KOV_cmpx8>(a, b, c, fid, op) : complex_1d<KOV_cmpx16>(a, b, c, fid, op);
}

int kov_i_conv_1d(VRENK_descriptor_p a, VRENK_descriptor_p b, VRENK_descriptor_p c, int fid, int op) {
  if (a->type == KOV_TYPE_REAL4 || a->type == KOV_TYPE_REAL8) {
    VRENK_i_rc_fft(a, fid, 1);
    if (b && op != kAcorr) VRENK_i_rc_fft(b, fid, 1);
    kov_i_conv_1d_r_pmul(a, b, c, op);
    return VRENK_i_rc_fft(c, fid, 2);
  }
  if (a->type == KOV_TYPE_CMPX8 || a->type == KOV_TYPE_CMPX16) return kov_i_conv_1d_c(a, b, c, fid, op);
  return KOV_ERR_ARG_DTYPE;
}
