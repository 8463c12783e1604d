// The run kernels of the redistribution engine: the runs one axis of a box
// occupies in local storage and in a message, and the copy of a box from
// one storage into another along those runs.
#pragma once

#include "vrenk_movers.h"

namespace kov::movers {

// Copies the box the runs describe: axis k has counts[k] runs, from_runs[k]
// in the source and to_runs[k] in the destination, of equal lengths
// pairwise; strides are in elements of size bytes (4, 8 or 16).
void copy_box(int size, int rank, const int *from_strides, const int *to_strides, const void *from,
              void *to, const interval_run *const *from_runs, const interval_run *const *to_runs,
              const int *counts);

// Runs of the message side: the same lengths, laid end to end; returns
// their total length.
long message_runs(const interval_run *local, interval_run *msg, int n);

// Joins runs that continue each other in local storage (they continue
// each other in the message too); returns the new count.
int merge_runs(interval_run *local, int n);

// Coordinates the run scan tells apart along an axis of d: the grid
// extent where the axis is distributed over more than one process, else 1
// (every coordinate scans as 0).
int scan_extent(VRENK_descriptor_p d, int axis);

// Joins paired runs (equal lengths, pairwise) that continue each other on
// both sides; returns the new count.
int merge_pairs(interval_run *a, interval_run *b, int n);

}  // namespace kov::movers
