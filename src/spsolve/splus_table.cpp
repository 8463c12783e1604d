// The table of the supernodal package's entries, filled once per process.
#include "splus_table.h"

#include <mutex>

#include <kov/kov_errno-c.h>

#include "spsolve_common.h"
#include "vrenk_spsolve.h"

namespace kov::spsolve {
namespace {

// Gives the solve one process-wide set of package functions and a verdict on whether all of them
// are present. The first call of kov_sp_init runs fill under the once flag; callers arriving
// meanwhile wait, and later ones just read the verdict. splus() fills nothing itself, so
// kov_sp_init or begin_package_run must have succeeded before it is used.
SplusTable table;
std::once_flag filled;
bool complete = false;

void fill() {
  table = SplusTable{_FreeEforest, _DestroySNmatrix, SP_FreeMatrix, SP_Ordering, SP_Solve,
                     SP_DestroySparseMatrix, SP_Initialize1, SP_InitData, SP_LUP, SP_TR_Solve};
  // The entries differ in signature, so they are cast to one pointer type for a single null test.
  const void *entries[] = {reinterpret_cast<const void *>(table.FreeEforest_ptr),
                           reinterpret_cast<const void *>(table.DestroySNmatrix_ptr),
                           reinterpret_cast<const void *>(table.SP_FreeMatrix_ptr),
                           reinterpret_cast<const void *>(table.SP_Ordering_ptr),
                           reinterpret_cast<const void *>(table.SP_Solve_ptr),
                           reinterpret_cast<const void *>(table.SP_DestroySparseMatrix_ptr),
                           reinterpret_cast<const void *>(table.SP_Initialize1_ptr),
                           reinterpret_cast<const void *>(table.SP_InitData_ptr),
                           reinterpret_cast<const void *>(table.SP_LUP_ptr),
                           reinterpret_cast<const void *>(table.SP_TR_Solve_ptr)};
  complete = true;
  // One null entry settles the verdict for good: fill does not run again, and each later
  // kov_sp_init answers -1.
  for (const void *e : entries) complete = complete && e;
}

}  // namespace

const SplusTable &splus() { return table; }

int begin_package_run() {
  if (kov_sp_init() != 0) return KOV_ERR_NOTSUPPORT;
  SPLUS_COMM_WORLD = world();
  return 0;
}

}  // namespace kov::spsolve

extern "C" int kov_sp_init(void) {
  std::call_once(kov::spsolve::filled, kov::spsolve::fill);
  return kov::spsolve::complete ? 0 : -1;
}
