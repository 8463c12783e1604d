// Broadcast topologies: how one block spreads from a source to every other
// process of the current scope. Every receiver works out its place in the
// pattern from its own index and the source's, never from the message.
#include "bi_internal.h"

namespace {

// Hands out ids from min_msg_id up to max_msg_id - 1, then starts over: limits 0 and 3 give 0, 1,
// 2, 0. Sender and receivers each advance their own counter, so they must run the scope's
// operations in the same order to agree on an id.
int draw_id(BlacsScope *s) {
  int id = s->msg_id;
  if (++s->msg_id == s->max_msg_id) s->msg_id = s->min_msg_id;
  return id;
}

// Accepts any sender, so the id alone ties a message to its broadcast.
void recv_any(BlacsContext *c, int id, BlacBuff *bp) { BI_Srecv(c, MPI_ANY_SOURCE, id, bp); }

}  // namespace

int BI_HypBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  if (Np < 2) return 1;
  const int id = draw_id(s);
  int p = 2;
  while (p < Np) p <<= 1;
  // Flipping a bit of an index stays within the scope only for a power of two. The id is already
  // drawn here, as in BI_HypBR, so the counters stay in step although nothing is sent.
  if (p != Np) return 2;
  for (int bit = 1; bit != Np; bit <<= 1) send(c, Iam ^ bit, id, bp);
  return 0;
}

int BI_HypBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  const int id = draw_id(s);
  int p = 2;
  while (p < Np) p <<= 1;
  if (p != Np) return 2;
  recv_any(c, id, bp);
  const int rel = Iam ^ src;
  // Forwards only across bits above the highest one set in rel, so each process is reached once.
  // With 8 processes and source 0, process 1 sends to 3 and 5, process 2 to 6, and process 3 to 7.
  for (int bit = 1; bit != Np; bit <<= 1)
    if (bit > rel) send(c, Iam ^ bit, id, bp);
  return 0;
}

void BI_IdringBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int step) {
  BlacsScope *s = c->cur_scope;
  if (s->Np < 2) return;
  const int id = draw_id(s);
  // Adding Np keeps the dividend from going negative for a step down to -Np. The ring visits every
  // process only if step and Np have no common factor.
  send(c, (s->Np + s->Iam + step) % s->Np, id, bp);
}

void BI_IdringBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src, int step) {
  BlacsScope *s = c->cur_scope;
  const int next = (s->Np + s->Iam + step) % s->Np;
  const int id = draw_id(s);
  recv_any(c, id, bp);
  // The process just before the source ends the ring.
  if (next != src) send(c, next, id, bp);
}

void BI_SringBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  if (Np < 2) return;
  const int id = draw_id(s);
  send(c, (Iam + 1) % Np, id, bp);
  // With two processes both neighbours are the same one, which must not get the block twice.
  if (Np > 2) send(c, (Np + Iam - 1) % Np, id, bp);
}

void BI_SringBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  const int id = draw_id(s);
  recv_any(c, id, bp);
  // The two half rings meet without overlap. For 8 processes, distances 1 to 4 are served upwards
  // and 7 down to 5 downwards, so 4 and 5 receive but do not forward.
  const int half = Np / 2, mydist = (Np + Iam - src) % Np;
  if (mydist < half)
    send(c, (Iam + 1) % Np, id, bp);
  else if (mydist > half + 1)
    send(c, (Np + Iam - 1) % Np, id, bp);
}

void BI_MpathBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int npaths) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  if (Np < 2) return;
  const int id = draw_id(s);
  int dir = 1, base = Iam;
  if (npaths == 0) {
    npaths = Np - 1;
  } else if (npaths < 0) {
    dir = -1;
    // The added Np keeps base - dist positive in the downward direction.
    base = Iam + Np;
    npaths = -npaths;
  }
  // Keeps pathlen at 1 or more; at 0 the second send loop would not advance.
  if (npaths > Np - 1) npaths = Np - 1;
  const int pathlen = (Np - 1) / npaths;
  // The remainder is spread as one extra process on each of the first paths. With 8 processes and
  // 3 paths, lastlong is 3 and the block goes to distances 1, 4 and 6.
  const int lastlong = ((Np - 1) % npaths) * (pathlen + 1);
  int dist = 1;
  for (; dist < lastlong; dist += pathlen + 1) send(c, (base + dir * dist) % Np, id, bp);
  for (; dist < Np; dist += pathlen) send(c, (base + dir * dist) % Np, id, bp);
}

void BI_MpathBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src, int npaths) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  const int id = draw_id(s);
  BI_Arecv(c, MPI_ANY_SOURCE, id, bp);
  int next, mydist;
  if (npaths == 0) npaths = Np - 1;
  if (npaths > 0) {
    next = (Iam + 1) % Np;
    mydist = (Np + Iam - src) % Np;
  } else {
    // A negative npaths runs the paths downwards, so neighbour and distance are both taken in that
    // direction, matching BI_MpathBS.
    next = (Np - 1 + Iam) % Np;
    mydist = (Np + src - Iam) % Np;
    npaths = -npaths;
  }
  if (npaths > Np - 1) npaths = Np - 1;
  const int pathlen = (Np - 1) / npaths;
  const int lastlong = ((Np - 1) % npaths) * (pathlen + 1);
  // Distance of the last process on this one's path. With 8 processes and 3 paths the edges are 3,
  // 5 and 7.
  int faredge;
  if (lastlong != 0 && mydist <= lastlong)
    faredge = ((mydist - 1) / (pathlen + 1) + 1) * (pathlen + 1);
  else if (lastlong != 0)
    faredge = lastlong + ((mydist - lastlong - 1) / pathlen + 1) * pathlen;
  else
    faredge = ((mydist - 1) / pathlen + 1) * pathlen;
  // The receive was only posted above; the block must have arrived before it is passed on.
  BI_BuffIsFree(bp, 1);
  if (mydist < faredge) send(c, next, id, bp);
}

void BI_TreeBS(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int nb) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  if (Np < 2) return;
  const int id = draw_id(s);
  // Finds the first power of nb not below Np; nb must be at least 2 or this never ends. With 8
  // processes and nb 3, i reaches 9 and the sends go to distances 3, 6, 1 and 2.
  int i = nb;
  while (i < Np) i *= nb;
  for (i /= nb; i > 0; i /= nb)
    for (int j = 1; j < nb; ++j)
      if (i * j < Np) send(c, (Iam + i * j) % Np, id, bp);
}

void BI_TreeBR(BlacsContext *c, BlacBuff *bp, SDRVPTR send, int src, int nb) {
  BlacsScope *s = c->cur_scope;
  const int Np = s->Np, Iam = s->Iam;
  if (Np < 2) return;
  const int id = draw_id(s);
  const int mydist = (Np + Iam - src) % Np;
  int i = nb;
  while (i < Np) i *= nb;
  // Settles on the largest power of nb below Np that divides the distance, which is the level
  // where this process receives. It stops at 1 at the latest.
  i /= nb;
  while (mydist % i != 0) i /= nb;
  recv_any(c, id, bp);
  // Serves the levels below its own. With 8 processes and nb 2, distance 4 sends to 6 and 5,
  // distance 6 to 7, and odd distances to none.
  while (i > 1 && mydist % i == 0) {
    i /= nb;
    for (int j = 1; j < nb; ++j) {
      const int destdist = mydist + i * j;
      if (destdist < Np) send(c, (src + destdist) % Np, id, bp);
    }
  }
}
