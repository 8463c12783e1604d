// Typed point-to-point: a general or trapezoidal block of a column-major
// matrix sent (packed, non-blocking) to one process of the grid, or
// received (blocking, straight into the matrix through a datatype). A
// context of no grid of this process, or coordinates outside its grid, end
// the job with a BLACS error before anything is sent or posted.
//
// A general block of at least kPiecesFrom bytes (1 MiB) travels as pieces
// of about kPieceBytes (512 KiB), at most BI_MaxPieces of them: the sender copies one piece into the send buffer and posts
// its send at once, so that copying the next piece overlaps the transfer
// (the receiver's copy) of this one. The split depends on m, n and the
// element size only, so sender and receiver agree on it whatever their
// leading dimensions. All pieces carry the same tag and go in order; MPI's
// non-overtaking rule matches them in that order.
#include <algorithm>
#include <cstring>

#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"

namespace {

constexpr int kPt2ptTag = 9976;
constexpr size_t kPiecesFrom = size_t{1} << 20;
constexpr size_t kPieceBytes = size_t{512} << 10;

// The extent of one piece of an m x n block: whole columns when the block
// has at least as many columns as pieces wanted, otherwise row ranges of
// one column. The last piece in each direction may be smaller. At most
// BI_MaxPieces pieces result, one request each on the send buffer.
struct Pieces {
  int rows, cols;
};

Pieces split(int m, int n, size_t size) {
  const size_t bytes = size * static_cast<size_t>(m) * static_cast<size_t>(n);
  const size_t want = std::min<size_t>(BI_MaxPieces, (bytes + kPieceBytes - 1) / kPieceBytes);
  const auto up = [](size_t a, size_t b) { return static_cast<int>((a + b - 1) / b); };
  if (static_cast<size_t>(n) >= want) return {m, up(n, want)};
  return {up(m, want / n), 1};
}

bool in_pieces(const char *uplo, int m, int n, size_t size) {
  return !uplo && m > 0 && n > 0 &&
         size * static_cast<size_t>(m) * static_cast<size_t>(n) >= kPiecesFrom;
}

// Calls f(i0, j0, rows, cols) for each piece of an m x n block, in order.
template <class F>
void for_pieces(int m, int n, size_t size, F &&f) {
  const Pieces p = split(m, n, size);
  for (int j0 = 0; j0 < n; j0 += p.cols)
    for (int i0 = 0; i0 < m; i0 += p.rows)
      f(i0, j0, std::min(p.rows, m - i0), std::min(p.cols, n - j0));
}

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
  if (in_pieces(uplo, m, n, sizeof(T))) {
    // The buffer holds the block packed (leading dimension m); each piece
    // is a contiguous range of it.
    c->cur_scope = &c->pt2pt_scope;
    const size_t ld = static_cast<size_t>(std::max(lda, m));
    BlacBuff *bp = BI_GetBuff(static_cast<int>(sizeof(T) * static_cast<size_t>(m) * n));
    bp->mpi_type = BI_ElementType<T>();
    T *buf = reinterpret_cast<T *>(bp->data);
    for_pieces(m, n, sizeof(T), [&](int i0, int j0, int rows, int cols) {
      const size_t at = static_cast<size_t>(j0) * m + i0;
      if (ld == static_cast<size_t>(m))
        std::memcpy(buf + at, A + at, sizeof(T) * rows * cols);
      else
        for (int j = j0; j < j0 + cols; ++j)
          std::memcpy(buf + static_cast<size_t>(j) * m + i0, A + j * ld + i0, sizeof(T) * rows);
      BI_AsendPart(c, dest, kPt2ptTag, bp, sizeof(T) * at, rows * cols);
    });
    BI_UpdateBuffs(bp);
    return;
  }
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
  const int src = rsrc * c->row_scope.Np + csrc;
  if (in_pieces(uplo, m, n, sizeof(T))) {
    // Each piece lands straight in its rows and columns of the matrix. All
    // receives are posted before waiting, so that MPI moves each piece as
    // soon as its send arrives.
    const int ld = std::max(lda, m);
    MPI_Request requests[BI_MaxPieces];
    BlacBuff record{nullptr, 0, 0, requests, MPI_DATATYPE_NULL, 0, nullptr, nullptr};
    for_pieces(m, n, sizeof(T), [&](int i0, int j0, int rows, int cols) {
      record.mpi_type = block_type<T>(c, nullptr, nullptr, rows, cols, ld, &record.count);
      record.data = reinterpret_cast<char *>(A + static_cast<size_t>(j0) * ld + i0);
      BI_Arecv(c, src, kPt2ptTag, &record);
      MPI_Type_free(&record.mpi_type);
    });
    MPI_Waitall(record.n_requests, requests, MPI_STATUSES_IGNORE);
    if (BI_ActiveQ) BI_UpdateBuffs(nullptr);
    return;
  }
  int count;
  MPI_Datatype type = block_type<T>(c, uplo, diag, m, n, lda, &count);
  BlacBuff record{reinterpret_cast<char *>(A), 0, 0, nullptr, type, count, nullptr, nullptr};
  BI_Srecv(c, src, kPt2ptTag, &record);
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
