// The calling thread's world as the linear-programming solver uses it:
// this process's rank, and values broadcast from process 0 so that every
// process decides alike. Internal.
#pragma once

#include <mpi.h>

namespace kov::lp {

MPI_Comm world();
int rank();
double agreed(double value);
int agreed(int value);

}  // namespace kov::lp
