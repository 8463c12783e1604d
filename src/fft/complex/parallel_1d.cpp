// The distributed rank-1 setup and transform: the six-step method over the
// P processes of the array's grid.
//
// The setup holds table 0 for length f, table 1 for length e (N = e f, the
// six-step split), this process's twiddles (N / P elements) and a work
// vector of N elements in the block layout on the array's grid (N / P per
// process). P is always the process count of the array's grid, in the
// checks, the builder and the transform alike; processes outside the grid
// keep no tables nor twiddles and take part only in the collective
// declarations and copies.
#include <cstdlib>

#include <kov/kov-c.h>

#include "vrenk_cfft_parallel.h"
#include "vrenk_cfft_setups.hpp"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"

namespace kov::fft {

namespace {

// This process's rank in a's grid, or -1 outside it.
int grid_rank(VRENK_descriptor_p a) {
  const MPI_Comm comm = VRENK_desc_pgrid_all_comm(a);
  if (comm == MPI_COMM_NULL) return -1;
  int r = -1;
  MPI_Comm_rank(comm, &r);
  return r;
}

// The twiddles of rank r (N / P elements) and the two tables, of type C.
template <class C>
void fill_tables(fft_setup_node &s, int n, int p, int r) {
  const std::size_t count = static_cast<std::size_t>(n / p);
  s.twiddles = std::calloc(count > 0 ? count : 1, sizeof(C));
  if (!s.twiddles) KOV_i_error_malloc();
  six_step_tables<C>(n, p, r, static_cast<C *>(s.twiddles), static_cast<C *>(s.tables[0].table),
                     static_cast<C *>(s.tables[1].table));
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
  // Only the processes of the grid transform: they alone keep tables.
  const int me = grid_rank(a);
  if (me >= 0) {
    for (fft_axis_table &t : r->tables) t.table = alloc_table(t.length, a->size);
    if (a->type == KOV_TYPE_CMPX8)
      fill_tables<KOV_cmpx8>(*r, n, p, me);
    else
      fill_tables<KOV_cmpx16>(*r, n, p, me);
  }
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
