// Typed broadcasts: a general or trapezoidal block from one process of a
// scope (row, column or all) to every other, with MPI's own broadcast
// (blank topology) or one of the layer's topologies. Nothing is packed: the
// block travels straight between the matrices through its datatype.
#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"

namespace {

// The scope a letter names, made current; any other letter ends the job.
BlacsScope *select_scope(BlacsContext *c, char letter, const char *unit) {
  // The topology routines take the context but no scope, so the choice reaches them through
  // cur_scope.
  BlacsScope *s = BI_ScopeOf(c, letter);
  if (!s) BI_BlacsErr(BI_ContxtNum(c), 40, unit, "Unknown scope '%c'", letter);
  c->cur_scope = s;
  return s;
}

void unknown_topology(BlacsContext *c, char top, const char *unit) {
  BI_BlacsErr(BI_ContxtNum(c), 70, unit, "Unknown topology '%c'", top);
}

// Starts the broadcast from the source. The letter chosen here must be the one the receivers pass
// to bcast_recv, since each side works out its partners from its own topology argument.
void bcast_send(BlacsContext *c, char top, BlacBuff *bp, const char *unit) {
  switch (top) {
    case 'h':
      // A result of 2 means the hypercube pattern could not serve this scope, and a tree with two
      // branches takes over. bcast_recv makes the same switch, so both sides end up in the same
      // pattern.
      if (BI_HypBS(c, bp, BI_Ssend) == 2) BI_TreeBS(c, bp, BI_Ssend, 2);
      break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      // The digit plus one is the number of branches: '1' gives a binary tree with 2, and '9'
      // gives 10.
      BI_TreeBS(c, bp, BI_Ssend, top - '0' + 1);
      break;
    case 't': BI_TreeBS(c, bp, BI_Ssend, c->bsbr_nbranches); break;
    // The last argument is the direction round the ring: 1 here, and -1 for 'd'.
    case 'i': BI_IdringBS(c, bp, BI_Ssend, 1); break;
    case 'd': BI_IdringBS(c, bp, BI_Ssend, -1); break;
    case 's': BI_SringBS(c, bp, BI_Ssend); break;
    case 'f': BI_MpathBS(c, bp, BI_Ssend, 0); break;
    case 'm': BI_MpathBS(c, bp, BI_Ssend, c->bsbr_nrings); break;
    default: unknown_topology(c, top, unit);
  }
}

// The receiving side of bcast_send, with the same letters and the same branch, ring and direction
// values. It is also given BI_Ssend, because a process inside a tree or ring passes the block on
// after receiving it. src is an index within the current scope, not a grid coordinate.
void bcast_recv(BlacsContext *c, char top, BlacBuff *bp, int src, const char *unit) {
  switch (top) {
    case 'h':
      if (BI_HypBR(c, bp, BI_Ssend, src) == 2) BI_TreeBR(c, bp, BI_Ssend, src, 2);
      break;
    case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
      BI_TreeBR(c, bp, BI_Ssend, src, top - '0' + 1);
      break;
    case 't': BI_TreeBR(c, bp, BI_Ssend, src, c->bsbr_nbranches); break;
    case 'i': BI_IdringBR(c, bp, BI_Ssend, src, 1); break;
    case 'd': BI_IdringBR(c, bp, BI_Ssend, src, -1); break;
    case 's': BI_SringBR(c, bp, BI_Ssend, src); break;
    case 'f': BI_MpathBR(c, bp, BI_Ssend, src, 0); break;
    case 'm': BI_MpathBR(c, bp, BI_Ssend, src, c->bsbr_nrings); break;
    default: unknown_topology(c, top, unit);
  }
}

// Source index of the process at grid (rsrc, csrc) within a scope. Only
// the coordinates the scope reads are checked: a row broadcast takes its
// source's column, a column broadcast its row, this process's own standing
// for the other; a source outside the grid ends the job.
int source_index(BlacsContext *c, int ConTxt, char scope, int rsrc, int csrc, const char *unit) {
  switch (scope) {
    // Within a row the processes are numbered by column, so csrc is already the index.
    // column_scope.Iam is this process's own row and fills the place of rsrc, which is not read.
    case 'r': BI_CheckCoords(c, ConTxt, unit, c->column_scope.Iam, csrc); return csrc;
    case 'c': BI_CheckCoords(c, ConTxt, unit, rsrc, c->row_scope.Iam); return rsrc;
    // The whole grid is numbered row by row: with 3 columns, the process at (1, 2) has index 1 * 3
    // + 2 = 5.
    default: BI_CheckCoords(c, ConTxt, unit, rsrc, csrc); return rsrc * c->row_scope.Np + csrc;
  }
}

// Common body of the sending and receiving entry points. A null uplo and diag describe a general
// block, otherwise a trapezoidal one. A sender passes 0, 0 for rsrc and csrc, and they are not
// looked at.
template <class T>
void broadcast(int ConTxt, const char *scope, const char *top, const char *uplo, const char *diag,
               int m, int n, T *A, int lda, bool sending, int rsrc, int csrc, const char *unit) {
  BlacsContext *c = BI_Context(ConTxt, unit);
  const char sc = BI_Lower(scope), tp = BI_Lower(top);
  BlacsScope *s = select_scope(c, sc, unit);
  // A sender is its own root, so only a receiver has coordinates to convert and check.
  const int root = sending ? s->Iam : source_index(c, ConTxt, sc, rsrc, csrc, unit);
  int count;
  // The stride lda is part of the datatype, so sender and receivers may hold the block with
  // different leading dimensions, provided the elements match in number and kind.
  MPI_Datatype type = BI_BlockType<T>(c, uplo, diag, m, n, lda, &count);
  // Set again after the coordinate check and the datatype construction, which were both handed the
  // context, so that the pattern below starts from the scope chosen above.
  c->cur_scope = s;
  // MPI_Bcast is collective: every process of the scope has to arrive here with the blank
  // topology, the source included.
  if (tp == ' ') {
    MPI_Bcast(A, count, type, root, s->comm);
  } else {
    MPI_Request request;
    // The record wraps the caller's matrix without copying it and has room for one request. Both
    // live on this stack frame, so the record must not be used after the call.
    BlacBuff record{reinterpret_cast<char *>(A), 0, 0, &request, type, count, nullptr, nullptr};
    if (sending)
      bcast_send(c, tp, &record, unit);
    else
      bcast_recv(c, tp, &record, root, unit);
  }
  // Each call builds its own datatype, so it is released here on both paths; MPI lets
  // communication already started with it finish.
  MPI_Type_free(&type);
  // No buffer was taken for this broadcast, so none is named; the call is skipped while BI_ActiveQ
  // is null.
  if (BI_ActiveQ) BI_UpdateBuffs(nullptr);
}

}  // namespace

// Eight entry points for one element type: general and trapezoidal, send and receive, each for C
// and for Fortran. The Fortran forms take their scalars by address, and the trailing size_t
// arguments are the hidden lengths of the character arguments, two for scope and top and two more
// where uplo and diag are passed. Both forms report errors under the Fortran name.
#define KOV_BLACS_BCAST(L, S, T)                                                                   \
  extern "C" void C##L##gebs2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                               int lda) {                                                         \
    broadcast<T>(ConTxt, scope, top, nullptr, nullptr, m, n, A, lda, true, 0, 0, #L "gebs2d_");   \
  }                                                                                                \
  extern "C" void C##L##gebr2d(int ConTxt, const char *scope, const char *top, int m, int n, T *A, \
                               int lda, int rsrc, int csrc) {                                     \
    broadcast<T>(ConTxt, scope, top, nullptr, nullptr, m, n, A, lda, false, rsrc, csrc,           \
                 #L "gebr2d_");                                                                    \
  }                                                                                                \
  extern "C" void C##L##trbs2d(int ConTxt, const char *scope, const char *top, const char *uplo,  \
                               const char *diag, int m, int n, T *A, int lda) {                   \
    broadcast<T>(ConTxt, scope, top, uplo, diag, m, n, A, lda, true, 0, 0, #L "trbs2d_");         \
  }                                                                                                \
  extern "C" void C##L##trbr2d(int ConTxt, const char *scope, const char *top, const char *uplo,  \
                               const char *diag, int m, int n, T *A, int lda, int rsrc,           \
                               int csrc) {                                                        \
    broadcast<T>(ConTxt, scope, top, uplo, diag, m, n, A, lda, false, rsrc, csrc, #L "trbr2d_");  \
  }                                                                                                \
  extern "C" void L##gebs2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n,     \
                             T *A, int *lda, size_t, size_t) {                                    \
    broadcast<T>(*ConTxt, scope, top, nullptr, nullptr, *m, *n, A, *lda, true, 0, 0,              \
                 #L "gebs2d_");                                                                    \
  }                                                                                                \
  extern "C" void L##gebr2d_(int *ConTxt, const char *scope, const char *top, int *m, int *n,     \
                             T *A, int *lda, int *rsrc, int *csrc, size_t, size_t) {              \
    broadcast<T>(*ConTxt, scope, top, nullptr, nullptr, *m, *n, A, *lda, false, *rsrc, *csrc,     \
                 #L "gebr2d_");                                                                    \
  }                                                                                                \
  extern "C" void L##trbs2d_(int *ConTxt, const char *scope, const char *top, const char *uplo,   \
                             const char *diag, int *m, int *n, T *A, int *lda, size_t, size_t,    \
                             size_t, size_t) {                                                    \
    broadcast<T>(*ConTxt, scope, top, uplo, diag, *m, *n, A, *lda, true, 0, 0, #L "trbs2d_");     \
  }                                                                                                \
  extern "C" void L##trbr2d_(int *ConTxt, const char *scope, const char *top, const char *uplo,   \
                             const char *diag, int *m, int *n, T *A, int *lda, int *rsrc,         \
                             int *csrc, size_t, size_t, size_t, size_t) {                         \
    broadcast<T>(*ConTxt, scope, top, uplo, diag, *m, *n, A, *lda, false, *rsrc, *csrc,           \
                 #L "trbr2d_");                                                                    \
  }

KOV_FAMILY_TYPES(KOV_BLACS_BCAST)
