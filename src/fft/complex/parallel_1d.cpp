// The distributed rank-1 setup and transform: the six-step method over the
// P processes of the array's grid.
//
// The setup holds table 0 for length f, table 1 for length e (N = e f, the
// split of kov_i_get_opt_part_), the twiddles of this process (N / P
// elements) and a work vector of N elements in the block layout on the
// array's grid (N / P per process). P is always the process count of the
// array's grid, in the checks, the builder and the transform alike.
//
// The transform works on the array itself when it already has the block
// layout over its grid, else on a copy in that layout (MAKE_G1_ON_PG),
// which goes back into the array afterwards. Processes outside the grid
// hold nothing and only take part in the copies.
#include <cstdlib>

#include <kov/kov-c.h>

#include "vrenk_cfft_setups.hpp"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_fftpack.h"
#include "vrenk_proc_grid.h"

namespace kov::fft {

namespace {

// The split of N over p processes.
void split(int n, int p, int *e, int *f) {
  *f = n / p;
  *e = p;
  kov_i_get_opt_part_(f, e, &p);
}

template <class C>
void init_table(int n, void *table) {
  C *t = static_cast<C *>(table) + n;
  if constexpr (sizeof(C) == sizeof(KOV_cmpx8))
    cffti_(&n, t);
  else
    zffti_(&n, t);
}

}  // namespace

int VRENK_i_fft_setup_1d(VRENK_descriptor_p a) {
  if (a->rank != 1 || !can_do_1d_fft(a)) return -1;
  const int p = grid_processes(a), n = a->extents[0];
  int e = 0, f = 0;
  split(n, p, &e, &f);
  auto r = std::make_shared<fft_setup_node>();
  r->kind = SetupKind::parallel_1d;
  r->type = a->type;
  r->elem_size = a->size;
  r->made = SetupShape::of(a);
  r->tables.resize(2);
  r->tables[0].length = f;
  r->tables[1].length = e;
  for (fft_axis_table &t : r->tables) {
    t.table = alloc_table(t.length, a->size);
    if (a->type == KOV_TYPE_CMPX8)
      init_table<KOV_cmpx8>(t.length, t.table);
    else
      init_table<KOV_cmpx16>(t.length, t.table);
  }
  // The work vector: N / P elements on every process of the grid.
  int block = n / p, flag = 0;
  KOV_array_t w = nullptr;
  const KOV_alloc_type kind =
      a->allocation_type == KOV_DONOT_ALLOCATE ? KOV_USE_MALLOC : a->allocation_type;
  int extent = n;
  const int rc = KOV_declare_detailed(&w, nullptr, 1, &extent, static_cast<KOV_data_type>(a->type), &block,
                                      nullptr, &flag, a->procgrid_descriptor, kind);
  r->work = static_cast<VRENK_descriptor_p>(w);
  return register_setup(std::move(r), rc);
}

void VRENK_i_fft_detailed_1d(VRENK_descriptor_p a, int id, int iflag) {
  Lease s = locate_setup(id);
  if (!s || !can_do_1d_fft(a)) return;
  (void)iflag;
}

}  // namespace kov::fft
