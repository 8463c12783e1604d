// Process-wide state of the grid layer, context lookup and the reports.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "bi_internal.h"
#include "vrenk_errors.h"

BI_HIDDEN int *BI_F77_MPI_COMM_WORLD = nullptr;
BI_HIDDEN int BI_Np = -1;
BI_HIDDEN int BI_Iam = 0;
BI_HIDDEN int BI_MaxNCtxt = 0;
BI_HIDDEN BlacsContext **BI_MyContxts = nullptr;
BI_HIDDEN int BI_MaxNSysCtxt = 0;
BI_HIDDEN MPI_Comm *BI_SysContxts = nullptr;
BI_HIDDEN BlacBuff *BI_ReadyB = nullptr;
BI_HIDDEN BlacBuff *BI_ActiveQ = nullptr;
BI_HIDDEN BlacBuff BI_AuxBuff = {nullptr, 0, 0, nullptr, MPI_DATATYPE_NULL, 0, nullptr, nullptr};
BI_HIDDEN MPI_Status *BI_Stats = nullptr;
BI_HIDDEN MPI_Datatype BI_MPI_COMPLEX = MPI_DATATYPE_NULL;
BI_HIDDEN MPI_Datatype BI_MPI_DOUBLE_COMPLEX = MPI_DATATYPE_NULL;

BlacsContext *BI_ContextOrNull(int ConTxt) {
  // The range and the table pointer are tested before indexing, so a lookup made while no table
  // exists also gives null. An empty slot passes both tests and comes back as the null it holds.
  if (ConTxt < 0 || ConTxt >= BI_MaxNCtxt || !BI_MyContxts) return nullptr;
  return BI_MyContxts[ConTxt];
}

BlacsContext *BI_Context(int ConTxt, const char *unit) {
  BlacsContext *c = BI_ContextOrNull(ConTxt);
  // BI_BlacsErr does not return, so callers can use the result without a null test.
  if (!c) BI_BlacsErr(ConTxt, -1, unit, "Invalid context handle: %d", ConTxt);
  return c;
}

void BI_CheckCoords(BlacsContext *ctxt, int ConTxt, const char *unit, int prow, int pcol) {
  // The sizes look crossed but are not: a column scope spans one process per grid row, so its Np
  // is the number of rows.
  const int nprow = ctxt->column_scope.Np, npcol = ctxt->row_scope.Np;
  if (prow < 0 || prow >= nprow || pcol < 0 || pcol >= npcol)
    BI_BlacsErr(ConTxt, -1, unit, "Process {%d,%d} is outside the %d x %d grid", prow, pcol,
                nprow, npcol);
}

// Matches lower-case letters only, so a caller's letter goes through BI_Lower first. The result
// points into the context and lives no longer than it does.
BlacsScope *BI_ScopeOf(BlacsContext *ctxt, char letter) {
  switch (letter) {
    case 'r': return &ctxt->row_scope;
    case 'c': return &ctxt->column_scope;
    case 'a': return &ctxt->all_scope;
    default: return nullptr;
  }
}

// Finds the number by comparing pointers along the table. Null gives -1, while a record absent
// from the table ends the job.
int BI_ContxtNum(BlacsContext *ctxt) {
  if (!ctxt) return -1;
  for (int i = 0; i < BI_MaxNCtxt; ++i)
    if (BI_MyContxts[i] == ctxt) return i;
  BI_BlacsErr(-1, -1, "BLACS INTERNAL ROUTINE", "illegal context");
}

namespace {

void report(const char *kind, int ConTxt, int line, const char *file, const char *form,
            va_list args) {
  // Holds 100 characters and the terminator; a longer message is cut.
  char message[101];
  std::vsnprintf(message, sizeof message, form, args);
  int myrow = -1, mycol = -1;
  // BI_Context must not be used here: for an invalid handle it would report an error and so call
  // this function again without end. An unknown context prints as {-1,-1}.
  if (BlacsContext *c = BI_ContextOrNull(ConTxt)) {
    myrow = c->column_scope.Iam;
    mycol = c->row_scope.Iam;
  }
  char text[512];
  std::snprintf(text, sizeof text,
                "BLACS %s '%s'\nfrom {%d,%d}, pnum=%d, Contxt=%d, on line %d of file '%s'.\n\n",
                kind, message, myrow, mycol, BI_Iam, ConTxt, line, file);
  KOV_i_error_print(text);
}

}  // namespace

void BI_BlacsErr(int ConTxt, int line, const char *file, const char *form, ...) {
  va_list args;
  va_start(args, form);
  report("ERROR", ConTxt, line, file, form, args);
  va_end(args);
  BI_BlacsAbort(1);
}

void BI_BlacsWarn(int ConTxt, int line, const char *file, const char *form, ...) {
  va_list args;
  va_start(args, form);
  report("WARNING", ConTxt, line, file, form, args);
  va_end(args);
}

// An abort never ends with status 0, whatever number the caller gives.
void BI_BlacsAbort(int errornum) {
  // _exit does not flush stdio buffers, so pending output would be lost without this.
  std::fflush(stderr);
  std::fflush(stdout);
  int code = errornum != 0 ? errornum : 1;
  int up = 0, down = 0;
  MPI_Initialized(&up);
  MPI_Finalized(&down);
  // MPI_Abort is legal only between MPI's initialization and finalization; otherwise the process
  // ends alone through _exit.
  if (up && !down) MPI_Abort(MPI_COMM_WORLD, code);
  // The system keeps only the low 8 bits of a status: 256 would read as success, so it becomes 1.
  _exit(code & 0xff ? code & 0xff : 1);
}

void BI_MPI_C_to_f77_trans_comm(MPI_Comm comm, int *out) { *out = MPI_Comm_c2f(comm); }
void BI_MPI_F77_to_c_trans_comm(int fcomm, MPI_Comm *out) { *out = MPI_Comm_f2c(fcomm); }

MPI_Comm BI_TransUserComm(int fcomm, int n, int *ranks) {
  MPI_Comm comm = MPI_Comm_f2c(fcomm), out;
  MPI_Group group, sub;
  MPI_Comm_group(comm, &group);
  MPI_Group_incl(group, n, ranks, &sub);
  // Collective over comm, so its processes must make this call together. Those not listed in ranks
  // get MPI_COMM_NULL; the others are numbered in the order of ranks.
  MPI_Comm_create(comm, sub, &out);
  MPI_Group_free(&sub);
  MPI_Group_free(&group);
  return out;
}

void BI_ArgCheck(...) {}
