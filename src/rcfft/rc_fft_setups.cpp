// The real FFT setups on the setup registry (kov::Setups). A setup is
// made collectively by every process of the calling thread's world, so
// ids (1, 2, 3, ..., never reused, counted apart from every other
// facility's) agree everywhere, also while threads of other thread
// communicators make setups at once. The registry's mutex guards the list
// alone: the tables, the work array's declaration (collective) and the
// agreement on the id all happen outside it, and a freed record's
// release (the work array's, collective at run time) happens after it is
// unlinked, outside the mutex too.
//
// A record keeps the shape of the array it was made for (rank, element
// type, extents, layout, grid); the transforms refuse any other array
// with 33. Processes are counted in the array's grid; processes outside
// that grid take part in the call (the barrier, the work array's
// declaration, the id) but build nothing.
#include <mpi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include <kov/kov-c.h>

#include "rc_fft_deps.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_proc_grid.h"
#include "vrenk_rcfft.h"
#include "vrenk_relayout.h"

namespace kov::rcfft {

VRENK_descriptor_p declare_work(VRENK_descriptor_p a);

namespace {

// The list of real FFT setups, in the order of their ids.
using rc_setup_list = Setups<rc_fft_setup_node>;

// count complex elements of precision R from the system allocator; null
// for a count of zero.
template <class R>
Mem complex_block(long long count) {
  if (count <= 0) return nullptr;
  void *p = std::malloc(static_cast<size_t>(count) * sizeof(typename Deps<R>::C));
  if (!p) KOV_i_error_malloc();
  return Mem(p);
}

// A complex table for length n: 4n + 128 elements, the platform's table
// from element n on.
template <class R>
Mem table(int n) {
  return complex_block<R>(4LL * n + 128);
}
template <class R>
void init_table(const Mem &t, int n) {
  if (t && n > 0) Deps<R>::cffti(&n, static_cast<typename Deps<R>::C *>(t.get()) + n);
}

template <class R>
typename Deps<R>::C *at(const Mem &m) {
  return static_cast<typename Deps<R>::C *>(m.get());
}

// This process's rank in the array's grid, or -1 outside it.
int grid_rank(VRENK_descriptor_p a) {
  MPI_Comm comm = VRENK_desc_pgrid_all_comm(a);
  if (comm == MPI_COMM_NULL) return -1;
  int r = -1;
  MPI_Comm_rank(comm, &r);
  return r;
}

template <class R>
int setup_1d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_1d_rec> *field, int N, int P, int r) {
  auto rec = std::make_unique<rc_fft_1d_rec>();
  const int m = N / (2 * P);
  rec->f = m;
  rec->e = P;
  kov_i_get_opt_part_(&rec->f, &rec->e, &P);
  rec->work = declare_work(a);
  if (r >= 0) {
    rec->post = complex_block<R>(m);
    rec->six_step = complex_block<R>(m);
    rec->table_f = table<R>(rec->f);
    rec->table_e = table<R>(rec->e);
    Deps<R>::twid(at<R>(rec->post), &m, &P, &r);
    Deps<R>::tw1init(&rec->f, &rec->e, &P, &r, at<R>(rec->six_step));
    init_table<R>(rec->table_f, rec->f);
    init_table<R>(rec->table_e, rec->e);
  }
  *field = std::move(rec);
  return 0;
}

template <class R>
int setup_2d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_2d_rec> *field, int N0, int N1, bool member) {
  auto rec = std::make_unique<rc_fft_2d_rec>();
  rec->work = declare_work(a);
  if (member) {
    rec->table0 = table<R>(N0);
    rec->table1 = table<R>(N1);
    rec->split = complex_block<R>(N1);
    init_table<R>(rec->table0, N0);
    init_table<R>(rec->table1, N1);
  }
  *field = std::move(rec);
  return 0;
}

template <class R>
int setup_3d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_3d_rec> *field, int N0, int N1, int N2,
             bool member) {
  auto rec = std::make_unique<rc_fft_3d_rec>();
  rec->work = declare_work(a);
  if (member) {
    rec->table0 = table<R>(N0);
    rec->table1 = table<R>(N1);
    rec->table2 = table<R>(N2);
    rec->line1 = complex_block<R>(std::max(N1, N2));
    rec->line2 = complex_block<R>(N1);
    init_table<R>(rec->table0, N0);
    init_table<R>(rec->table1, N1);
    init_table<R>(rec->table2, N2);
  }
  *field = std::move(rec);
  return 0;
}

// The one-process tables into the record's local slots.
template <class R>
void setup_local(rc_fft_setup_node &s, const int32_t *n, int rank) {
  using C = typename Deps<R>::C;
  void *slot[5] = {};
  if (rank == 1) {
    Deps<R>::local1d_i(reinterpret_cast<R **>(&slot[0]), n[0]);
  } else if (rank == 2) {
    C **c = reinterpret_cast<C **>(slot);
    Deps<R>::local2d_i(&c[0], &c[1], &c[2], &c[3], n[0], n[1]);
  } else {
    C **c = reinterpret_cast<C **>(slot);
    Deps<R>::local3d_i(&c[0], &c[1], &c[2], &c[3], &c[4], n[0], n[1], n[2]);
  }
  for (int k = 0; k < 5; ++k) s.local[k].reset(slot[k]);
}

template <class R>
void fill(rc_fft_setup_node &s, VRENK_descriptor_p a) {
  const int32_t *n = a->extents;
  const int r = grid_rank(a);
  if (lies_on_one(a)) {
    if (r >= 0) setup_local<R>(s, n, a->rank);
    return;
  }
  const int P = grid_count(a->procgrid_descriptor);
  if (a->rank == 1) setup_1d<R>(a, &s.par1d, n[0], P, r);
  if (a->rank == 2) setup_2d<R>(a, &s.par2d, n[0], n[1], r >= 0);
  if (a->rank == 3) setup_3d<R>(a, &s.par3d, n[0], n[1], n[2], r >= 0);
}

int setup(VRENK_descriptor_p a, int *id) {
  MPI_Comm world = MPI_COMM_NULL;
  VRENK_i_MPI_get_comm_world(&world);
  MPI_Barrier(world);
  if (int rc = check_size_ok_rc_fft(a)) return rc;
  auto s = std::make_shared<rc_fft_setup_node>();
  s->rank = a->rank;
  s->type = a->type;
  s->shape = SetupShape::of(a);
  if (a->type == KOV_TYPE_REAL4)
    fill<float>(*s, a);
  else
    fill<double>(*s, a);
  *id = rc_setup_list::get().add(std::move(s), world);
  return 0;
}

}  // namespace

VRENK_descriptor_p rc_fft_setup_node::work() const {
  if (par1d) return par1d->work;
  if (par2d) return par2d->work;
  if (par3d) return par3d->work;
  return nullptr;
}

Lease rc_locate_setup(int id) { return id < 0 ? nullptr : rc_setup_list::get().find(id); }

// The builders by name, for callers that pick the precision by code.
int rc_fft_setup_1d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_1d_rec> *field, int type, int N,
                    int P, int r) {
  if (type == KOV_TYPE_REAL4) return setup_1d<float>(a, field, N, P, r);
  if (type == KOV_TYPE_REAL8) return setup_1d<double>(a, field, N, P, r);
  return KOV_ERR_ARG_DTYPE;
}

int rc_fft_setup_2d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_2d_rec> *field, int type, int N0,
                    int N1, int) {
  if (type == KOV_TYPE_REAL4) return setup_2d<float>(a, field, N0, N1, grid_rank(a) >= 0);
  if (type == KOV_TYPE_REAL8) return setup_2d<double>(a, field, N0, N1, grid_rank(a) >= 0);
  return -1;
}

int rc_fft_setup_3d(VRENK_descriptor_p a, std::unique_ptr<rc_fft_3d_rec> *field, int type, int N0,
                    int N1, int N2, int) {
  if (type == KOV_TYPE_REAL4) return setup_3d<float>(a, field, N0, N1, N2, grid_rank(a) >= 0);
  if (type == KOV_TYPE_REAL8) return setup_3d<double>(a, field, N0, N1, N2, grid_rank(a) >= 0);
  return -1;
}

template <class Rec>
int free_parallel(std::unique_ptr<Rec> *field) {
  if (Rec *r = field->get()) {
    if (r->work) release_owned_array(r->work);
    r->work = nullptr;
    if constexpr (requires { r->post; }) {
      r->post.reset(), r->six_step.reset(), r->table_f.reset(), r->table_e.reset();
    } else if constexpr (requires { r->split; }) {
      r->table0.reset(), r->table1.reset(), r->split.reset();
    } else {
      r->table0.reset(), r->table1.reset(), r->table2.reset(), r->line1.reset(), r->line2.reset();
    }
  }
  return 0;
}
int rc_fft_1d_free_setup(std::unique_ptr<rc_fft_1d_rec> *field) { return free_parallel(field); }
int rc_fft_2d_free_setup(std::unique_ptr<rc_fft_2d_rec> *field) { return free_parallel(field); }
int rc_fft_3d_free_setup(std::unique_ptr<rc_fft_3d_rec> *field) { return free_parallel(field); }

namespace {

int free_setup(int id) {
  if (id < 0) return KOV_ERR_ARG_SETUP;
  int gone = id;
  return rc_setup_list::get().remove(&gone);
}

}  // namespace

}  // namespace kov::rcfft

extern "C" {

int KOV_rc_fft_setup(KOV_array_t a, int *setup_id) {
  return kov::entry("KOV_rc_fft_setup", [&](kov::Call &call) {
    VRENK_descriptor_p da = VRENK_i_translate_to_vrenk_desc(a);
    call.lock(VRENK_PGRID_LOCK_NONE, da);
    if (!setup_id) return call.arg(KOV_ERR_ARG_NULL, 2);
    *setup_id = -1;
    return call.reported(kov::rcfft::setup(da, setup_id));
  });
}

int KOV_rc_fft_free_setup(int setup_id) {
  return kov::entry("KOV_rc_fft_free_setup", [&] { return kov::rcfft::free_setup(setup_id); });
}

}  // extern "C"
