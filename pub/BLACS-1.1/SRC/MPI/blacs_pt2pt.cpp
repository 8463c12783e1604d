// Typed point-to-point: a general or trapezoidal block of a column-major
// matrix sent (packed, non-blocking) to one process of the grid, or
// received (blocking, straight into the matrix through a datatype). A
// context of no grid of this process, or coordinates outside its grid, end
// the job with a BLACS error before anything is sent or posted.
//
// A general block of at least kPiecesFrom bytes (1 MiB) travels in pieces,
// at most BI_MaxPieces of them: the sender copies one piece into the send
// buffer and posts its send at once, so that copying the next piece
// overlaps the transfer (the receiver's copy) of this one. The first pieces
// are small (64, 128, 256 and 512 KiB), so the transfer starts early; the
// rest of the block goes in pieces of about 1 MiB or more, few enough that
// their handshakes stay cheap. A piece is a range of the block's elements
// in column order, so it may begin or end inside a column. The split
// depends on m, n and the element size only, so sender and receiver agree
// on it whatever their leading dimensions. All pieces carry the same tag
// and go in order; MPI's non-overtaking rule matches them in that order.
#include <algorithm>
#include <cstring>

#include "INTERNAL/bi_internal.h"
#include "vrenk_blacs.h"

namespace {

constexpr int kPt2ptTag = 9976;
constexpr size_t kPiecesFrom = size_t{1} << 20;
constexpr size_t kFirstPieceBytes = size_t{64} << 10;
constexpr int kRampPieces = 4;  // 64, 128, 256, 512 KiB
constexpr size_t kRestPieceBytes = size_t{1} << 20;

bool in_pieces(const char *uplo, int m, int n, size_t size) {
  return !uplo && m > 0 && n > 0 &&
         size * static_cast<size_t>(m) * static_cast<size_t>(n) >= kPiecesFrom;
}

// The pieces of an m x n block of elements of size bytes: piece k is
// elements [cut[k], cut[k + 1]) in column order (leading dimension m).
// Answers the number of pieces, at most BI_MaxPieces.
int split(int m, int n, size_t size, size_t cut[BI_MaxPieces + 1]) {
  const size_t total = static_cast<size_t>(m) * static_cast<size_t>(n);
  int k = 0;
  cut[0] = 0;
  size_t bytes = kFirstPieceBytes;
  for (; k < kRampPieces; ++k, bytes *= 2) cut[k + 1] = cut[k] + bytes / size;
  // The ramp covers 960 KiB, less than kPiecesFrom: some rest is left.
  const size_t rest = total - cut[k];
  const size_t restbytes = rest * size;
  const size_t most = BI_MaxPieces - kRampPieces;
  const size_t q = std::clamp<size_t>((restbytes + kRestPieceBytes / 2) / kRestPieceBytes, 1, most);
  for (size_t r = 1; r <= q; ++r, ++k) cut[k + 1] = cut[kRampPieces] + rest * r / q;
  return k;
}

// Calls f(e, i, j, len) for each run of the elements [a, b) of an m-row
// block that lies in one column: element e (column order) is row i of
// column j, and len elements follow it in that column.
template <class F>
void for_runs(size_t a, size_t b, int m, F &&f) {
  const size_t rows = static_cast<size_t>(m);
  for (size_t e = a; e < b;) {
    const size_t i = e % rows, len = std::min(b - e, rows - i);
    f(e, i, e / rows, len);
    e += len;
  }
}

template <class T>
MPI_Datatype block_type(BlacsContext *c, const char *uplo, const char *diag, int m, int n,
                        int lda, int *count) {
  c->cur_scope = &c->pt2pt_scope;
  return BI_BlockType<T>(c, uplo, diag, m, n, lda, count);
}

// The datatype of the elements [a, b) (column order) of an m-row block
// stored with leading dimension ld, relative to element a: the element
// type with count b - a when they are contiguous in storage, otherwise one
// item of the part of a column, the whole columns and the part of a column
// they cover.
template <class T>
MPI_Datatype range_type(size_t a, size_t b, int m, size_t ld, int *count) {
  const MPI_Datatype elem = BI_ElementType<T>();
  const size_t rows = static_cast<size_t>(m), i0 = a % rows;
  if (ld == rows || i0 + (b - a) <= rows) {
    *count = static_cast<int>(b - a);
    return elem;
  }
  const size_t head = i0 ? rows - i0 : 0, cols = (b - a - head) / rows;
  const size_t tail = b - a - head - cols * rows;
  const MPI_Aint esize = static_cast<MPI_Aint>(sizeof(T));
  // Element offsets from element a: the whole columns start at row 0 of
  // the column after a partial first one.
  const MPI_Aint whole = head ? static_cast<MPI_Aint>(ld - i0) : 0;
  int lens[3];
  MPI_Aint disps[3];
  MPI_Datatype types[3];
  MPI_Datatype columns = MPI_DATATYPE_NULL;
  int parts = 0;
  if (head) {
    lens[parts] = static_cast<int>(head);
    disps[parts] = 0;
    types[parts++] = elem;
  }
  if (cols) {
    MPI_Type_vector(static_cast<int>(cols), m, static_cast<int>(ld), elem, &columns);
    lens[parts] = 1;
    disps[parts] = whole * esize;
    types[parts++] = columns;
  }
  if (tail) {
    lens[parts] = static_cast<int>(tail);
    disps[parts] = (whole + static_cast<MPI_Aint>(cols * ld)) * esize;
    types[parts++] = elem;
  }
  MPI_Datatype type;
  MPI_Type_create_struct(parts, lens, disps, types, &type);
  MPI_Type_commit(&type);
  if (columns != MPI_DATATYPE_NULL) MPI_Type_free(&columns);
  *count = 1;
  return type;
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
    size_t cut[BI_MaxPieces + 1];
    const int pieces = split(m, n, sizeof(T), cut);
    for (int k = 0; k < pieces; ++k) {
      if (ld == static_cast<size_t>(m))
        std::memcpy(buf + cut[k], A + cut[k], sizeof(T) * (cut[k + 1] - cut[k]));
      else
        for_runs(cut[k], cut[k + 1], m, [&](size_t e, size_t i, size_t j, size_t len) {
          std::memcpy(buf + e, A + j * ld + i, sizeof(T) * len);
        });
      BI_AsendPart(c, dest, kPt2ptTag, bp, sizeof(T) * cut[k],
                   static_cast<int>(cut[k + 1] - cut[k]));
    }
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
    c->cur_scope = &c->pt2pt_scope;
    const size_t ld = static_cast<size_t>(std::max(lda, m));
    MPI_Request requests[BI_MaxPieces];
    BlacBuff record{nullptr, 0, 0, requests, MPI_DATATYPE_NULL, 0, nullptr, nullptr};
    size_t cut[BI_MaxPieces + 1];
    const int pieces = split(m, n, sizeof(T), cut);
    for (int k = 0; k < pieces; ++k) {
      record.data = reinterpret_cast<char *>(A + cut[k] / m * ld + cut[k] % m);
      record.mpi_type = range_type<T>(cut[k], cut[k + 1], m, ld, &record.count);
      BI_Arecv(c, src, kPt2ptTag, &record);
      if (record.mpi_type != BI_ElementType<T>()) MPI_Type_free(&record.mpi_type);
    }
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
