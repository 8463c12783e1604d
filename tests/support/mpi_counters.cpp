#include "mpi_counters.h"

#include <mpi.h>

namespace kovtest {
MpiCounts mpi_counts;
}

extern "C" {

int MPI_Barrier(MPI_Comm comm) {
  ++kovtest::mpi_counts.barrier;
  return PMPI_Barrier(comm);
}

int MPI_Comm_dup(MPI_Comm comm, MPI_Comm *out) {
  ++kovtest::mpi_counts.comm_dup;
  return PMPI_Comm_dup(comm, out);
}

int MPI_Comm_split(MPI_Comm comm, int color, int key, MPI_Comm *out) {
  ++kovtest::mpi_counts.comm_split;
  return PMPI_Comm_split(comm, color, key, out);
}

int MPI_Comm_split_type(MPI_Comm comm, int type, int key, MPI_Info info, MPI_Comm *out) {
  ++kovtest::mpi_counts.comm_split;
  return PMPI_Comm_split_type(comm, type, key, info, out);
}

int MPI_Comm_create(MPI_Comm comm, MPI_Group group, MPI_Comm *out) {
  ++kovtest::mpi_counts.comm_create;
  return PMPI_Comm_create(comm, group, out);
}

int MPI_Comm_free(MPI_Comm *comm) {
  ++kovtest::mpi_counts.comm_free;
  return PMPI_Comm_free(comm);
}

int MPI_Comm_create_keyval(MPI_Comm_copy_attr_function *copy, MPI_Comm_delete_attr_function *del,
                           int *keyval, void *extra) {
  ++kovtest::mpi_counts.keyval_create;
  return PMPI_Comm_create_keyval(copy, del, keyval, extra);
}

int MPI_Comm_free_keyval(int *keyval) {
  ++kovtest::mpi_counts.keyval_free;
  return PMPI_Comm_free_keyval(keyval);
}

}  // extern "C"
