// Descriptions of dense arrays, sparse matrices and process grids, printed
// on standard output by one chosen process from the catalogue's sets 3, 4
// and 5, and the dump of the internal process grids.
//
// Counts that are products of extents are printed as 64-bit numbers: the
// built-in texts carry %lld, so a catalogue text still written with %d does
// not pass the catalogue's conversion check and the English text is used.
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>

#include "sparse_desc.h"
#include "vrenk_blacs.h"
#include "vrenk_describe.h"
#include "vrenk_elem_types.hpp"
#include "vrenk_entry.hpp"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_handles.h"
#include "vrenk_index.h"
#include "vrenk_locks.h"

namespace {

const char *text(int set, int number, const char *english) {
  return KOV_i_catgets(set, number, english);
}

// Every text is a printf format, whether it has conversions or not.
void out(const char *format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stdout, format, ap);
  va_end(ap);
}

// The lines of an embedded grid block are indented by two more spaces.
void line(bool indent, const char *format, ...) {
  if (indent) std::fputs("  ", stdout);
  va_list ap;
  va_start(ap, format);
  std::vfprintf(stdout, format, ap);
  va_end(ap);
}

// Also closes the bracket that the caller's heading text opened, so a caller prints the heading
// first and nothing in between.
void list(const int32_t *v, int n) {
  for (int i = 0; i < n; ++i) out(" %d ", v[i]);
  out("]\n");
}

// The running product is 64-bit from the start, so extents 50000 and 50000 give 2500000000, which
// a 32-bit int could not hold. A count of zero gives 1.
long long product(int n, const int32_t *v) {
  long long p = 1;
  for (int i = 0; i < n; ++i) p *= v[i];
  return p;
}

// The catalogue numbers the element type lines 1 to 6 in the order of the
// array types, and 7 for an unknown type.
template <class E>
const char *element_type_line() {
  // The string is static, one for each element type, because a pointer into it may be returned and
  // must outlive the call.
  static const std::string english = std::string("  element type        :  ") + E::name + "\n";
  // Positions count from 0 and catalogue numbers from 1, hence the added 1.
  return text(3, kov::position<typename E::type>(kov::ArrayTypes{}) + 1, english.c_str());
}

// A nonzero result from dispatch_type means that the lambda's line is not used, and text 7 takes
// its place.
const char *element_type(int type) {
  const char *line = nullptr;
  if (kov::dispatch_type(type, [&](auto e) { line = element_type_line<decltype(e)>(); }))
    line = text(3, 7, "  element type        :  UNKNOWN\n");
  return line;
}

// The BLACS grid of a rank-1 or rank-2 grid should have the grid's shape,
// and put every process at its grid coordinates.
void check_blacs_grid(VRENK_procgrid_desc_p g, int context, bool indent) {
  // These starting values stand for no grid at all, so a query that leaves them untouched shows up
  // as a mismatch for a grid with positive extents.
  int nprow = 0, npcol = 0, myrow = -1, mycol = -1;
  Cblacs_gridinfo(context, &nprow, &npcol, &myrow, &mycol);
  bool agree = true;
  if (g->rank == 1) {
    // A rank-1 grid is compared along one BLACS dimension: the rows if it is column major, the
    // columns otherwise. The other dimension is not looked at.
    agree = (g->major == VRENK_MAJOR_COLUMN ? nprow : npcol) == g->grid_extents[0];
  } else if (g->rank == 2) {
    agree = nprow == g->grid_extents[0] && npcol == g->grid_extents[1];
    // Coordinates are compared only once the extents agree, so at most one of the two warnings is
    // printed.
    if (agree && (myrow != g->grid_coor[0] || mycol != g->grid_coor[1]))
      line(indent, text(5, 12, "  warning           :  BLACS grid coords are  [ %d  %d ]\n"), myrow,
           mycol);
  }
  if (!agree)
    line(indent, text(5, 13, "  warning           :  BLACS grid extents are [ %d  %d ]\n"), nprow,
         npcol);
}

// Held for a whole dump, so that the lines of two threads dumping at once do not mix.
std::mutex dump_mutex;

// The list mutex covers just the read of the link and is free again while a grid is printed. With
// a null mutex the link is read without locking.
VRENK_procgrid_desc_p next_grid(VRENK_procgrid_desc_p g, std::mutex *list_mutex) {
  if (!list_mutex) return g->next;
  std::lock_guard<std::mutex> lock(*list_mutex);
  return g->next;
}

// Verbosity above 0 adds the address of the communicator chain and the process table; above 1 it
// also lists the table position by position with coordinates.
void print_one_grid(VRENK_procgrid_desc_p g, int k, int verbosity) {
  int chain = 0;
  for (VRENK_procgrid_comminfo_p c = g->global_comminfo; c; c = c->next) ++chain;
  out("  Grid  %d :\n", k);
  out("    address                :   %#016p\n", static_cast<void *>(g));
  out("    storage                :   %s",
      g->major == VRENK_MAJOR_COLUMN ? "column major\n" : "row major\n");
  out("    number of desc links   :   %d\n", g->number_of_links);
  out("    global comminfo links  :   %d\n", chain);
  if (verbosity > 0)
    out("    global comminfo addr   :   %#016p\n", static_cast<void *>(g->global_comminfo));
  out("    rank                   :   %d\n", g->rank);
  out("    number of processors   :   %lld\n", product(g->rank, g->grid_extents));
  out("    extents                :   [");
  list(g->grid_extents, g->rank);
  out("\n");

  const int32_t *table = VRENK_procgrid_proc_table_ptr(g);
  // The rank limit matches the arrays d and c below, which have room for three axes.
  if (verbosity > 0 && g->rank < 4 && table) {
    out("\n");
    out("    contents of proc_table :\n");
    // Axes the grid lacks count as extent 1, so the same three loops serve ranks 1 to 3. A 2 by 3
    // grid prints one layer of two rows with three entries each.
    int d[3] = {1, 1, 1};
    for (int i = 0; i < g->rank; ++i) d[i] = g->grid_extents[i];
    const char order = g->major == VRENK_MAJOR_COLUMN ? 'c' : 'r';
    // A row-major rank-1 grid is printed across one line. A column-major one goes through the
    // general loops, where axis 0 is the row, and so prints one entry per line.
    if (g->rank == 1 && g->major != VRENK_MAJOR_COLUMN) {
      out("\n");
      out("       ");
      for (int j = 0; j < d[0]; ++j) out(" %3d", table[j]);
      out("\n");
    } else {
      for (int layer = 0; layer < d[2]; ++layer) {
        out("\n");
        out("      upper corner = ( 0, 0, %d )\n", layer);
        for (int row = 0; row < d[0]; ++row) {
          out("        ");
          for (int col = 0; col < d[1]; ++col) {
            const int c[3] = {row, col, layer};
            int pos = 0;
            // Only the first g->rank entries of c are read, so the zeros for absent axes do not
            // matter. The order must be the grid's own, or table entries would appear at the wrong
            // coordinates.
            VRENK_i_ND_to_1_coords(g->rank, g->grid_extents, c, &pos, order);
            out(" %3d", table[pos]);
          }
          out("\n");
        }
      }
    }
    if (verbosity > 1) {
      out("\n");
      const long long n = product(g->rank, g->grid_extents);
      for (int pos = 0; pos < n; ++pos) {
        // Zeroed because two coordinates are printed below even for a rank-1 grid, whose
        // conversion fills just c[0].
        int c[3] = {0, 0, 0};
        int linear = pos;
        VRENK_i_1_to_ND_coords(g->rank, g->grid_extents, c, &linear, order);
        out("        [ %d %d", c[0], c[1]);
        if (g->rank == 3) out(" %d", c[2]);
        out(" ] = %d\n", table[pos]);
      }
    }
  }
  out("\n");
}

}  // namespace

extern "C" {

// An embedded call skips the process test and the flush, so its caller must do both, as the dense
// and sparse descriptions do.
int KOV_i_describe_pgrid(VRENK_procgrid_desc_p g, int process, int embedded) {
  if (!embedded && VRENK_myrank != process) return 0;
  const bool indent = embedded != 0;
  out("\n");
  if (indent)
    out(text(5, 1, "  process grid:\n"));
  else
    out(text(5, 2, "process grid information on node %d\n"), process);
  const int context = VRENK_procgrid_icontxt(g);
  line(indent, text(5, 4, "  address           :  %#016p\n"), static_cast<void *>(g));
  line(indent, text(5, 5, "  rank              :  %d\n"), g->rank);
  line(indent, g->major == VRENK_MAJOR_COLUMN ? text(5, 6, "  storage           :  column major\n")
                                              : text(5, 7, "  storage           :  row major\n"));
  line(indent, text(5, 8, "  context           :  %d\n"), context);
  line(indent, text(5, 9, "  number of procs   :  %lld\n"), product(g->rank, g->grid_extents));
  // The values after this heading are printed by list, which adds no indent, so they continue on
  // the same line.
  line(indent, text(5, 10, "  extents           :  ["));
  list(g->grid_extents, g->rank);
  line(indent, text(5, 11, "  my_coordinates    :  ["));
  list(g->grid_coor, g->rank);
  // BLACS grids have two dimensions, so higher ranks are not compared; a negative context is not
  // queried either.
  if (g->rank < 3 && context >= 0) check_blacs_grid(g, context, indent);
  out("\n");
  if (!embedded) std::fflush(stdout);
  return 0;
}

int KOV_i_describe_dense(VRENK_descriptor_p d, int process) {
  // The lock comes before the process test because the grid records wanted at this level are made
  // collectively. If the silent processes returned first, the printing one could wait for them in
  // vain.
  kov::DescLock lock(VRENK_PGRID_LOCK_ALL, d);
  if (VRENK_myrank != process) return 0;
  out("\n");
  out(text(3, 8, "dense array information on node %d\n"), process);
  out(element_type(d->type));
  out(d->major == VRENK_MAJOR_COLUMN ? text(3, 9, "  storage             :  column major\n")
                                     : text(3, 10, "  storage             :  row major\n"));
  out(text(3, 12, "  subgrid address     :  %#016p\n"), d->local_data_address);
  out(text(3, 13, "  rank                :  %d\n"), d->rank);
  out(text(3, 14, "  number of elements  :  %lld\n"), product(d->rank, d->extents));
  out(text(3, 15, "  extents             :  ["));
  list(d->extents, d->rank);
  // The start coordinates are listed only when distrib is 0.
  if (d->distrib == 0) {
    out(text(3, 16, "  local array pcoor   :  ["));
    list(d->block_start, d->rank);
  }
  for (int i = 0; i < d->rank; ++i) {
    out(text(3, 17, "  Axis  %d:\n"), i);
    // Only the extent picks the wider format: 10000 needs five digits and would break the columns
    // of width 4.
    out(d->extents[i] > 9999
            ? text(3, 19, "    extent %8d,    subgrid size %8d,    block_size %8d\n")
            : text(3, 18, "    extent %4d,    subgrid size %4d,    block_size %4d\n"),
        d->extents[i], d->subgrid_sizes[i], d->block_sizes[i]);
    if (d->axis_is_local[i]) out(text(3, 20, "    axis is local\n"));
  }
  // Passing 1 prints the grid as an indented part of this description, still under the array's
  // lock.
  const int rc = KOV_i_describe_pgrid(d->procgrid_descriptor, process, 1);
  std::fflush(stdout);
  return rc;
}

int KOV_i_describe_sparse(Sparse_desc_p s, int process) {
  // The matrix's own lock, taken as the mixed lock takes it for a sparse
  // operand: no grid work at this level, so a record holding just the lock
  // serves.
  VRENK_descriptor_t holder{};
  holder.lock = s->lock;
  // A matrix without a lock is described without locking; held then stays null and both the lock
  // and the unlock are skipped.
  VRENK_descriptor_p held = s->lock ? &holder : nullptr;
  if (held) VRENK_thread_desc_lock(&held, 1, VRENK_PGRID_LOCK_NONE);
  if (VRENK_myrank == process) {
    out("\n");
    out(text(4, 1, "sparse array information on node %d\n"), process);
    out(element_type(s->dtype));
    out(text(4, 3, "  subgrid address     :  %#016p\n"), s->data);
    out(s->stype == KOV_SPARSE_COO ? text(4, 4, "  storage format      :  COO\n")
                                   : text(4, 20, "  storage format      :  UNKNOWN\n"));
    // The rank is a constant here, since a sparse matrix is described by its two extents m and n.
    out(text(4, 21, "  rank                :  %d\n"), 2);
    out(text(4, 22, "  extents             :  ["));
    out(" %d  %d ", s->m, s->n);
    out("]\n");
    out(text(4, 23, "  block_size          :  %d\n"), s->nb);
    out(text(4, 24, "  nonzero elements    :  %d\n"), s->nnz);
    if (s->pg) KOV_i_describe_pgrid(s->pg, process, 1);
    out("\n");
    std::fflush(stdout);
  }
  // Outside the process test, because the processes that print nothing took the lock as well.
  if (held) VRENK_thread_desc_unlock(&held, 1);
  return 0;
}

// No scope of its own: a report names the caller's.
KOV_API int KOV_describe(void *handle, int process) {
  return kov::entry<kov::Road{.open = kov::Open::never}>("KOV_describe", [&]() -> int {
    void *record = nullptr;
    // The kind found for the handle decides the cast of record, so each case must name the type
    // that belongs to its kind. A grid handle is described on its own, hence the 0 for embedded.
    switch (KOV_i_translate_desc(handle, &record)) {
      case KOV_DESC_KIND_DENSE: return KOV_i_describe_dense(static_cast<VRENK_descriptor_p>(record), process);
      case KOV_DESC_KIND_SPARSE: return KOV_i_describe_sparse(static_cast<Sparse_desc_p>(record), process);
      case KOV_DESC_KIND_PGRID:
        return KOV_i_describe_pgrid(static_cast<VRENK_procgrid_desc_p>(record), process, 0);
      default: return KOV_ERR_ARG_ARRAY;
    }
  });
}

// Walks the list from first and numbers the grids from 0 in list order. There is no process test,
// so each process that calls this prints its own grids.
void KOV_i_print_procgrid(VRENK_procgrid_desc_p first, std::mutex *list_mutex, int verbosity) {
  kov::guarded([&] {
    std::lock_guard<std::mutex> own(dump_mutex);
    if (list_mutex) {
      // Waits until a thread now holding the list has let go. The mutex is released at once
      // because next_grid locks it again for each step, and a std::mutex must not be locked twice
      // by one thread.
      list_mutex->lock();
      list_mutex->unlock();
    }
    out("\nInternal KOV process grids on node %d\n\n", VRENK_myrank);
    int k = 0;
    for (VRENK_procgrid_desc_p g = first; g; g = next_grid(g, list_mutex))
      print_one_grid(g, k++, verbosity);
    out("\n");
    // Flushed while dump_mutex is still held, so that this dump leaves the buffer before another
    // begins.
    std::fflush(stdout);
    return 0;
  });
}

}  // extern "C"
