// The re-layouts of the Walsh drivers: a rank-1 vector of length a * b
// seen as an a x b column-major matrix over a 1 x P grid, the test for the
// node-shared path, and the copies back.
//
// A vector in blocks of a * c elements (c = ceil(b / P)) over P processes
// holds on process r the elements r a c .. (r + 1) a c - 1, which are
// exactly columns r c .. of the a x b matrix in blocks of c columns: the
// rank-2 view is declared over the same local storage and owns nothing.
#include <kov/kov-c.h>

#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"
#include "vrenk_relayout.h"
#include "vrenk_sysinfo.h"
#include "vrenk_trans_kernels.h"
#include "vrenk_walsh.h"
#include "walsh_layout.h"

namespace {

constexpr int kViewRefused = 1;  // internal-error site: the view's declaration failed

// Grids over the same processes in the same order: global data.
bool same_processes(VRENK_procgrid_desc_p g, VRENK_procgrid_desc_p h) {
  if (g == h) return true;
  const int p = kov::grid_count(g);
  if (p != kov::grid_count(h)) return false;
  const int32_t *tg = VRENK_procgrid_proc_table_ptr(g), *th = VRENK_procgrid_proc_table_ptr(h);
  if (!tg || !th) return false;
  for (int q = 0; q < p; ++q)
    if (tg[q] != th[q]) return false;
  return true;
}

}  // namespace

extern "C" int get_2d_pgrid(VRENK_procgrid_desc_p g, VRENK_procgrid_desc_p *out) {
  int extents[2] = {1, kov::grid_count(g)};
  *out = VRENK_i_set_procgrid_desc_detailed(2, g->major, extents,
                                            reinterpret_cast<int *>(VRENK_procgrid_proc_table_ptr(g)));
  return 0;
}

namespace kov::walsh {

int kov_1d_to_2d(VRENK_descriptor_p x, Proxy &x1, VRENK_descriptor_p *x2, int a, int b) {
  if (static_cast<long long>(a) * b != x->extents[0]) return -111;
  VRENK_procgrid_desc_p g = x->procgrid_descriptor;
  const int c = ceil_div(b, grid_count(g));
  const int block = a * c;
  MAKE_G1_ON_PG(x, x1.out(), 0, 0, x1.map(), g, x1.fill(), &block);
  VRENK_procgrid_desc_p grid = nullptr;
  get_2d_pgrid(g, &grid);
  int extents[2] = {a, b}, blocks[2] = {a, c}, local[2] = {1, 0};
  KOV_array_t h = nullptr;
  const int rc = KOV_i_declare_detailed(&h, x1->local_data_address, 2, extents, x->type, blocks,
                                        nullptr, local, grid, KOV_DONOT_ALLOCATE);
  // The view holds its own link to the grid.
  VRENK_i_delete_procgrid_desc(grid);
  if (rc) KOV_i_error_internal("walsh_1d_2d_utils", kViewRefused);
  *x2 = static_cast<VRENK_descriptor_p>(h);
  (*x2)->shm_descriptor = x1->shm_descriptor;
  return 0;
}

void release_view(VRENK_descriptor_p *x2) {
  if (!*x2) return;
  // The segment record belongs to the array the view stands over.
  (*x2)->shm_descriptor = nullptr;
  VRENK_i_free_padded_array_alias(x2);
}

bool shared_path(VRENK_descriptor_p s, VRENK_descriptor_p t) {
  if (KOV_sys_on_single_smp() == 0) return false;
  if (!s->shm_descriptor || !t->shm_descriptor || s->size != t->size) return false;
  if (!same_processes(s->procgrid_descriptor, t->procgrid_descriptor)) return false;
  return smp_one_matrix_in_segment(s) && smp_one_matrix_in_segment(t);
}

int run_shared(VRENK_descriptor_p s, VRENK_descriptor_p t, const int *table_a, const int *table_b,
               int back) {
  const MPI_Comm c = VRENK_desc_pgrid_all_comm(s);
  // A process outside the grid holds nothing and takes no part.
  if (c == MPI_COMM_NULL) return 0;
  const int comm = MPI_Comm_c2f(c);
  const int a = s->extents[0], b = s->extents[1];
  void *x = s->shm_descriptor->base_address, *y = t->shm_descriptor->base_address;
  switch (s->type) {
    case KOV_TYPE_INT4: piwfftf_shm_(&a, &b, x, y, table_a, table_b, &comm, &back); return 0;
    case KOV_TYPE_INT8: plwfftf_shm_(&a, &b, x, y, table_a, table_b, &comm, &back); return 0;
    case KOV_TYPE_REAL4: pswfftf_shm_(&a, &b, x, y, table_a, table_b, &comm, &back); return 0;
    case KOV_TYPE_REAL8: pdwfftf_shm_(&a, &b, x, y, table_a, table_b, &comm, &back); return 0;
    case KOV_TYPE_CMPX8: pcwfftf_shm_(&a, &b, x, y, table_a, table_b, &comm, &back); return 0;
    case KOV_TYPE_CMPX16: pzwfftf_shm_(&a, &b, x, y, table_a, table_b, &comm, &back); return 0;
    default: return KOV_ERR_ARG_DTYPE;
  }
}

int write_back(Proxy &s, Proxy &t, int back) {
  int rc = 0;
  if (back == 2)
    rc |= t.write_back();
  else
    t.discard();
  t.release();
  rc |= s.write_back();
  s.release();
  return rc;
}

}  // namespace kov::walsh
