// The drivers of rank 1, 2 and 3 that the cosine and the sine transform
// share (see vrenk_r2r_family.hpp for what a family supplies), and the
// two-axis slab kernel over a family's line kernel.
//
// Every line is transformed where it is contiguous: an array held by one
// process is transformed there, each further axis brought to the front by
// a local transpose; a distributed array is brought into blocks along its
// last axis over its grid's processes (itself when it is in them), its
// lines along the leading axes transformed in place, and the last axis
// brought to the front by a distributed transpose into an array B of the
// permuted extents, declared directly in that layout, and back. The rank-3
// driver transposes through two-axis views that share the arrays'
// storage, and uses B's storage as the slabs' scratch.
//
// The distributed steps are collective over the calling thread's world,
// and every process takes them whatever it holds; only the kernels are
// skipped where a process holds no table (outside the array's grid). The
// codes of the transposes, copies and releases are ORed; no step is
// skipped on a non-zero code and nothing is printed here.
#pragma once

#include <mpi.h>

#include <vector>

#include "vrenk_desc.h"
#include "vrenk_fftpack.hpp"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_trans.h"

extern "C" {
// The two-axis view of a rank-3 array a in blocks along its last axis
// over a 1 x 1 x Q grid from block start 0, sharing a's storage: mode 1
// (E0 E1) x E2, mode 2 E0 x (E1 E2), axis 0 whole and axis 1 over the
// 1 x Q grid of a's processes. 0, or -1 (and no view) for another array.
// Collective over the calling thread's world (the view's grid). Drop it
// with kov::r2r::drop_view.
int make_2d_alias(VRENK_descriptor_p a, VRENK_descriptor_p *view, int mode);
// The 1 x Q grid of a 1 x 1 x Q grid's processes: 0, or -1.
int make_2d_pg_alias(VRENK_procgrid_desc_p g, VRENK_procgrid_desc_p *out);
}

namespace kov::r2r {

// Releases a view's descriptor, never the storage it stands over.
void drop_view(VRENK_descriptor_p *view);

// An array of a's type with a's extents rotated right by one (rank 2:
// (N1, N0), rank 3: (N2, N0, N1)), every axis whole but the last, which is
// in blocks of ceil(extent / P) over a 1 x ... x P grid of the processes
// of a's grid. Collective over the calling thread's world.
VRENK_descriptor_p declare_transposed(VRENK_descriptor_p a);

template <class R>
R *local(VRENK_descriptor_p d) {
  return static_cast<R *>(d->local_data_address);
}

// The line kernel on count consecutive lines of n elements at x.
template <class F, class R>
void lines(int n, long long count, R *x, R *W, int dir) {
  if (!x || !W) return;
  for (long long j = 0; j < count; ++j) F::template line<R>(n, x + j * n, W, dir);
}

// The two-axis transform of the p x q column-major slab a: its columns
// with W1, a transpose into work (q x p), the columns of work with W2 and
// a transpose back.
template <class F, class R>
void slab(int p, int q, R *a, R *work, R *W1, R *W2, int dir) {
  lines<F, R>(p, q, a, W1, dir);
  fftpack::trans(a, p, q, work);
  lines<F, R>(q, p, work, W2, dir);
  fftpack::trans(work, q, p, a);
}

template <class F>
int drive_1d(const Record &s, VRENK_descriptor_p a, int dir) {
  int rc = 0;
  with_real(a->type, [&]<class R>() {
    if (rcfft::lies_on_one(a)) {
      if (rcfft::holder(a) == world_rank()) lines<F, R>(a->extents[0], 1, local<R>(a), at<R>(s.table[0]), dir);
      return;
    }
    Proxy a1(a, Access::read_write);
    MAKE_G1_ON_PG(a, a1.out(), 0, 0, a1.map(), a->procgrid_descriptor, a1.fill(), nullptr);
    rc |= F::template spread_line<R>(s, a1, VRENK_desc_pgrid_all_comm(a1), dir);
    rc |= a1.write_back();
    a1.release();
  });
  return rc;
}

template <class F>
int drive_2d(const Record &s, VRENK_descriptor_p a, int dir) {
  int rc = 0;
  with_real(a->type, [&]<class R>() {
    const int N0 = a->extents[0], N1 = a->extents[1];
    R *T0 = at<R>(s.table[0]), *T1 = at<R>(s.table[1]);
    if (rcfft::lies_on_one(a)) {
      const Proxy cols(by_columns, a, Access::read_write);
      if (rcfft::holder(a) != world_rank() || !T0) return;
      std::vector<R> work(static_cast<size_t>(N0) * N1);
      slab<F, R>(N0, N1, local<R>(cols), work.data(), T0, T1, dir);
      return;
    }
    static const int swap[2] = {1, 0};
    VRENK_descriptor_p b = declare_transposed(a);
    Proxy a1(a, Access::read_write);
    MAKE_G1_ON_PG(a, a1.out(), 1, 1, a1.map(), a->procgrid_descriptor, a1.fill(), nullptr);
    VRENK_descriptor_p w = a1;
    lines<F, R>(N0, w->subgrid_sizes[1], local<R>(w), T0, dir);
    rc |= VRENK_i_trans(w, &b, swap);
    lines<F, R>(N1, b->subgrid_sizes[1], local<R>(b), T1, dir);
    rc |= VRENK_i_trans(b, &w, swap);
    KOV_array_t h = b;
    rc |= VRENK_free(&h);
    rc |= a1.write_back();
    a1.release();
  });
  return rc;
}

template <class F>
int drive_3d(const Record &s, VRENK_descriptor_p a, int dir) {
  int rc = 0;
  with_real(a->type, [&]<class R>() {
    const int N0 = a->extents[0], N1 = a->extents[1], N2 = a->extents[2];
    const long long plane = static_cast<long long>(N0) * N1;
    R *T0 = at<R>(s.table[0]), *T1 = at<R>(s.table[1]), *T2 = at<R>(s.table[2]);
    if (rcfft::lies_on_one(a)) {
      const Proxy cols(by_columns, a, Access::read_write);
      if (rcfft::holder(a) != world_rank() || !T0) return;
      R *x = local<R>(cols);
      std::vector<R> work(static_cast<size_t>(plane) * N2);
      for (int k = 0; k < N2; ++k) slab<F, R>(N0, N1, x + k * plane, work.data(), T0, T1, dir);
      fftpack::trans(x, static_cast<int>(plane), N2, work.data());
      lines<F, R>(N2, plane, work.data(), T2, dir);
      fftpack::trans(work.data(), N2, static_cast<int>(plane), x);
      return;
    }
    static const int swap[2] = {1, 0};
    VRENK_descriptor_p b = declare_transposed(a);
    Proxy a1(a, Access::read_write);
    MAKE_G1_ON_PG(a, a1.out(), 2, 2, a1.map(), a->procgrid_descriptor, a1.fill(), nullptr);
    VRENK_descriptor_p w = a1;
    if (T0 && local<R>(w)) {
      // B's block holds N2 N0 N1 / P >= 2 N0 N1 elements (N2 is a multiple
      // of 2P): room for one slab's scratch.
      const long long room = static_cast<long long>(b->subgrid_sizes[0]) * b->subgrid_sizes[1] * b->subgrid_sizes[2];
      std::vector<R> spare(room >= plane ? 0 : static_cast<size_t>(plane));
      R *scratch = room >= plane ? local<R>(b) : spare.data();
      for (int k = 0; k < w->subgrid_sizes[2]; ++k) slab<F, R>(N0, N1, local<R>(w) + k * plane, scratch, T0, T1, dir);
    }
    VRENK_descriptor_p a2 = nullptr, b2 = nullptr;
    make_2d_alias(w, &a2, 1);
    make_2d_alias(b, &b2, 2);
    rc |= VRENK_i_trans(a2, &b2, swap);
    lines<F, R>(N2, b2->subgrid_sizes[1], local<R>(b2), T2, dir);
    rc |= VRENK_i_trans(b2, &a2, swap);
    drop_view(&a2);
    drop_view(&b2);
    KOV_array_t h = b;
    rc |= VRENK_free(&h);
    rc |= a1.write_back();
    a1.release();
  });
  return rc;
}

}  // namespace kov::r2r
