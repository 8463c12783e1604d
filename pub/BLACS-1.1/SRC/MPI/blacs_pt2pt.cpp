// Typed point-to-point: a general or trapezoidal block of a column-major
// matrix sent (packed, non-blocking) to one process of the grid, or
// received (blocking, straight into the matrix through a datatype). A
// context of no grid of this process, or coordinates outside its grid, end
// the job with a BLACS error before anything is sent or posted.
#include <cstring>

#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"

namespace {

constexpr int kPt2ptTag = 9976;

template <class T>
MPI_Datatype block_type(BlacsContext *c, const char *uplo, const char *diag, int m, int n,
                        int lda, int *count) {
  c->cur_scope = &c->pt2pt_scope;
  return BI_BlockType<T>(c, uplo, diag, m, n, lda, count);
}

template <class T>
void send(int ConTxt, const char *uplo, const char *diag, int m, int n, T *A, int lda,
          int rdest, int cdest, const char *unit) {
  BlacsContext *c = BI_Context(ConTxt, unit);
  BI_CheckCoords(c, ConTxt, unit, rdest, cdest);
  const int dest = rdest * c->row_scope.Np + cdest;
  if (!uplo && (n == 1 || lda <= m) && m >= 0 && n >= 0) {
    // A contiguous general block travels as its elements: one copy into
    // the send buffer, and the message matches the receiver's datatype
    // element for element, which lets MPI move it in a single copy.
    c->cur_scope = &c->pt2pt_scope;
    const size_t bytes = sizeof(T) * static_cast<size_t>(m) * n;
    BlacBuff *bp = BI_GetBuff(static_cast<int>(bytes));
    std::memcpy(bp->data, A, bytes);
    bp->mpi_type = BI_ElementType<T>();
    bp->count = m * n;
    BI_Asend(c, dest, kPt2ptTag, bp);
    BI_UpdateBuffs(bp);
    return;
  }
  int count;
  MPI_Datatype type = block_type<T>(c, uplo, diag, m, n, lda, &count);
  BlacBuff *bp = BI_Pack(c, A, nullptr, type);
  BI_Asend(c, dest, kPt2ptTag, bp);
  MPI_Type_free(&type);
  BI_UpdateBuffs(bp);
}

template <class T>
void recv(int ConTxt, const char *uplo, const char *diag, int m, int n, T *A, int lda, int rsrc,
          int csrc, const char *unit) {
  BlacsContext *c = BI_Context(ConTxt, unit);
  BI_CheckCoords(c, ConTxt, unit, rsrc, csrc);
  int count;
  MPI_Datatype type = block_type<T>(c, uplo, diag, m, n, lda, &count);
  BlacBuff record{reinterpret_cast<char *>(A), 0, 0, nullptr, type, count, nullptr, nullptr};
  BI_Srecv(c, rsrc * c->row_scope.Np + csrc, kPt2ptTag, &record);
  MPI_Type_free(&type);
  if (BI_ActiveQ) BI_UpdateBuffs(nullptr);
}

}  // namespace

#define KOV_BLACS_PT2PT(L, S, T)                                                                \
  extern "C" void C##L##gesd2d(int ConTxt, int m, int n, T *A, int lda, int rdest, int cdest) { \
    send<T>(ConTxt, nullptr, nullptr, m, n, A, lda, rdest, cdest, #L "gesd2d_");                \
  }                                                                                             \
  extern "C" void C##L##gerv2d(int ConTxt, int m, int n, T *A, int lda, int rsrc, int csrc) {   \
    recv<T>(ConTxt, nullptr, nullptr, m, n, A, lda, rsrc, csrc, #L "gerv2d_");                  \
  }                                                                                             \
  extern "C" void C##L##trsd2d(int ConTxt, const char *uplo, const char *diag, int m, int n,    \
                               T *A, int lda, int rdest, int cdest) {                           \
    send<T>(ConTxt, uplo, diag, m, n, A, lda, rdest, cdest, #L "trsd2d_");                      \
  }                                                                                             \
  extern "C" void C##L##trrv2d(int ConTxt, const char *uplo, const char *diag, int m, int n,    \
                               T *A, int lda, int rsrc, int csrc) {                             \
    recv<T>(ConTxt, uplo, diag, m, n, A, lda, rsrc, csrc, #L "trrv2d_");                        \
  }                                                                                             \
  extern "C" void L##gesd2d_(int *ConTxt, int *m, int *n, T *A, int *lda, int *rdest,           \
                             int *cdest) {                                                      \
    send<T>(*ConTxt, nullptr, nullptr, *m, *n, A, *lda, *rdest, *cdest, #L "gesd2d_");          \
  }                                                                                             \
  extern "C" void L##gerv2d_(int *ConTxt, int *m, int *n, T *A, int *lda, int *rsrc,            \
                             int *csrc) {                                                       \
    recv<T>(*ConTxt, nullptr, nullptr, *m, *n, A, *lda, *rsrc, *csrc, #L "gerv2d_");            \
  }                                                                                             \
  extern "C" void L##trsd2d_(int *ConTxt, const char *uplo, const char *diag, int *m, int *n,   \
                             T *A, int *lda, int *rdest, int *cdest, size_t, size_t) {          \
    send<T>(*ConTxt, uplo, diag, *m, *n, A, *lda, *rdest, *cdest, #L "trsd2d_");                \
  }                                                                                             \
  extern "C" void L##trrv2d_(int *ConTxt, const char *uplo, const char *diag, int *m, int *n,   \
                             T *A, int *lda, int *rsrc, int *csrc, size_t, size_t) {            \
    recv<T>(*ConTxt, uplo, diag, *m, *n, A, *lda, *rsrc, *csrc, #L "trrv2d_");                  \
  }

KOV_FAMILY_TYPES(KOV_BLACS_PT2PT)
