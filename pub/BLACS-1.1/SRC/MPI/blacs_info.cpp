// Start-up, shut-down, abort, barrier, buffer release, and the get and set
// of layer and context parameters.
#include <cstdio>
#include <cstdlib>

#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"
#include "vrenk_errors.h"
#include "vrenk_global.h"
#include "vrenk_pub_threads.h"

extern "C" {
BI_HIDDEN void bi_f77_init_(void);
BI_HIDDEN void bi_f77_get_constants_(int *comm_world, int *want, int *constants);
BI_HIDDEN void BI_ReleaseContext(int ConTxt);
}

namespace {

bool library_up() {
  int up = 0;
  VRENK_initialized(&up);
  return up;
}

// MPI_Finalized may be called at any time, even before MPI starts or after it ends, so the exit
// paths and Cblacs_pinfo can ask without knowing MPI's state.
bool mpi_finalized() {
  int down = 0;
  MPI_Finalized(&down);
  return down;
}

// MPI hands back a pointer to the attribute, not its value, hence the int pointer passed by
// address. 32767 is the smallest upper bound the MPI standard permits, so falling back on it holds
// under every implementation.
int tag_upper_bound() {
  int *value = nullptr, flag = 0;
  MPI_Comm_get_attr(MPI_COMM_WORLD, MPI_TAG_UB, &value, &flag);
  return flag && value ? *value : 32767;
}

// Shut-down of the layer itself (the library is down). The C form also
// drops the system handle table.
void teardown(int notdone, bool c_interface) {
  // Releasing a context frees its four communicators, so this must come before MPI_Finalize below.
  // With no table made yet BI_MaxNCtxt is 0 and the null table is never indexed.
  for (int i = 0; i < BI_MaxNCtxt; ++i)
    if (BI_MyContxts[i]) BI_ReleaseContext(i);
  std::free(BI_MyContxts);
  BI_MyContxts = nullptr;
  KOV_blacbuff_free(&BI_ReadyB);
  if (VRENK_i_mt_is_enabled()) {
    KOV_FreeAllBuffs();
  } else {
    // The successor becomes the head and takes over b's prev link before b is freed, because b's
    // links can't be read afterwards.
    while (BlacBuff *b = BI_ActiveQ) {
      BI_BuffIsFree(b, 1);
      BI_ActiveQ = b->next;
      if (BI_ActiveQ) BI_ActiveQ->prev = b->prev;
      KOV_blacbuff_free(&b);
    }
  }
  VRENK_thread_blacs_lock();
  // BI_Stats doubles as the mark that the two complex types exist: first_use_setup commits them in
  // the same step that allocates it. Clearing it makes the next grid creation build all of them
  // again.
  if (BI_Stats) {
    std::free(BI_Stats);
    BI_Stats = nullptr;
    MPI_Type_free(&BI_MPI_COMPLEX);
    MPI_Type_free(&BI_MPI_DOUBLE_COMPLEX);
  }
  if (BI_AuxBuff.requests) {
    std::free(BI_AuxBuff.requests);
    BI_AuxBuff.requests = nullptr;
  }
  VRENK_thread_blacs_unlock();
  // A count of zero is what makes make_table allocate a fresh context table if the layer is
  // started again.
  BI_MaxNCtxt = 0;
  BI_Np = -1;
  // Communicators and datatypes have to be gone by now, since MPI_Type_free and MPI_Comm_free are
  // illegal after MPI_Finalize. A nonzero notdone leaves MPI running for the caller.
  if (!notdone && !mpi_finalized()) MPI_Finalize();
  BI_ReadyB = nullptr;
  // A null pointer here tells Cblacs_pinfo that the layer isn't started, so a later call sets up
  // the rank, size and world handle anew.
  std::free(BI_F77_MPI_COMM_WORLD);
  BI_F77_MPI_COMM_WORLD = nullptr;
  if (c_interface) {
    std::free(BI_SysContxts);
    BI_SysContxts = nullptr;
    BI_MaxNSysCtxt = 0;
  }
}

// A layer exit while the library runs is the library's shut-down, which
// stops the layer itself. A caller that asks for MPI to end (continue 0)
// gets it afterwards when the library has not already finalised the MPI it
// started.
void layer_exit(int notdone, bool c_interface) {
  if (library_up()) {
    KOV_exit();
    if (!notdone && !mpi_finalized()) MPI_Finalize();
    return;
  }
  teardown(notdone, c_interface);
}

// The interface matters for cases 0 and 10 alone, which answer with a communicator: the C form
// gets a system handle, the Fortran form a Fortran MPI handle. Cases 0, 1 and 2 ignore ConTxt, so
// they work before any grid exists.
void get(int ConTxt, int what, int *val, bool c_interface) {
  switch (what) {
    case 0: {
      if (!BI_F77_MPI_COMM_WORLD) {
        int a, b;
        Cblacs_pinfo(&a, &b);
      }
      MPI_Comm comm = KOV_i_MPI_get_blacs_comm();
      *val = c_interface ? Csys2blacs_handle(comm) : MPI_Comm_c2f(comm);
      break;
    }
    case 1:
      if (!BI_F77_MPI_COMM_WORLD) {
        int a, b;
        Cblacs_pinfo(&a, &b);
      }
      // This case writes two integers, the lowest and highest message id, so val needs room for
      // both; the other cases write at most one. gridmap reads the id range of a new grid's scopes
      // from here.
      val[0] = 0;
      val[1] = tag_upper_bound();
      break;
    case 2: val[0] = 0; break;
    case 10: {
      MPI_Comm comm = BI_Context(ConTxt, "blacs_get_")->pt2pt_scope.comm;
      if (c_interface)
        *val = Csys2blacs_handle(comm);
      else
        BI_MPI_C_to_f77_trans_comm(comm, val);
      break;
    }
    case 11: *val = BI_Context(ConTxt, "blacs_get_")->bsbr_nrings; break;
    case 12: *val = BI_Context(ConTxt, "blacs_get_")->bsbr_nbranches - 1; break;
    // The stored branch count is one above the public value. A new grid stores 2 and reads as 1;
    // setting 3 stores 4 and reads back as 3.
    case 13: *val = BI_Context(ConTxt, "blacs_get_")->comb_nrings; break;
    case 14: *val = BI_Context(ConTxt, "blacs_get_")->comb_nbranches - 1; break;
    case 15: *val = BI_Context(ConTxt, "blacs_get_")->tops_repeat; break;
    case 16: *val = BI_Context(ConTxt, "blacs_get_")->tops_coherent; break;
    // val is left untouched for an unknown parameter.
    default: BI_BlacsWarn(ConTxt, 137, "blacs_get_", "Unknown WHAT (%d)", what);
  }
}

// Parameters that can't be changed, and values out of range, draw a warning and leave the context
// as it was.
void set(int ConTxt, int what, const int *val) {
  const char *unit = "blacs_set_";
  switch (what) {
    case 0:
      BI_BlacsWarn(ConTxt, 14, unit, "Cannot set BLACS system context, can only BLACS_GET");
      break;
    case 1:
      BI_BlacsWarn(ConTxt, 18, unit, "No need to set message ID range due to MPI communicator.");
      break;
    case 2:
      BI_BlacsWarn(ConTxt, 22, unit, "Cannot set BLACS debug level; must recompile to change");
      break;
    case 10: BI_BlacsWarn(ConTxt, 26, unit, "Cannot set BLACS context, can only BLACS_GET"); break;
    case 11:
      // Only zero is refused; a negative ring count is stored as given.
      if (*val == 0)
        BI_BlacsWarn(ConTxt, 32, unit, "BSBR nrings cannot be set to zero");
      else
        BI_Context(ConTxt, unit)->bsbr_nrings = *val;
      break;
    case 12:
      if (*val < 1)
        BI_BlacsWarn(ConTxt, 38, unit, "Illegal BSBR nbranches (%d); must be strictly positive",
                     *val);
      else
        BI_Context(ConTxt, unit)->bsbr_nbranches = *val + 1;
      break;
    case 13:
      if (*val == 0)
        BI_BlacsWarn(ConTxt, 45, unit, "COMB nrings cannot be set to zero");
      else
        BI_Context(ConTxt, unit)->comb_nrings = *val;
      break;
    case 14:
      if (*val < 1)
        BI_BlacsWarn(ConTxt, 51, unit, "Illegal COMB nbranches (%d); must be strictly positive",
                     *val);
      else
        BI_Context(ConTxt, unit)->comb_nbranches = *val + 1;
      break;
    case 15: BI_Context(ConTxt, unit)->tops_repeat = *val; break;
    case 16: BI_Context(ConTxt, unit)->tops_coherent = *val; break;
    default: BI_BlacsWarn(ConTxt, 64, unit, "Unknown WHAT (%d)", what);
  }
}

}  // namespace

extern "C" {

// BI_F77_MPI_COMM_WORLD being set means BI_Iam and BI_Np are valid, so later calls just copy them.
// The lock keeps two threads from both doing the first-time work.
void Cblacs_pinfo(int *mypnum, int *nprocs) {
  VRENK_thread_blacs_pinfo_lock();
  if (BI_F77_MPI_COMM_WORLD) {
    *mypnum = BI_Iam;
    *nprocs = BI_Np;
    VRENK_thread_blacs_pinfo_unlock();
    return;
  }
  int running = 0;
  MPI_Initialized(&running);
  if (!running) bi_f77_init_();
  // MPI_Initialized stays true after MPI has ended, so the test above can't detect that state and
  // it needs its own check.
  if (mpi_finalized()) {
    VRENK_thread_blacs_pinfo_unlock();
    BI_BlacsErr(-1, -1, "blacs_pinfo_", "MPI has been finalized");
  }
  BI_F77_MPI_COMM_WORLD = static_cast<int *>(std::malloc(sizeof(int)));
  if (!BI_F77_MPI_COMM_WORLD) KOV_i_error_malloc();
  int want = 0;
  bi_f77_get_constants_(BI_F77_MPI_COMM_WORLD, &want, nullptr);
  MPI_Comm_size(MPI_COMM_WORLD, &BI_Np);
  MPI_Comm_rank(MPI_COMM_WORLD, &BI_Iam);
  *mypnum = BI_Iam;
  *nprocs = BI_Np;
  VRENK_thread_blacs_pinfo_unlock();
  // Runs after the lock is released and the world handle is stored, so a nested call to this
  // function during library start-up would return the cached values instead of blocking on the
  // lock.
  if (!library_up()) KOV_init();
}

void blacs_pinfo_(int *mypnum, int *nprocs) { Cblacs_pinfo(mypnum, nprocs); }
void Cblacs_setup(int *mypnum, int *nprocs) { Cblacs_pinfo(mypnum, nprocs); }
void blacs_setup_(int *mypnum, int *nprocs) { Cblacs_pinfo(mypnum, nprocs); }

void Cblacs_exit(int notdone) { layer_exit(notdone, true); }
void blacs_exit_(int *notdone) { layer_exit(*notdone, false); }

void Cblacs_abort(int ConTxt, int errornum) {
  int nprow, npcol, myrow, mycol;
  // For a context of no grid this yields -1 for all four values, so the message shows {-1,-1} and
  // the abort still goes ahead.
  Cblacs_gridinfo(ConTxt, &nprow, &npcol, &myrow, &mycol);
  char text[256];
  std::snprintf(text, sizeof text,
                "{%d,%d}, pnum=%d, Contxt=%d, killed other procs, exiting with error #%d.\n\n",
                myrow, mycol, BI_Iam, ConTxt, errornum);
  KOV_i_error_print(text);
  BI_BlacsAbort(errornum);
}
void blacs_abort_(int *ConTxt, int *errornum) { Cblacs_abort(*ConTxt, *errornum); }

// A context of no grid of this process, like an unknown scope letter,
// makes no barrier: there is nothing to wait for.
void Cblacs_barrier(int ConTxt, const char *scope) {
  BlacsContext *c = BI_ContextOrNull(ConTxt);
  if (BlacsScope *s = c ? BI_ScopeOf(c, BI_Lower(scope)) : nullptr) MPI_Barrier(s->comm);
}
void blacs_barrier_(int *ConTxt, const char *scope, size_t) { Cblacs_barrier(*ConTxt, scope); }

// Hands out the grid's own communicator, not a duplicate: it stays owned by the context and is
// freed with it, so the caller must not free it.
MPI_Comm VRENK_i_blacs_scope_comm(int ConTxt, const char *scope) {
  BlacsContext *c = BI_ContextOrNull(ConTxt);
  const char letter = BI_Lower(scope);
  // The letter is checked first because the result of BI_ScopeOf is dereferenced below, and an
  // unknown letter may give null.
  if (!c || (letter != 'r' && letter != 'c' && letter != 'a')) return MPI_COMM_NULL;
  return BI_ScopeOf(c, letter)->comm;
}

// The context is ignored, as buffers are shared by all grids. Without wait, one pass over the
// active sends is made and unfinished ones stay queued; with it, the call repeats until none is
// left. The ready buffer is freed either way.
void Cblacs_freebuff(int, int wait) {
  if (!wait) {
    BI_UpdateBuffs(nullptr);
  } else if (VRENK_i_mt_is_enabled()) {
    KOV_UpdateBuffs(nullptr, 1);
  } else {
    while (BI_ActiveQ) BI_UpdateBuffs(nullptr);
  }
  KOV_blacbuff_free(&BI_ReadyB);
}
void blacs_freebuff_(int *ConTxt, int *wait) { Cblacs_freebuff(*ConTxt, *wait); }

void Cblacs_get(int ConTxt, int what, int *val) { get(ConTxt, what, val, true); }
void blacs_get_(int *ConTxt, int *what, int *val) { get(*ConTxt, *what, val, false); }
void Cblacs_set(int ConTxt, int what, int *val) { set(ConTxt, what, val); }
void blacs_set_(int *ConTxt, int *what, int *val) { set(*ConTxt, *what, val); }

}  // extern "C"
