// The calling thread's world as the linear-programming solver uses it:
// this process's rank (the direct solve's own helpers), and values
// broadcast from process 0 so that every process decides alike. Internal.
#pragma once

#include <mpi.h>

#include "../spsolve/spsolve_common.h"

namespace kov::lp {

using kov::spsolve::rank;
using kov::spsolve::world;
double agreed(double value);
int agreed(int value);

}  // namespace kov::lp
