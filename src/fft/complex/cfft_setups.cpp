// The complex FFT setups: the record's release, the list on the setup
// registry, the tables and the builders of the one-process and multi-axis
// kinds.
//
// A builder makes its whole record first (tables, twiddles, work array:
// the work array's declaration is collective) and registers it last; the
// registry's mutex guards the list update alone, so two threads on
// different thread communicators can build setups at once. A builder whose
// work array cannot be declared registers nothing: every process learns
// that from one all-reduce, releases what it made and answers -1, and no id
// is consumed.
#include <cstdlib>
#include <cstring>

#include <kov/kov-c.h>

#include "vrenk_cfft_setups.hpp"
#include "vrenk_desc.h"
#include "vrenk_errors.h"
#include "vrenk_fftpack.h"
#include "vrenk_global.h"
#include "vrenk_proc_grid.h"
#include "vrenk_query.h"

namespace kov::fft {

fft_setup_node::~fft_setup_node() {
  for (fft_axis_table &t : tables) free_table(t.table);
  std::free(twiddles);
  release_owned_array(work);
}

Lease locate_setup(int id) { return SetupList::get().find(id); }

std::size_t setup_count() { return SetupList::get().size(); }

void *alloc_table(int n, int elem_size) {
  if (n < 1) return nullptr;
  // Aligned for FFTW's vector code: the scratch line at the table's start
  // is transformed in place.
  constexpr std::size_t kAlign = 64;
  std::size_t bytes = (4 * static_cast<std::size_t>(n) + 128) * static_cast<std::size_t>(elem_size);
  bytes = (bytes + kAlign - 1) / kAlign * kAlign;
  void *p = std::aligned_alloc(kAlign, bytes);
  if (!p) KOV_i_error_malloc();
  return p;
}

void free_table(void *table) { std::free(table); }

int grid_processes(VRENK_descriptor_p a) {
  VRENK_procgrid_desc_p g = a->procgrid_descriptor;
  if (!g) return 1;
  int n = 1;
  for (int i = 0; i < g->rank; ++i) n *= g->grid_extents[i];
  return n;
}

bool can_do_1d_fft(VRENK_descriptor_p a) {
  const long long p = grid_processes(a);
  return a->rank == 1 && a->extents[0] % (p * p) == 0;
}

namespace {

// A new record of kind for a, with ntables empty tables.
std::shared_ptr<fft_setup_node> new_record(VRENK_descriptor_p a, SetupKind kind, int ntables) {
  auto r = std::make_shared<fft_setup_node>();
  r->kind = kind;
  r->type = a->type;
  r->elem_size = a->size;
  r->tables.resize(ntables);
  r->made = SetupShape::of(a);
  return r;
}

// Whether every process of the calling thread's world declared its work
// array; a failure anywhere is a failure everywhere.
bool declared_everywhere(int rc) {
  int failed = rc != 0, any = 0;
  MPI_Allreduce(&failed, &any, 1, MPI_INT, MPI_MAX, setups_detail::thread_world());
  return !any;
}

KOV_alloc_type work_kind(VRENK_descriptor_p a) {
  return a->allocation_type == KOV_DONOT_ALLOCATE ? KOV_USE_MALLOC : a->allocation_type;
}

}  // namespace

// Registers r, or answers -1 (r dropped) when its work array failed.
int register_setup(std::shared_ptr<fft_setup_node> r, int declare_rc) {
  if (!declared_everywhere(declare_rc)) return -1;
  return SetupList::get().add(std::move(r));
}

int VRENK_i_local_fft_setup(VRENK_descriptor_p a) {
  auto r = new_record(a, SetupKind::one_process, a->rank);
  int me = -1, home = -2;
  VRENK_get_myrank(&me);
  VRENK_i_e_get_home(a, &home);
  for (int i = 0; i < a->rank; ++i) {
    fft_axis_table &t = r->tables[i];
    t.length = a->extents[i];
    if (me != home) continue;
    t.table = alloc_table(t.length, a->size);
    if (t.table) VRENK_fft1di_nodal(t.length, t.table, a->type);
    t.data = a->local_data_address;
  }
  return register_setup(std::move(r), 0);
}

int VRENK_i_fft_setup_23d(VRENK_descriptor_p a) {
  auto r = new_record(a, SetupKind::multi_axis, a->rank);
  for (int i = 0; i < a->rank; ++i) {
    fft_axis_table &t = r->tables[i];
    t.length = a->extents[i];
    t.table = alloc_table(t.length, a->size);
    if (t.table) VRENK_fft1di_nodal(t.length, t.table, a->type);
  }
  // A work array serves the slab paths' transposes; the three-axis test
  // runs only when the two-axis one says no (it ends with a barrier).
  bool slab = VRENK_i_can_do_fast_2D_FFT(a) != 0 || VRENK_i_can_do_fast_3D_FFT(a) == 1;
  // The in-place path of a square two-axis array needs none.
  if (slab && std::getenv("KOV_IP_FFT") && a->rank == 2 && a->extents[0] == a->extents[1])
    slab = false;
  int rc = 0;
  if (slab) {
    KOV_boolean_t flags[VRENK_MAX_RANK];
    for (int i = 0; i < a->rank; ++i) flags[i] = i + 1 < a->rank;
    KOV_array_t w = nullptr;
    rc = KOV_declare(&w, a->rank, a->extents, a->type, flags, work_kind(a));
    r->work = static_cast<VRENK_descriptor_p>(w);
  }
  return register_setup(std::move(r), rc);
}

}  // namespace kov::fft

extern "C" {

void VRENK_fft1di_nodal(int n, void *table, int type) {
  const bool wide = cffti_64_ != nullptr;
  const long wide_n = n;
  if (type == KOV_TYPE_CMPX8) {
    auto *t = static_cast<KOV_cmpx8 *>(table) + n;
    wide ? cffti_64_(&wide_n, t) : cffti_(&n, t);
  } else if (type == KOV_TYPE_CMPX16) {
    auto *t = static_cast<KOV_cmpx16 *>(table) + n;
    wide ? zffti_64_(&wide_n, t) : zffti_(&n, t);
  }
}

}  // extern "C"
