// The buffer record of one transfer: made and released here for the
// single-threaded queue (bi_buffers) and the per-thread lists (buff_mgr)
// alike.
#include <cstdlib>

#include "bi_internal.h"
#include "vrenk_errors.h"

BlacBuff *KOV_blacbuff_malloc(int length, int nrequests) {
  auto *bp = static_cast<BlacBuff *>(std::malloc(sizeof(BlacBuff)));
  if (!bp) KOV_i_error_malloc();
  bp->data = static_cast<char *>(std::malloc(length > 0 ? length : 1));
  bp->requests =
      static_cast<MPI_Request *>(std::malloc(sizeof(MPI_Request) * (nrequests > 0 ? nrequests : 1)));
  if (!bp->data || !bp->requests) KOV_i_error_malloc();
  bp->length = length;
  bp->n_requests = 0;
  bp->mpi_type = MPI_PACKED;
  bp->count = 0;
  bp->prev = bp->next = nullptr;
  return bp;
}

void KOV_blacbuff_free(BlacBuff **bp) {
  if (!bp || !*bp) return;
  std::free((*bp)->data);
  std::free((*bp)->requests);
  std::free(*bp);
  *bp = nullptr;
}
