// The column layouts the Walsh drivers work in, shared by the rank-1 and
// rank-2 drivers. Internal to the Walsh facility.
#pragma once

#include "vrenk_operand_proxy.hpp"
#include "vrenk_types.h"

namespace kov::walsh {

// The rank-1 array x (length a * b) as an a x b column-major matrix: x1
// stands for x in blocks of a * ceil(b / P) elements over x's grid (x
// itself when it has that layout, else a copy filled unless x1's mode is
// write), *x2 a rank-2 view over x1's local storage, extents (a, b),
// axis 0 whole and axis 1 in blocks of ceil(b / P) over the 1 x P grid of
// x's processes, carrying x1's node-segment record. Release *x2 with
// release_view before x1 goes. 0, or -111 when x's length is not a * b.
// Collective.
int kov_1d_to_2d(VRENK_descriptor_p x, Proxy &x1, VRENK_descriptor_p *x2, int a, int b);
void release_view(VRENK_descriptor_p *x2);

// Whether the node-shared step serves s (a x b) and t (b x a): every
// process on one node, both in node segments as one column-major matrix
// each, over the same processes in the same order. Reads only data that
// is the same on every process.
bool shared_path(VRENK_descriptor_p s, VRENK_descriptor_p t);

// Runs the node-shared step of s's element type on s and t; 12 for a type
// outside the six.
int run_shared(VRENK_descriptor_p s, VRENK_descriptor_p t, const int *table_a, const int *table_b,
               int back);

// The copies back after a driver's work: t (B's stand-in) only when back
// is 2, s (A's) always; the OR of their codes.
int write_back(Proxy &s, Proxy &t, int back);

}  // namespace kov::walsh
