// Integer system handles of the C interface: indexes of a table of MPI
// communicators. The Fortran interface uses Fortran MPI handles instead.
#include <cstdlib>

#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"
#include "vrenk_errors.h"
#include "vrenk_pub_threads.h"

namespace {

void ensure_layer() {
  if (!BI_F77_MPI_COMM_WORLD) {
    int a, b;
    Cblacs_pinfo(&a, &b);
  }
}

// Grows the table by 10 empty slots and answers the first new one.
int grow_table() {
  int old = BI_MaxNSysCtxt;
  auto *t = static_cast<MPI_Comm *>(std::malloc(sizeof(MPI_Comm) * (old + 10)));
  if (!t) KOV_i_error_malloc();
  for (int i = 0; i < old; ++i) t[i] = BI_SysContxts[i];
  for (int i = old; i < old + 10; ++i) t[i] = MPI_COMM_NULL;
  std::free(BI_SysContxts);
  BI_SysContxts = t;
  BI_MaxNSysCtxt = old + 10;
  return old;
}

int take_slot() {
  for (int i = 0; i < BI_MaxNSysCtxt; ++i)
    if (BI_SysContxts[i] == MPI_COMM_NULL) return i;
  return grow_table();
}

void free_handle(int handle);

}  // namespace

extern "C" {

int Csys2blacs_handle(MPI_Comm comm) {
  ensure_layer();
  if (comm == MPI_COMM_NULL)
    BI_BlacsErr(-1, 25, "sys2blacs_handle_",
                "Cannot define a BLACS system handle based on MPI_COMM_NULL");
  VRENK_thread_blacs_sys2blacs_lock();
  for (int i = 0; i < BI_MaxNSysCtxt; ++i)
    if (BI_SysContxts[i] == comm) {
      VRENK_thread_blacs_sys2blacs_unlock();
      return i;
    }
  // MPI_COMM_WORLD takes handle 0 of a new table.
  if (!BI_SysContxts && comm != MPI_COMM_WORLD) {
    int world = take_slot();
    BI_SysContxts[world] = MPI_COMM_WORLD;
  }
  int slot = take_slot();
  BI_SysContxts[slot] = comm;
  VRENK_thread_blacs_sys2blacs_unlock();
  return slot;
}

// Read under the table's lock: another thread may be growing, shrinking or
// emptying it.
MPI_Comm Cblacs2sys_handle(int handle) {
  ensure_layer();
  VRENK_thread_blacs_sys2blacs_lock();
  const bool inside = handle >= 0 && handle < BI_MaxNSysCtxt;
  const MPI_Comm comm = inside ? BI_SysContxts[handle] : MPI_COMM_NULL;
  VRENK_thread_blacs_sys2blacs_unlock();
  if (!inside)
    BI_BlacsErr(-1, 16, "blacs2sys_handle_",
                "No system context corresponding to BLACS system context handle %d\n", handle);
  if (comm == MPI_COMM_NULL)
    BI_BlacsErr(-1, 22, "blacs2sys_handle_",
                "No system context corresponding to BLACS system context handle %d\n", handle);
  return comm;
}

// Freeing keeps every handle in use naming its communicator: a shrink of the
// table drops only empty slots at its end.
void Cfree_blacs_system_handle(int handle) {
  if (handle == 0) return;
  // The table changes under the lock its growth takes, so that a thread
  // reading or growing it never meets a half-made change.
  VRENK_thread_blacs_sys2blacs_lock();
  free_handle(handle);
  VRENK_thread_blacs_sys2blacs_unlock();
}

}  // extern "C"

namespace {
void free_handle(int handle) {
  if (handle > 0 && handle < BI_MaxNSysCtxt) {
    if (BI_SysContxts[handle] != MPI_COMM_NULL)
      BI_SysContxts[handle] = MPI_COMM_NULL;
    else
      BI_BlacsWarn(-1, 21, "free_blacs_system_handle_",
                   "Trying to free non-existent system context handle %d", handle);
  } else {
    BI_BlacsWarn(-1, 25, "free_blacs_system_handle_",
                 "Trying to free non-existent system context handle %d", handle);
  }
  int empty = 0;
  for (int i = 0; i < BI_MaxNSysCtxt; ++i) empty += BI_SysContxts[i] == MPI_COMM_NULL;
  if (empty > 20) {
    int keep = BI_MaxNSysCtxt - 10;
    bool tail_empty = true;
    for (int i = keep; i < BI_MaxNSysCtxt; ++i) tail_empty &= BI_SysContxts[i] == MPI_COMM_NULL;
    if (tail_empty) BI_MaxNSysCtxt = keep;
  }
}
}  // namespace

extern "C" {

int sys2blacs_handle_(int *sysctxt) { return *sysctxt; }
int blacs2sys_handle_(int *handle) { return *handle; }
void free_blacs_system_handle_(int *) {}

}  // extern "C"
