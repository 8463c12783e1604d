// Receives and collectives made while trsmtest::counting is on; the sends
// are counted by the shared counters (mpi_counters.cpp).
#include <mpi.h>

#include "trsm_counters.h"

namespace trsmtest {
bool counting = false;
long receipts = 0;
}  // namespace trsmtest

namespace {
void count() {
  if (trsmtest::counting) ++trsmtest::receipts;
}
}  // namespace

extern "C" {
int MPI_Recv(void *b, int n, MPI_Datatype t, int s, int tag, MPI_Comm c, MPI_Status *st) {
  count();
  return PMPI_Recv(b, n, t, s, tag, c, st);
}
int MPI_Irecv(void *b, int n, MPI_Datatype t, int s, int tag, MPI_Comm c, MPI_Request *r) {
  count();
  return PMPI_Irecv(b, n, t, s, tag, c, r);
}
int MPI_Bcast(void *b, int n, MPI_Datatype t, int root, MPI_Comm c) {
  count();
  return PMPI_Bcast(b, n, t, root, c);
}
int MPI_Reduce(const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, int root, MPI_Comm c) {
  count();
  return PMPI_Reduce(s, r, n, t, o, root, c);
}
int MPI_Allreduce(const void *s, void *r, int n, MPI_Datatype t, MPI_Op o, MPI_Comm c) {
  count();
  return PMPI_Allreduce(s, r, n, t, o, c);
}
}
