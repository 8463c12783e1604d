// Records and internal routines of the grid communication layer. Nothing
// declared here is exported from the library: only the published BLACS
// entry points are.
#pragma once

#include <mpi.h>

#include <cstdarg>

#include <kov/kov-c.h>

#include "vrenk_elem_types.hpp"

#define BI_HIDDEN __attribute__((visibility("hidden")))

// One scope of a context: row, column, all, or point-to-point.
struct BlacsScope {
  MPI_Comm comm;
  int msg_id;
  int max_msg_id;
  int min_msg_id;
  int Np;
  int Iam;
};

struct BlacsContext {
  BlacsScope row_scope;
  BlacsScope column_scope;
  BlacsScope all_scope;
  BlacsScope pt2pt_scope;
  BlacsScope *cur_scope;
  int tops_repeat;
  int tops_coherent;
  int bsbr_nbranches;
  int bsbr_nrings;
  int comb_nbranches;
  int comb_nrings;
};

// A buffer for one transfer.
struct BlacBuff {
  char *data;
  int length;
  int n_requests;
  MPI_Request *requests;
  MPI_Datatype mpi_type;
  int count;
  BlacBuff *prev, *next;
};

// Requests a send buffer holds room for: one per process of the job (a
// broadcast posts one send per process) and at least one per piece of a
// large point-to-point send.
constexpr int BI_MaxPieces = 16;

// Process-wide state of the layer.
extern BI_HIDDEN int *BI_F77_MPI_COMM_WORLD;
extern BI_HIDDEN int BI_Np;
extern BI_HIDDEN int BI_Iam;
extern BI_HIDDEN int BI_MaxNCtxt;
extern BI_HIDDEN BlacsContext **BI_MyContxts;
extern BI_HIDDEN int BI_MaxNSysCtxt;
extern BI_HIDDEN MPI_Comm *BI_SysContxts;
extern BI_HIDDEN BlacBuff *BI_ReadyB;
extern BI_HIDDEN BlacBuff *BI_ActiveQ;
extern BI_HIDDEN BlacBuff BI_AuxBuff;
extern BI_HIDDEN MPI_Status *BI_Stats;
extern BI_HIDDEN MPI_Datatype BI_MPI_COMPLEX;
extern BI_HIDDEN MPI_Datatype BI_MPI_DOUBLE_COMPLEX;

// The record, or nullptr for a number that names no context of this process.
BI_HIDDEN BlacsContext *BI_ContextOrNull(int ConTxt);
// The record of a context number for an operation of unit. A number that
// names no context of this process (never made, exited, negative, beyond
// the table, -1 of a process outside a grid) ends the job with the BLACS
// error for an invalid context: every entry that takes a context finds its
// record here, so none reads outside the table or an empty slot.
BI_HIDDEN BlacsContext *BI_Context(int ConTxt, const char *unit = "BLACS");
// Ends the job with a BLACS error when grid coordinates (prow, pcol) name no
// process of the context's grid.
BI_HIDDEN void BI_CheckCoords(BlacsContext *ctxt, int ConTxt, const char *unit, int prow,
                              int pcol);

// Buffers (outside multithreaded mode the active queue and the ready
// buffer; in multithreaded mode the calling thread's own list).
BI_HIDDEN BlacBuff *KOV_blacbuff_malloc(int length, int nrequests);
BI_HIDDEN void KOV_blacbuff_free(BlacBuff **bp);
BI_HIDDEN BlacBuff *BI_GetBuff(int length);
BI_HIDDEN void BI_UpdateBuffs(BlacBuff *bp);
BI_HIDDEN int BI_BuffIsFree(BlacBuff *bp, int wait);
BI_HIDDEN BlacBuff *BI_EmergencyBuff(int length);
// The request count to make a send buffer with.
BI_HIDDEN int BI_BuffRequests();

BI_HIDDEN BlacBuff *KOV_GetBuff(int length);
BI_HIDDEN void KOV_UpdateBuffs(BlacBuff *bp, int wait);
BI_HIDDEN int KOV_BuffIsFree(BlacBuff *bp, int wait);
BI_HIDDEN void KOV_FreeAllBuffs();
BI_HIDDEN void KOV_set_combinerval(int n);
BI_HIDDEN int KOV_get_combinerval();

// Transfers on the current scope of a context.
BI_HIDDEN void BI_Asend(BlacsContext *ctxt, int dest, int msgid, BlacBuff *bp);
// Posts a send of count items of bp's datatype from byte offset of bp's
// data; the request joins bp's others.
BI_HIDDEN void BI_AsendPart(BlacsContext *ctxt, int dest, int msgid, BlacBuff *bp, size_t offset,
                            int count);
BI_HIDDEN void BI_Arecv(BlacsContext *ctxt, int src, int msgid, BlacBuff *bp);
BI_HIDDEN void BI_Ssend(BlacsContext *ctxt, int dest, int msgid, BlacBuff *bp);
BI_HIDDEN void BI_Rsend(BlacsContext *ctxt, int dest, int msgid, BlacBuff *bp);
BI_HIDDEN void BI_Srecv(BlacsContext *ctxt, int src, int msgid, BlacBuff *bp);
BI_HIDDEN BlacBuff *BI_Pack(BlacsContext *ctxt, void *A, BlacBuff *bp, MPI_Datatype type);
BI_HIDDEN void BI_Unpack(BlacsContext *ctxt, void *A, BlacBuff *bp, MPI_Datatype type);

// Datatypes of general and trapezoidal column-major blocks.
BI_HIDDEN MPI_Datatype BI_GetMpiGeType(BlacsContext *ctxt, int m, int n, int lda,
                                       MPI_Datatype type, int *N);
BI_HIDDEN MPI_Datatype BI_GetMpiTrType(BlacsContext *ctxt, char uplo, char diag, int m, int n,
                                       int lda, MPI_Datatype type, int *N);

// Broadcast topologies over the current scope; send delivers one buffer
// to one process of it.
typedef void (*SDRVPTR)(BlacsContext *, int, int, BlacBuff *);
BI_HIDDEN int BI_HypBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send);
BI_HIDDEN int BI_HypBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src);
BI_HIDDEN void BI_IdringBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int step);
BI_HIDDEN void BI_IdringBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src, int step);
BI_HIDDEN void BI_SringBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send);
BI_HIDDEN void BI_SringBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src);
BI_HIDDEN void BI_MpathBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int npaths);
BI_HIDDEN void BI_MpathBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src, int npaths);
BI_HIDDEN void BI_TreeBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int nb);
BI_HIDDEN void BI_TreeBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src, int nb);

// Matrix (column-major, leading dimension lda >= m) to contiguous vector
// and back.
// One pair per real item type; a complex matrix packs as a real one of
// twice the rows. BI_mvcopy and BI_vmcopy pick the pair by item type.
#define BI_DECLARE_MVCOPY(L, S, T)                                     \
  BI_HIDDEN void BI_##L##mvcopy(int m, int n, T *A, int lda, T *buff); \
  BI_HIDDEN void BI_##L##vmcopy(int m, int n, T *A, int lda, T *buff); \
  inline void BI_mvcopy(int m, int n, T *A, int lda, T *buff) {        \
    BI_##L##mvcopy(m, n, A, lda, buff);                                \
  }                                                                    \
  inline void BI_vmcopy(int m, int n, T *A, int lda, T *buff) {        \
    BI_##L##vmcopy(m, n, A, lda, buff);                                \
  }
KOV_REAL_TYPES(BI_DECLARE_MVCOPY)
#undef BI_DECLARE_MVCOPY

// Element-wise operators of the combines: vector 1 (the accumulating one)
// is overwritten by its merge with vector 2 (the one just received). The
// absolute operators without the suffix 2 carry, after the N elements, N
// unsigned 16-bit distances of the processes that supplied them.
typedef void (*VVFUNPTR)(int N, char *v1, char *v2);

// One set per element type of the typed families (KOV_FAMILY_TYPES); the
// sum adapter serves the complex types, for which MPI has no sum.
#define BI_DECLARE_COMBINE_OPS(L, S, T)                                          \
  BI_HIDDEN void BI_##L##vvsum(int N, char *v1, char *v2);                       \
  BI_HIDDEN void BI_##L##vvamx(int N, char *v1, char *v2);                       \
  BI_HIDDEN void BI_##L##vvamx2(int N, char *v1, char *v2);                      \
  BI_HIDDEN void BI_##L##vvamn(int N, char *v1, char *v2);                       \
  BI_HIDDEN void BI_##L##vvamn2(int N, char *v1, char *v2);                      \
  BI_HIDDEN void BI_##L##MPI_amx(void *in, void *inout, int *len, MPI_Datatype *dt); \
  BI_HIDDEN void BI_##L##MPI_amx2(void *in, void *inout, int *len, MPI_Datatype *dt); \
  BI_HIDDEN void BI_##L##MPI_amn(void *in, void *inout, int *len, MPI_Datatype *dt); \
  BI_HIDDEN void BI_##L##MPI_amn2(void *in, void *inout, int *len, MPI_Datatype *dt); \
  BI_HIDDEN void BI_##L##MPI_sum(void *in, void *inout, int *len, MPI_Datatype *dt);
KOV_FAMILY_TYPES(BI_DECLARE_COMBINE_OPS)
#undef BI_DECLARE_COMBINE_OPS

// Combine patterns over the current scope: bp holds this process's vector
// and receives the result, bp2 is receive space for one vector; dest is a
// scope index or -1 for every process.
BI_HIDDEN void BI_TreeComb(BlacsContext *c, BlacBuff *bp, BlacBuff *bp2, int N, VVFUNPTR op,
                           int dest, int nbranches);
BI_HIDDEN void BI_MringComb(BlacsContext *c, BlacBuff *bp, BlacBuff *bp2, int N, VVFUNPTR op,
                            int dest, int nrings);
BI_HIDDEN void BI_BeComb(BlacsContext *c, BlacBuff *bp, BlacBuff *bp2, int N, VVFUNPTR op);

BI_HIDDEN void BI_TransDist(BlacsContext *ctxt, char scope, int m, int n, int *rA, int *cA,
                            int ldrc, const unsigned short *dist, int rdest, int cdest);
BI_HIDDEN int BI_ContxtNum(BlacsContext *ctxt);

// Gives a grid communicator the layer's error handler: a failed
// non-blocking post returns to the layer, which retries it; any other MPI
// failure on the communicator ends the job.
BI_HIDDEN void BI_SetGridErrhandler(MPI_Comm comm);

// Reports of the layer: errors end the job, warnings return.
[[noreturn]] BI_HIDDEN void BI_BlacsErr(int ConTxt, int line, const char *file,
                                        const char *form, ...);
BI_HIDDEN void BI_BlacsWarn(int ConTxt, int line, const char *file, const char *form, ...);
[[noreturn]] BI_HIDDEN void BI_BlacsAbort(int errornum);

// Communicator translation between the C and Fortran MPI interfaces.
BI_HIDDEN void BI_MPI_C_to_f77_trans_comm(MPI_Comm comm, int *out);
BI_HIDDEN void BI_MPI_F77_to_c_trans_comm(int fcomm, MPI_Comm *out);
BI_HIDDEN MPI_Comm BI_TransUserComm(int fcomm, int n, int *ranks);
BI_HIDDEN void BI_ArgCheck(...);

// The scope letter of an operation: the first character, lowered.
inline char BI_Lower(const char *c) {
  char x = c ? *c : '\0';
  return (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x;
}

// The scope of a context that a scope letter names, or nullptr.
BI_HIDDEN BlacsScope *BI_ScopeOf(BlacsContext *ctxt, char letter);

// MPI datatype of one element of a typed family: a complex element is
// one item of the layer's committed pair of reals.
template <class T>
MPI_Datatype BI_ElementType() {
  using E = kov::Elem<T>;
  if constexpr (E::factor == 1)
    return E::mpi();
  else if constexpr (sizeof(typename E::real) == 4)
    return BI_MPI_COMPLEX;
  else
    return BI_MPI_DOUBLE_COMPLEX;
}

// The datatype of a general (uplo null) or trapezoidal block, with leading
// dimension max(m, lda).
template <class T>
MPI_Datatype BI_BlockType(BlacsContext *c, const char *uplo, const char *diag, int m, int n,
                          int lda, int *count) {
  const int ld = lda > m ? lda : m;
  if (!uplo) return BI_GetMpiGeType(c, m, n, ld, BI_ElementType<T>(), count);
  return BI_GetMpiTrType(c, BI_Lower(uplo), BI_Lower(diag), m, n, ld, BI_ElementType<T>(), count);
}
