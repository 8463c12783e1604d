// What the pricing files share beyond the facility's face: the local part
// of a rank-1 double array in the default layout, and the gathers of sets.
#pragma once

#include <mpi.h>

#include <vector>

#include <kov/kov-c.h>

#include "vrenk_fd.h"

namespace kov::fin {

// The local entries of a rank-1 double array spread in consecutive blocks
// in rank order (as VRENK_declare lays it): where they start globally and
// how many there are.
struct LocalPart {
  double *data = nullptr;
  int first = 0, count = 0;
  explicit LocalPart(KOV_array_t a);
};

// The whole of a set of `global` entries in the rank-order block layout,
// on every process.
void allgather_set(const double *local, int global, std::vector<double> &whole);

// The two halves interleaved into the full line of 2 * half points.
void interleave(const std::vector<double> &odd, const std::vector<double> &even, std::vector<double> &line);

// Each process's values of the last and first entries of its neighbours
// among the holders of a block-distributed vector: left receives the left
// neighbour's `last` values, right the right neighbour's `first` values
// (k doubles each; unchanged at the ends and on processes holding nothing).
void halo(const Blocks &b, int rank, const double *first, const double *last, int k, double *left,
          double *right);

}  // namespace kov::fin
