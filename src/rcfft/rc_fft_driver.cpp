// The driver of every real transform: finds the setup, checks that it was
// made for this array, brings the array into the layout its kernels need
// and runs them.
//
// Every process of the calling thread's world takes the same road,
// decided from fields that all of them hold alike: the id and the array's
// fit are checked everywhere first, so a refusal is the same code on every
// process; an array that lies on one process is transformed by its home
// process alone (the others only take part in the copies an array stored
// by rows needs); any other array is copied into the working layout over
// its own grid when it is not in it, transformed there by the processes of
// its grid and copied back.
//
// An array stored by rows is transformed as the array of the same
// elements stored by columns (its column-major twin): the packed spectrum
// lands at the same global positions whatever the storage order.
#include <mpi.h>

#include "rc_fft_deps.hpp"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_movers.h"
#include "vrenk_operand_proxy.hpp"
#include "vrenk_proc_grid.h"
#include "vrenk_rcfft.h"

namespace {

using kov::rcfft::Deps;
using kov::rcfft::rc_fft_setup_node;

int world_rank() {
  MPI_Comm world = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&world);
  int r = -1;
  MPI_Comm_rank(world, &r);
  return r;
}

template <class T>
T *slot(const kov::rcfft::Mem &m) {
  return static_cast<T *>(m.get());
}

void *segment_of(VRENK_descriptor_p d) {
  return d && d->shm_descriptor ? d->shm_descriptor->base_address : nullptr;
}

template <class R>
void local_transform(const rc_fft_setup_node &s, VRENK_descriptor_p w, bool forward) {
  using C = typename Deps<R>::C;
  R *x = static_cast<R *>(w->local_data_address);
  const int32_t *n = w->extents;
  const auto &l = s.local;
  if (!x) return;
  if (s.rank == 1)
    (forward ? Deps<R>::local1d_rh : Deps<R>::local1d_hr)(n[0], x, slot<R>(l[0]));
  else if (s.rank == 2)
    (forward ? Deps<R>::local2d_rh : Deps<R>::local2d_hr)(x, n[0], n[1], slot<C>(l[0]), slot<C>(l[1]),
                                                          slot<C>(l[2]), slot<C>(l[3]));
  else if (s.rank == 3)
    (forward ? Deps<R>::local3d_rh : Deps<R>::local3d_hr)(x, n[0], n[1], n[2], slot<C>(l[0]), slot<C>(l[1]),
                                                          slot<C>(l[2]), slot<C>(l[3]), slot<C>(l[4]));
}

template <class R>
void parallel_transform(const rc_fft_setup_node &s, VRENK_descriptor_p w, bool forward) {
  using C = typename Deps<R>::C;
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(w);
  VRENK_descriptor_p work = s.work();
  if (comm == MPI_COMM_NULL || !work || !w->local_data_address) return;
  const MPI_Fint fc = MPI_Comm_c2f(comm);
  void *xb = segment_of(w), *wb = segment_of(work);
  const int shm = xb && wb ? 1 : 0;
  const int dir = forward ? -1 : 1, order = 1;
  R *x = static_cast<R *>(w->local_data_address), *wd = static_cast<R *>(work->local_data_address);
  const int32_t *n = w->extents;
  if (const auto *r = s.par1d.get()) {
    (forward ? Deps<R>::fft1drh : Deps<R>::fft1dhr)(x, wd, xb, wb, &shm, &n[0], slot<C>(r->post), slot<C>(r->table_f),
                                                    slot<C>(r->table_e), slot<C>(r->six_step), &fc, &dir);
  } else if (const auto *r2 = s.par2d.get()) {
    if (forward)
      Deps<R>::fft2drh(x, wd, xb, wb, &shm, &n[0], &n[1], &dir, slot<C>(r2->table0), slot<C>(r2->table1), &order,
                       &fc, slot<C>(r2->split));
    else
      Deps<R>::fft2dhr(x, wd, xb, wb, &shm, &n[0], &n[1], &dir, slot<C>(r2->table0), slot<C>(r2->table1), &order,
                       &fc);
  } else if (const auto *r3 = s.par3d.get()) {
    (forward ? Deps<R>::fft3drh : Deps<R>::fft3dhr)(x, wd, xb, wb, &shm, &n[0], &n[1], &n[2], &dir,
                                                    slot<C>(r3->table0), slot<C>(r3->table1), slot<C>(r3->table2),
                                                    &order, &fc, slot<C>(r3->line1), slot<C>(r3->line2));
  }
}

template <class R>
int transform(const rc_fft_setup_node &s, VRENK_descriptor_p a, bool forward) {
  if (kov::rcfft::lies_on_one(a)) {
    const kov::Proxy cols(kov::by_columns, a, kov::Access::read_write);
    if (kov::rcfft::holder(a) == world_rank()) local_transform<R>(s, cols, forward);
    return 0;
  }
  kov::Proxy w(a, kov::Access::read_write);
  if (check_layout_ok_rc_fft(a) != 0) {
    VRENK_descriptor_p t = nullptr;
    create_layout_ok_rc_fft(a, &t);
    if (int rc = VRENK_i_new_send(a, t, nullptr)) {
      KOV_array_t h = t;
      VRENK_free(&h);
      return rc;
    }
    w.hold(t);
  }
  parallel_transform<R>(s, w, forward);
  return w.write_back();
}

}  // namespace

extern "C" int VRENK_i_rc_fft(VRENK_descriptor_p a, int id, int direction) {
  const kov::rcfft::Lease s = kov::rcfft::rc_locate_setup(id);
  if (!s || s->shape.differs(a) != 0) return KOV_i_perror(KOV_ERR_ARG_SETUP);
  if (direction != 1 && direction != 2) return 0;
  return s->type == KOV_TYPE_REAL4 ? transform<float>(*s, a, direction == 1)
                                   : transform<double>(*s, a, direction == 1);
}
