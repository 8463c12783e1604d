// Transfers on a context's current scope, packing, and the datatypes of
// general and trapezoidal column-major blocks.
#include <unistd.h>

#include <mutex>
#include <vector>

#include "bi_internal.h"

namespace {

// MPI error classes after which posting the same call again may succeed.
bool transient(int code) {
  int cls = code;
  MPI_Error_class(code, &cls);
  return cls == MPI_ERR_UNKNOWN || cls == MPI_ERR_OTHER || cls == MPI_ERR_INTERN;
}

// Set while this thread posts a non-blocking transfer that it retries.
thread_local bool posting = false;

// The error handler of the grid communicators. A failed post must come
// back to its caller for the retry to run (MPI's default handler would end
// the job first); every other failure on them stays fatal, as it is under
// MPI's default.
void grid_errhandler(MPI_Comm *, int *code, ...) {
  if (posting) return;
  char text[MPI_MAX_ERROR_STRING] = "";
  int len = 0;
  MPI_Error_string(*code, text, &len);
  BI_BlacsErr(-1, __LINE__, "BI_GridErrhandler", "MPI error %d: %s", *code, text);
}

MPI_Errhandler grid_handler = MPI_ERRHANDLER_NULL;
std::once_flag grid_handler_made;

// Posts a non-blocking call, retrying a transient failure a bounded number
// of times with a growing pause, then reporting it.
template <class Post>
void post_with_retries(BlacsContext *ctxt, BlacBuff *bp, const char *unit, const char *call,
                       Post &&post) {
  constexpr int kAttempts = 12;
  useconds_t pause = 10;
  int rc = MPI_SUCCESS;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    posting = true;
    rc = post(&bp->requests[bp->n_requests]);
    posting = false;
    if (rc == MPI_SUCCESS) {
      ++bp->n_requests;
      return;
    }
    if (!transient(rc)) break;
    usleep(pause);
    pause *= 2;
  }
  BI_BlacsErr(BI_ContxtNum(ctxt), 16, unit, "MPI error %d on call to %s", rc, call);
}

MPI_Status *stats() { return BI_Stats ? BI_Stats : MPI_STATUS_IGNORE; }

}  // namespace

void BI_SetGridErrhandler(MPI_Comm comm) {
  if (comm == MPI_COMM_NULL) return;
  std::call_once(grid_handler_made,
                 [] { MPI_Comm_create_errhandler(grid_errhandler, &grid_handler); });
  MPI_Comm_set_errhandler(comm, grid_handler);
}

void BI_Asend(BlacsContext *ctxt, int dest, int msgid, BlacBuff *bp) {
  post_with_retries(ctxt, bp, "BI_Asend", "MPI_Isend", [&](MPI_Request *r) {
    return MPI_Isend(bp->data, bp->count, bp->mpi_type, dest, msgid, ctxt->cur_scope->comm, r);
  });
}

void BI_AsendPart(BlacsContext *ctxt, int dest, int msgid, BlacBuff *bp, size_t offset,
                  int count) {
  post_with_retries(ctxt, bp, "BI_Asend", "MPI_Isend", [&](MPI_Request *r) {
    return MPI_Isend(bp->data + offset, count, bp->mpi_type, dest, msgid, ctxt->cur_scope->comm,
                     r);
  });
}

void BI_Arecv(BlacsContext *ctxt, int src, int msgid, BlacBuff *bp) {
  post_with_retries(ctxt, bp, "BI_Arecv", "MPI_Irecv", [&](MPI_Request *r) {
    return MPI_Irecv(bp->data, bp->count, bp->mpi_type, src, msgid, ctxt->cur_scope->comm, r);
  });
}

void BI_Ssend(BlacsContext *ctxt, int dest, int msgid, BlacBuff *bp) {
  MPI_Send(bp->data, bp->count, bp->mpi_type, dest, msgid, ctxt->cur_scope->comm);
}

void BI_Rsend(BlacsContext *ctxt, int dest, int msgid, BlacBuff *bp) {
  MPI_Rsend(bp->data, bp->count, bp->mpi_type, dest, msgid, ctxt->cur_scope->comm);
}

void BI_Srecv(BlacsContext *ctxt, int src, int msgid, BlacBuff *bp) {
  MPI_Recv(bp->data, bp->count, bp->mpi_type, src, msgid, ctxt->cur_scope->comm, stats());
}

BlacBuff *BI_Pack(BlacsContext *ctxt, void *A, BlacBuff *bp, MPI_Datatype type) {
  MPI_Comm comm = ctxt->cur_scope->comm;
  if (!bp) {
    int size = 0;
    MPI_Pack_size(1, type, comm, &size);
    bp = BI_GetBuff(size);
  }
  int position = 0;
  MPI_Pack(A, 1, type, bp->data, bp->length, &position, comm);
  bp->count = position;
  bp->mpi_type = MPI_PACKED;
  return bp;
}

void BI_Unpack(BlacsContext *ctxt, void *A, BlacBuff *bp, MPI_Datatype type) {
  int position = 0;
  MPI_Unpack(bp->data, bp->length, &position, A, 1, type, ctxt->cur_scope->comm);
  MPI_Type_free(&type);
}

MPI_Datatype BI_GetMpiGeType(BlacsContext *, int m, int n, int lda, MPI_Datatype type, int *N) {
  MPI_Datatype t;
  MPI_Type_vector(n, m, lda, type, &t);
  MPI_Type_commit(&t);
  *N = 1;
  return t;
}

MPI_Datatype BI_GetMpiTrType(BlacsContext *, char uplo, char diag, int m, int n, int lda,
                             MPI_Datatype type, int *N) {
  *N = 1;
  // The block lengths and displacements live in a scratch buffer of the
  // message layer, which a later release pass recycles.
  BlacBuff *scratch = BI_GetBuff(static_cast<int>(sizeof(int)) * 2 * (n > 0 ? n : 1));
  int *len = reinterpret_cast<int *>(scratch->data);
  int *disp = len + (n > 0 ? n : 1);
  const int u = diag == 'u' ? 1 : 0;
  for (int j = 0; j < n; ++j) {
    if (m > n) {
      if (uplo == 'u') {
        len[j] = m - n + 1 + j - u;
        disp[j] = j * lda;
      } else {
        len[j] = m - j - u;
        disp[j] = j * (lda + 1) + u;
      }
    } else if (uplo == 'u') {
      len[j] = j < m ? j + 1 - u : m;
      disp[j] = j * lda;
    } else if (j < n - m) {
      len[j] = m;
      disp[j] = j * lda;
    } else {
      int k = j - (n - m);
      len[j] = m - k - u;
      disp[j] = j * lda + k + u;
    }
  }
  MPI_Datatype t;
  MPI_Type_indexed(n, len, disp, type, &t);
  MPI_Type_commit(&t);
  return t;
}

void BI_TransDist(BlacsContext *ctxt, char scope, int m, int n, int *rA, int *cA, int ldrc,
                  const unsigned short *dist, int rdest, int cdest) {
  if (rdest == -1) rdest = cdest = 0;
  const int nprow = ctxt->column_scope.Np, npcol = ctxt->row_scope.Np;
  const int myrow = ctxt->column_scope.Iam, mycol = ctxt->row_scope.Iam;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < m; ++i) {
      int d = dist[i + j * m];
      int k = i + j * ldrc;
      switch (scope) {
        case 'r':
          rA[k] = myrow;
          cA[k] = (cdest + d) % npcol;
          break;
        case 'c':
          rA[k] = (rdest + d) % nprow;
          cA[k] = mycol;
          break;
        case 'a': {
          int p = (rdest * npcol + cdest + d) % (nprow * npcol);
          rA[k] = p / npcol;
          cA[k] = p % npcol;
          break;
        }
        default: return;
      }
    }
}
