// Combine patterns: how the vectors of a scope meet on their way to one
// destination or to every process. Each process merges what it receives
// into its own vector with the operator; the patterns allocate nothing and
// work only in the two buffer records they are given.
#include "bi_internal.h"

namespace {

int draw_id(BlacsScope *s) {
  int id = s->msg_id;
  if (++s->msg_id == s->max_msg_id) s->msg_id = s->min_msg_id;
  return id;
}

void merge(VVFUNPTR op, int N, BlacBuff *bp, BlacBuff *bp2) { op(N, bp->data, bp2->data); }

}  // namespace

// A tree of the given branch count rooted at dest (0: every process sends
// straight to the root). Without a destination the root's result goes back
// down a binary tree by ready sends into receives posted before any partial
// result moved.
void BI_TreeComb(BlacsContext *c, BlacBuff *bp, BlacBuff *bp2, int N, VVFUNPTR op, int dest,
                 int nbranches) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  if (Np < 2) return;
  const int msgid = draw_id(s), Rmsgid = draw_id(s);
  const bool bcast = dest == -1;
  if (bcast) dest = 0;
  int mydist = (Np + Iam - dest) % Np;
  const int dist = mydist;
  if (bcast && dist != 0) BI_Arecv(c, MPI_ANY_SOURCE, Rmsgid, bp);
  const int nb = nbranches == 0 ? Np : nbranches;
  int rightedge = Np - 1 - (Np - 1) % nb;
  for (long i = 1; i < Np; i *= nb) {
    if (mydist % nb != 0) {
      BI_Ssend(c, static_cast<int>((dest + (mydist - mydist % nb) * i) % Np), msgid, bp);
      break;
    }
    const int nrecv =
        mydist != rightedge ? nb - 1 : static_cast<int>((Np + i - 1) / i) - rightedge - 1;
    mydist /= nb;
    rightedge /= nb;
    rightedge -= rightedge % nb;
    for (int k = 1; k <= nrecv; ++k) {
      // In arrival order, or child after child for repeatable results.
      const int src = c->tops_repeat ? static_cast<int>((Iam + k * i) % Np) : MPI_ANY_SOURCE;
      BI_Srecv(c, src, msgid, bp2);
      merge(op, N, bp, bp2);
    }
  }
  if (!bcast) return;
  int k = 2;
  while (k < Np) k <<= 1;
  if (dist > 0) BI_BuffIsFree(bp, 1);
  for (; k > 1; k >>= 1)
    if (dist % k == 0 && dist + k / 2 < Np) BI_Rsend(c, dist + k / 2, Rmsgid, bp);
}

// Rings ending at dest: each ring passes its partial result from its far
// edge toward its near edge, which hands it to dest. Without a destination
// the result goes back along as many paths as there were rings.
void BI_MringComb(BlacsContext *c, BlacBuff *bp, BlacBuff *bp2, int N, VVFUNPTR op, int dest,
                  int nrings) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  if (Np < 2) return;
  const int msgid = draw_id(s);
  const bool bcast = dest == -1;
  if (bcast) dest = 0;
  int inc, nr, mydist;
  if (nrings > 0) {
    inc = 1;
    nr = nrings < Np - 1 ? nrings : Np - 1;
    mydist = (Np + dest - Iam) % Np;
  } else {
    inc = -1;
    nr = -nrings < Np - 1 ? -nrings : Np - 1;
    mydist = (Np + Iam - dest) % Np;
  }
  const int ringlen = (Np - 1) / nr;
  if (Iam != dest) {
    int myring = (mydist - 1) / ringlen;
    if (myring > nr - 1) myring = nr - 1;
    const int nearedge = myring * ringlen + 1;
    int faredge = nearedge + ringlen - 1;
    if (myring == nr - 1) faredge += Np - 1 - ringlen * nr;
    if (mydist != faredge) {
      BI_Srecv(c, (Np + Iam - inc) % Np, msgid, bp2);
      merge(op, N, bp, bp2);
    }
    BI_Ssend(c, mydist == nearedge ? dest : (Np + Iam + inc) % Np, msgid, bp);
    if (bcast) BI_MpathBR(c, bp, BI_Ssend, 0, nr);
  } else {
    int src = (Np + Iam - inc) % Np;
    for (int r = 0; r < nr; ++r) {
      // Ring 0's near edge first, then ring 1's, when results must repeat.
      BI_Srecv(c, c->tops_repeat ? src : MPI_ANY_SOURCE, msgid, bp2);
      merge(op, N, bp, bp2);
      src = (Np + src - inc * ringlen) % Np;
    }
    if (bcast) BI_MpathBS(c, bp, BI_Ssend, nr);
  }
}

// Bidirectional exchange: processes beyond the largest power of two hand
// their vectors to a partner below it and get the result back; the rest
// swap and merge with partners Iam xor 1, 2, 4, ...
void BI_BeComb(BlacsContext *c, BlacBuff *bp, BlacBuff *bp2, int N, VVFUNPTR op) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  if (Np < 2) return;
  const int msgid = draw_id(s), Rmsgid = draw_id(s);
  int np2 = 4;
  while (np2 < Np) np2 <<= 1;
  if (np2 > Np) np2 >>= 1;
  if (Np != np2) {
    if (Iam >= np2) {
      BI_Arecv(c, Iam - np2, Rmsgid, bp);
      BI_Ssend(c, Iam - np2, msgid, bp);
      BI_BuffIsFree(bp, 1);
      return;
    }
    if (Iam < Np - np2) {
      BI_Srecv(c, Iam + np2, msgid, bp2);
      merge(op, N, bp, bp2);
    }
  }
  for (int mask = 1; mask < np2; mask <<= 1) {
    const int partner = Iam ^ mask;
    MPI_Sendrecv(bp->data, bp->count, bp->mpi_type, partner, msgid, bp2->data, bp2->count,
                 bp2->mpi_type, partner, msgid, s->comm, BI_Stats ? BI_Stats : MPI_STATUS_IGNORE);
    merge(op, N, bp, bp2);
  }
  if (Iam < Np - np2) BI_Rsend(c, Iam + np2, Rmsgid, bp);
}
