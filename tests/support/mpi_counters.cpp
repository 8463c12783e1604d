/*
 * Wraps a set of MPI calls: each wrapper notes the call in the kovtest globals, then hands its
 * arguments to the PMPI_ entry and returns that result. The note is taken before the call is made,
 * so a call that fails is counted too. A test sets the switches (log_sends, watch_tag,
 * synchronous_sends) before the calls it wants to observe and reads the counts afterwards. The
 * figures are those of this process alone.
 */
#include "mpi_counters.h"

#include <mpi.h>

namespace kovtest {
// Starts at zero through the member initialisers, and no wrapper resets it: to count one stretch
// of a program, clear it first or subtract an earlier copy.
MpiCounts mpi_counts;
bool log_sends = false;
// Grows by a plain push_back, unlike the atomic counts, so set log_sends only while a single
// thread is sending.
std::vector<int> sent_to;
// MPI tags of sends are not negative, so -1 can mean "watch nothing" without hiding a real tag.
int watch_tag = -1;
long watched = 0;
bool synchronous_sends = false;
}  // namespace kovtest

namespace {
// Relaxed order is enough because only the total matters; joining the threads is what makes the
// final value visible to the reader.
void bump(long &count) { __atomic_fetch_add(&count, 1, __ATOMIC_RELAXED); }

// Compares handles, so a communicator made from a duplicate of the world raises count but not
// from_world.
void count_made(long &count, MPI_Comm parent) {
  bump(count);
  if (parent == MPI_COMM_WORLD) bump(kovtest::mpi_counts.from_world);
}

// dest is logged as given, a rank in the communicator of that send, which need not be the rank in
// the world.
void count_send(int dest) {
  bump(kovtest::mpi_counts.sends);
  if (kovtest::log_sends) kovtest::sent_to.push_back(dest);
}

void count_tag(int tag) {
  if (kovtest::watch_tag != -1 && tag == kovtest::watch_tag) bump(kovtest::watched);
}
}  // namespace

extern "C" {

int MPI_Barrier(MPI_Comm comm) {
  bump(kovtest::mpi_counts.barrier);
  return PMPI_Barrier(comm);
}

int MPI_Comm_dup(MPI_Comm comm, MPI_Comm *out) {
  count_made(kovtest::mpi_counts.comm_dup, comm);
  return PMPI_Comm_dup(comm, out);
}

int MPI_Comm_split(MPI_Comm comm, int color, int key, MPI_Comm *out) {
  count_made(kovtest::mpi_counts.comm_split, comm);
  return PMPI_Comm_split(comm, color, key, out);
}

// Shares the counter of MPI_Comm_split, so comm_split is the sum of both kinds.
int MPI_Comm_split_type(MPI_Comm comm, int type, int key, MPI_Info info, MPI_Comm *out) {
  count_made(kovtest::mpi_counts.comm_split, comm);
  return PMPI_Comm_split_type(comm, type, key, info, out);
}

// A process outside group gets MPI_COMM_NULL back but still counts the call.
int MPI_Comm_create(MPI_Comm comm, MPI_Group group, MPI_Comm *out) {
  count_made(kovtest::mpi_counts.comm_create, comm);
  return PMPI_Comm_create(comm, group, out);
}

int MPI_Send(const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  count_send(dest);
  count_tag(tag);
  // Goes straight to the PMPI_ entry; calling MPI_Ssend here would count the same send twice.
  if (kovtest::synchronous_sends) return PMPI_Ssend(buf, count, type, dest, tag, comm);
  return PMPI_Send(buf, count, type, dest, tag, comm);
}

int MPI_Ssend(const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  count_send(dest);
  count_tag(tag);
  return PMPI_Ssend(buf, count, type, dest, tag, comm);
}

int MPI_Rsend(const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm) {
  count_send(dest);
  count_tag(tag);
  return PMPI_Rsend(buf, count, type, dest, tag, comm);
}

// Not affected by synchronous_sends: a nonblocking send returns without waiting for its receive in
// either mode.
int MPI_Isend(const void *buf, int count, MPI_Datatype type, int dest, int tag, MPI_Comm comm,
              MPI_Request *request) {
  count_send(dest);
  count_tag(tag);
  return PMPI_Isend(buf, count, type, dest, tag, comm, request);
}

int MPI_Alltoallv(const void *s, const int sc[], const int sd[], MPI_Datatype st, void *r,
                  const int rc[], const int rd[], MPI_Datatype rt, MPI_Comm comm) {
  bump(kovtest::mpi_counts.alltoallv);
  return PMPI_Alltoallv(s, sc, sd, st, r, rc, rd, rt, comm);
}

int MPI_Alltoall(const void *s, int sc, MPI_Datatype st, void *r, int rc, MPI_Datatype rt,
                 MPI_Comm comm) {
  bump(kovtest::mpi_counts.alltoall);
  return PMPI_Alltoall(s, sc, st, r, rc, rt, comm);
}

// Raised on every process that takes part, not just on root, as are the other gathers.
int MPI_Gather(const void *send, int scount, MPI_Datatype stype, void *recv, int rcount,
               MPI_Datatype rtype, int root, MPI_Comm comm) {
  bump(kovtest::mpi_counts.gathers);
  return PMPI_Gather(send, scount, stype, recv, rcount, rtype, root, comm);
}

int MPI_Gatherv(const void *send, int scount, MPI_Datatype stype, void *recv, const int *rcounts,
                const int *displs, MPI_Datatype rtype, int root, MPI_Comm comm) {
  bump(kovtest::mpi_counts.gathers);
  return PMPI_Gatherv(send, scount, stype, recv, rcounts, displs, rtype, root, comm);
}

int MPI_Allgather(const void *send, int scount, MPI_Datatype stype, void *recv, int rcount,
                  MPI_Datatype rtype, MPI_Comm comm) {
  bump(kovtest::mpi_counts.gathers);
  return PMPI_Allgather(send, scount, stype, recv, rcount, rtype, comm);
}

int MPI_Allgatherv(const void *send, int scount, MPI_Datatype stype, void *recv, const int *rcounts,
                   const int *displs, MPI_Datatype rtype, MPI_Comm comm) {
  bump(kovtest::mpi_counts.gathers);
  return PMPI_Allgatherv(send, scount, stype, recv, rcounts, displs, rtype, comm);
}

// Counted by tag only: the plain send counts leave exchanges out.
int MPI_Sendrecv(const void *sbuf, int scount, MPI_Datatype stype, int dest, int stag, void *rbuf, int rcount,
                 MPI_Datatype rtype, int source, int rtag, MPI_Comm comm, MPI_Status *status) {
  count_tag(stag);
  return PMPI_Sendrecv(sbuf, scount, stype, dest, stag, rbuf, rcount, rtype, source, rtag, comm, status);
}

int MPI_Comm_free(MPI_Comm *comm) {
  bump(kovtest::mpi_counts.comm_free);
  return PMPI_Comm_free(comm);
}

int MPI_Comm_create_keyval(MPI_Comm_copy_attr_function *copy, MPI_Comm_delete_attr_function *del,
                           int *keyval, void *extra) {
  bump(kovtest::mpi_counts.keyval_create);
  return PMPI_Comm_create_keyval(copy, del, keyval, extra);
}

int MPI_Comm_free_keyval(int *keyval) {
  bump(kovtest::mpi_counts.keyval_free);
  return PMPI_Comm_free_keyval(keyval);
}

}  // extern "C"

// For Fortran test programs: communicators made so far on this process.
extern "C" void kovtest_comms_made_(int *n) {
  // A running total: communicators freed since are not taken off. The trailing underscore and the
  // pointer argument let Fortran call this as a subroutine with an integer.
  const kovtest::MpiCounts &c = kovtest::mpi_counts;
  *n = static_cast<int>(c.comm_create + c.comm_dup + c.comm_split);
}
