/*
 * Puts counters in front of MPI by defining the MPI_ names and forwarding each call, arguments
 * unchanged, to its PMPI_ twin, whose result goes back to the caller. Counts change only while
 * movers::traffic.watching is set, so set-up and checks outside a start()/stop() pair go
 * unrecorded. Point-to-point wrappers go through sent() or received(), which file the message
 * under the peer's world rank and add one to calls; the others add to calls alone.
 */
#include "mpi_traffic.h"

#include <mpi.h>

namespace movers {
Traffic traffic;
}

namespace {

// Translates through the groups of both communicators, so messages to one process over different
// communicators share a map key: in a communicator made of world ranks 2 and 3, rank 1 gives 3.
// Negative ranks come back as they are and form keys of their own.
int world_of(MPI_Comm comm, int rank) {
  if (rank < 0) return rank;  // MPI_ANY_SOURCE, MPI_PROC_NULL
  MPI_Group g, w;
  PMPI_Comm_group(comm, &g);
  PMPI_Comm_group(MPI_COMM_WORLD, &w);
  int out = rank;
  PMPI_Group_translate_ranks(g, 1, &rank, w, &out);
  // MPI_Comm_group hands the caller a new group handle, so without these two frees every watched
  // message would leak a pair.
  PMPI_Group_free(&g);
  PMPI_Group_free(&w);
  return out;
}

void call() {
  if (movers::traffic.watching) ++movers::traffic.calls;
}
void sent(MPI_Comm comm, int dest) {
  call();
  if (movers::traffic.watching) ++movers::traffic.sent_to[world_of(comm, dest)];
}
// Counting comes before the receive is matched, so a wildcard receive is filed under the
// wildcard's value, not under the process that sent.
void received(MPI_Comm comm, int source) {
  call();
  if (movers::traffic.watching) ++movers::traffic.recv_from[world_of(comm, source)];
}

}  // namespace

extern "C" {

int MPI_Send(const void *b, int n, MPI_Datatype t, int dest, int tag, MPI_Comm c) {
  sent(c, dest);
  return PMPI_Send(b, n, t, dest, tag, c);
}
int MPI_Ssend(const void *b, int n, MPI_Datatype t, int dest, int tag, MPI_Comm c) {
  sent(c, dest);
  return PMPI_Ssend(b, n, t, dest, tag, c);
}
int MPI_Rsend(const void *b, int n, MPI_Datatype t, int dest, int tag, MPI_Comm c) {
  sent(c, dest);
  return PMPI_Rsend(b, n, t, dest, tag, c);
}
int MPI_Isend(const void *b, int n, MPI_Datatype t, int dest, int tag, MPI_Comm c, MPI_Request *r) {
  sent(c, dest);
  return PMPI_Isend(b, n, t, dest, tag, c, r);
}
int MPI_Recv(void *b, int n, MPI_Datatype t, int src, int tag, MPI_Comm c, MPI_Status *s) {
  received(c, src);
  return PMPI_Recv(b, n, t, src, tag, c, s);
}
int MPI_Irecv(void *b, int n, MPI_Datatype t, int src, int tag, MPI_Comm c, MPI_Request *r) {
  received(c, src);
  return PMPI_Irecv(b, n, t, src, tag, c, r);
}
int MPI_Sendrecv(const void *sb, int sn, MPI_Datatype st, int dest, int stag, void *rb, int rn,
                 MPI_Datatype rt, int src, int rtag, MPI_Comm c, MPI_Status *s) {
  sent(c, dest);
  // sent() and received() add one each; taking one off leaves calls up by one and both maps up by
  // one message.
  if (movers::traffic.watching) --movers::traffic.calls;  // one call, two messages
  received(c, src);
  return PMPI_Sendrecv(sb, sn, st, dest, stag, rb, rn, rt, src, rtag, c, s);
}
int MPI_Probe(int src, int tag, MPI_Comm c, MPI_Status *s) {
  call();
  return PMPI_Probe(src, tag, c, s);
}
// A polling loop adds to calls on every turn, but recv_from stays put because a probe receives
// nothing.
int MPI_Iprobe(int src, int tag, MPI_Comm c, int *flag, MPI_Status *s) {
  call();
  return PMPI_Iprobe(src, tag, c, flag, s);
}
int MPI_Barrier(MPI_Comm c) {
  call();
  return PMPI_Barrier(c);
}
int MPI_Bcast(void *b, int n, MPI_Datatype t, int root, MPI_Comm c) {
  call();
  return PMPI_Bcast(b, n, t, root, c);
}
int MPI_Reduce(const void *s, void *r, int n, MPI_Datatype t, MPI_Op op, int root, MPI_Comm c) {
  call();
  return PMPI_Reduce(s, r, n, t, op, root, c);
}
int MPI_Allreduce(const void *s, void *r, int n, MPI_Datatype t, MPI_Op op, MPI_Comm c) {
  call();
  return PMPI_Allreduce(s, r, n, t, op, c);
}
int MPI_Allgather(const void *s, int sn, MPI_Datatype st, void *r, int rn, MPI_Datatype rt,
                  MPI_Comm c) {
  call();
  return PMPI_Allgather(s, sn, st, r, rn, rt, c);
}
int MPI_Gatherv(const void *s, int sn, MPI_Datatype st, void *r, const int *rn, const int *d,
                MPI_Datatype rt, int root, MPI_Comm c) {
  call();
  return PMPI_Gatherv(s, sn, st, r, rn, d, rt, root, c);
}
int MPI_Scatterv(const void *s, const int *sn, const int *d, MPI_Datatype st, void *r, int rn,
                 MPI_Datatype rt, int root, MPI_Comm c) {
  call();
  return PMPI_Scatterv(s, sn, d, st, r, rn, rt, root, c);
}
int MPI_Alltoallv(const void *s, const int *sn, const int *sd, MPI_Datatype st, void *r,
                  const int *rn, const int *rd, MPI_Datatype rt, MPI_Comm c) {
  call();
  return PMPI_Alltoallv(s, sn, sd, st, r, rn, rd, rt, c);
}
int MPI_Comm_dup(MPI_Comm c, MPI_Comm *out) {
  call();
  return PMPI_Comm_dup(c, out);
}
int MPI_Comm_split(MPI_Comm c, int color, int key, MPI_Comm *out) {
  call();
  return PMPI_Comm_split(c, color, key, out);
}
int MPI_Comm_create(MPI_Comm c, MPI_Group g, MPI_Comm *out) {
  call();
  return PMPI_Comm_create(c, g, out);
}

}  // extern "C"
