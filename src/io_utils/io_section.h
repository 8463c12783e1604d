// Strided sections of a dense array moved between their owners and the I/O
// process in one collective step each way, in walk order (axis 0 fastest).
#pragma once

#include <mpi.h>

#include <cstddef>
#include <vector>

#include "vrenk_types.h"

namespace kov::io {

// 0 or 38 for a section outside the array or with a stride below 1; the
// axes are checked from 0 in the order lower, upper, stride, lower > upper.
int check_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st);

// Element count of a checked section.
long section_count(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st);

// Collective over comm: the I/O process root receives the section's
// elements in walk order into out (resized there, untouched elsewhere).
void gather_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st, int root,
                    MPI_Comm comm, std::vector<unsigned char> &out);

// Collective over comm: the first `limit` elements of the section in walk
// order go from root's buffer `in` into their owners' storage; `limit` must
// be the same on every process.
void scatter_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st, int root,
                     MPI_Comm comm, const unsigned char *in, long limit);

}  // namespace kov::io
