// The distributed rank-1 setup and transform: the six-step method over the
// P processes of the array's grid.
//
// The setup holds table 0 for length f, table 1 for length e (N = e f, the
// six-step split), this process's twiddles (N / P elements) and a work
// vector of N elements in the block layout on the array's grid (N / P per
// process). P is always the process count of the array's grid, in the
// checks, the builder and the transform alike; processes outside the grid
// keep no twiddles and take part only in the collective declarations and
// copies.
#include <cstdlib>

#include <kov/kov-c.h>

#include "vrenk_cfft_parallel.h"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_fftpack.h"
#include "vrenk_proc_grid.h"

namespace kov::fft {

namespace {

template <class C>
void init_table(int n, void *table) {
  C *t = static_cast<C *>(table) + n;
  if constexpr (sizeof(C) == sizeof(KOV_cmpx8))
    cffti_(&n, t);
  else
    zffti_(&n, t);
}

// This process's rank in a's grid, or -1 outside it.
int grid_rank(VRENK_descriptor_p a) {
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(a);
  if (comm == MPI_COMM_NULL) return -1;
  int r = -1;
  MPI_Comm_rank(comm, &r);
  return r;
}

// The twiddles of rank r: N / P elements of a's type.
void *make_twiddles(VRENK_descriptor_p a, Split s, int p, int r) {
  const std::size_t count = static_cast<std::size_t>(a->extents[0] / p);
  void *tw = std::calloc(count > 0 ? count : 1, static_cast<std::size_t>(a->size));
  if (!tw) KOV_i_error_malloc();
  if (a->type == KOV_TYPE_CMPX8)
    tw1init_(&s.f, &s.e, &p, &r, static_cast<KOV_cmpx8 *>(tw));
  else
    ztw1init_(&s.f, &s.e, &p, &r, static_cast<KOV_cmpx16 *>(tw));
  return tw;
}

}  // namespace

int VRENK_i_fft_setup_1d(VRENK_descriptor_p a) {
  if (a->rank != 1 || !can_do_1d_fft(a)) return -1;
  const int p = grid_processes(a), n = a->extents[0];
  const Split s = split_for(n, p);
  auto r = std::make_shared<fft_setup_node>();
  r->kind = SetupKind::parallel_1d;
  r->type = a->type;
  r->elem_size = a->size;
  r->made = SetupShape::of(a);
  r->tables.resize(2);
  r->tables[0].length = s.f;
  r->tables[1].length = s.e;
  for (fft_axis_table &t : r->tables) {
    t.table = alloc_table(t.length, a->size);
    if (a->type == KOV_TYPE_CMPX8)
      init_table<KOV_cmpx8>(t.length, t.table);
    else
      init_table<KOV_cmpx16>(t.length, t.table);
  }
  const int me = grid_rank(a);
  if (me >= 0) r->twiddles = make_twiddles(a, s, p, me);
  // The work vector: N / P elements on every process of the grid, the
  // array's allocation kind (a node segment lets the transposes copy
  // through it).
  int block = n / p, flag = 0, extent = n;
  KOV_array_t w = nullptr;
  const KOV_alloc_type kind =
      a->allocation_type == KOV_DONOT_ALLOCATE ? KOV_USE_MALLOC : a->allocation_type;
  const int rc = KOV_declare_detailed(&w, nullptr, 1, &extent, static_cast<KOV_data_type>(a->type), &block,
                                      nullptr, &flag, a->procgrid_descriptor, kind);
  r->work = static_cast<VRENK_descriptor_p>(w);
  return register_setup(std::move(r), rc);
}

void VRENK_i_fft_detailed_1d(VRENK_descriptor_p a, int id, int iflag) {
  Lease s = locate_setup(id);
  if (!s || s->kind != SetupKind::parallel_1d || !can_do_1d_fft(a)) return;
  transform_1d(a, s->work, s->twiddles, s->table(0), s->table(1), iflag);
}

}  // namespace kov::fft
