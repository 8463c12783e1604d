// Send buffers outside multithreaded mode: one ready buffer kept for reuse
// and a queue of buffers whose sends are in flight. In multithreaded mode
// each thread's own list (buff_mgr) takes over. Both make and release their
// records through bi_blacbuff, so neither unit calls back into this one.
#include <cstdlib>

#include "bi_internal.h"
#include "dwalltime.h"
#include "vrenk_global.h"

int BI_BuffRequests() { return BI_Np > BI_MaxPieces ? BI_Np : BI_MaxPieces; }

BlacBuff *BI_GetBuff(int length) {
  if (VRENK_i_mt_is_enabled()) return KOV_GetBuff(length);
  if (BI_ReadyB && BI_ReadyB->length >= length) return BI_ReadyB;
  KOV_blacbuff_free(&BI_ReadyB);
  BI_ReadyB = KOV_blacbuff_malloc(length, BI_BuffRequests());
  return BI_ReadyB;
}

int BI_BuffIsFree(BlacBuff *bp, int wait) {
  if (VRENK_i_mt_is_enabled()) return KOV_BuffIsFree(bp, wait);
  if (bp->n_requests <= 0) return 1;
  if (wait) {
    MPI_Waitall(bp->n_requests, bp->requests, BI_Stats ? BI_Stats : MPI_STATUSES_IGNORE);
    bp->n_requests = 0;
    return 1;
  }
  int done = 0;
  MPI_Testall(bp->n_requests, bp->requests, &done, BI_Stats ? BI_Stats : MPI_STATUSES_IGNORE);
  if (done) bp->n_requests = 0;
  return done;
}

void BI_UpdateBuffs(BlacBuff *bp) {
  if (VRENK_i_mt_is_enabled()) {
    KOV_UpdateBuffs(bp, 0);
    return;
  }
  if (bp) {
    // Append at the tail; the head's prev points at the tail.
    bp->next = nullptr;
    if (BI_ActiveQ) {
      bp->prev = BI_ActiveQ->prev;
      BI_ActiveQ->prev->next = bp;
      BI_ActiveQ->prev = bp;
    } else {
      bp->prev = bp;
      BI_ActiveQ = bp;
    }
    if (bp == BI_ReadyB) BI_ReadyB = nullptr;
  }
  for (BlacBuff *b = BI_ActiveQ; b;) {
    BlacBuff *next = b->next;
    if (BI_BuffIsFree(b, 0)) {
      // Unlink b.
      if (b == BI_ActiveQ) {
        BI_ActiveQ = next;
        if (next) next->prev = b->prev;
      } else {
        b->prev->next = next;
        if (next)
          next->prev = b->prev;
        else
          BI_ActiveQ->prev = b->prev;
      }
      b->prev = b->next = nullptr;
      if (!BI_ReadyB) {
        BI_ReadyB = b;
      } else if (BI_ReadyB->length < b->length) {
        KOV_blacbuff_free(&BI_ReadyB);
        BI_ReadyB = b;
      } else {
        KOV_blacbuff_free(&b);
      }
    }
    b = next;
  }
}

// Releases finished sends for up to two minutes until a ready buffer of at
// least length bytes can be had.
BlacBuff *BI_EmergencyBuff(int length) {
  double t0 = Cdwalltime00();
  while (!BI_ReadyB && BI_ActiveQ && Cdwalltime00() - t0 < 120.0) BI_UpdateBuffs(nullptr);
  if (BI_ReadyB && BI_ReadyB->length < length) {
    KOV_blacbuff_free(&BI_ReadyB);
    BI_ReadyB = KOV_blacbuff_malloc(length, BI_BuffRequests());
  }
  if (!BI_ReadyB) BI_BlacsErr(-1, 48, "BI_EmergencyBuff", "BLACS out of buffer space");
  return BI_ReadyB;
}
