// Accessors of the calling thread's communicator record of a grid, by grid
// or by a dense array's grid.
#include "vrenk_errors.h"
#include "vrenk_proc_grid.h"

namespace {
// Each lookup goes through record(), and a missing record becomes a sentinel the caller can test,
// except in the single-entry table lookup, which raises an internal error. The descriptor variants
// hold no logic of their own: they reduce the array to its grid with grid_of() and forward, so
// both families give the same results.
VRENK_procgrid_comminfo_p record(VRENK_procgrid_desc_p g) { return VRENK_get_procgrid_comminfo(g); }
// A null descriptor becomes a null grid, leaving the grid accessor to decide the outcome.
VRENK_procgrid_desc_p grid_of(VRENK_descriptor_p d) { return d ? d->procgrid_descriptor : nullptr; }
}  // namespace

extern "C" {

MPI_Comm VRENK_procgrid_all_comm(VRENK_procgrid_desc_p g) {
  auto *r = record(g);
  return r ? r->all_comm : MPI_COMM_NULL;
}
// axis indexes the record's array unchecked, so the caller must keep it within the grid's axes.
MPI_Comm VRENK_procgrid_axis_comm(VRENK_procgrid_desc_p g, int axis) {
  auto *r = record(g);
  return r ? r->axis_comm[axis] : MPI_COMM_NULL;
}
// Hands out the record's own array, not a copy; writes through it change what
// VRENK_procgrid_axis_comm returns.
MPI_Comm *VRENK_procgrid_axis_comm_ptr(VRENK_procgrid_desc_p g) {
  auto *r = record(g);
  return r ? r->axis_comm : nullptr;
}
MPI_Comm VRENK_procgrid_parent_comm(VRENK_procgrid_desc_p g) {
  auto *r = record(g);
  return r ? r->parent_comm : MPI_COMM_NULL;
}
int VRENK_procgrid_proc_table(VRENK_procgrid_desc_p g, int position) {
  auto *r = record(g);
  // No int is reserved here to mean "absent", so a missing record or table is reported as an
  // error.
  if (!r || !r->proc_table) KOV_i_error_internal("vrenk_i_desc_accessors", 101);
  return r->proc_table[position];
}
int32_t *VRENK_procgrid_proc_table_ptr(VRENK_procgrid_desc_p g) {
  auto *r = record(g);
  // Null can mean no record or a record without a table.
  return r ? r->proc_table : nullptr;
}
int VRENK_procgrid_icontxt(VRENK_procgrid_desc_p g) {
  auto *r = record(g);
  // -100 stands for "no record".
  return r ? r->blacs_context : -100;
}

MPI_Comm VRENK_desc_pgrid_all_comm(VRENK_descriptor_p d) { return VRENK_procgrid_all_comm(grid_of(d)); }
MPI_Comm VRENK_desc_pgrid_axis_comm(VRENK_descriptor_p d, int axis) {
  return VRENK_procgrid_axis_comm(grid_of(d), axis);
}
MPI_Comm *VRENK_desc_pgrid_axis_comm_ptr(VRENK_descriptor_p d) {
  return VRENK_procgrid_axis_comm_ptr(grid_of(d));
}
MPI_Comm VRENK_desc_pgrid_parent_comm(VRENK_descriptor_p d) {
  return VRENK_procgrid_parent_comm(grid_of(d));
}
// A null d goes down the same path as a grid without a record, ending in internal error 101.
int VRENK_desc_pgrid_proc_table(VRENK_descriptor_p d, int position) {
  return VRENK_procgrid_proc_table(grid_of(d), position);
}
int32_t *VRENK_desc_pgrid_proc_table_ptr(VRENK_descriptor_p d) {
  return VRENK_procgrid_proc_table_ptr(grid_of(d));
}
int VRENK_desc_pgrid_icontxt(VRENK_descriptor_p d) { return VRENK_procgrid_icontxt(grid_of(d)); }

}  // extern "C"
