// How a vector operand of the products goes onto A's grid and back,
// planned once and kept for the calls that follow on the same layouts.
//
// Bringing a vector onto A's grid takes a view of it at A's rank (a grid
// lookup, collective), a copy declared on A's grid and two redistribution
// plans (in, and back after the kernel). All of that depends on the
// layouts alone: the vector's and A's (extents, blocks, block starts,
// grids with their processes), the axes and the copy's block. An
// Alignment records those layouts and keeps the copy's declaration and the
// two plans; a later call whose operands have the recorded layouts runs
// the kept plans on the vector's own storage and a copy declared as the
// record says, without the view. The same processes then exchange the same
// bytes in the same schedule as a fresh call: a plan run is the copy a
// fresh call makes.
//
// Keys are the layouts' contents, never descriptor or grid addresses, so an
// array or a grid freed and another made at the same address cannot meet
// a stale record: what a record holds is right for every array of its
// layout. Whether a call finds a record must be the same on every process
// (a process that finds it skips the view's collective lookup): records
// are kept and dropped in call order only, the count and the size bound are
// global, and nothing is kept in multithreaded mode, where threads of one
// process meet the list in no agreed order. The list is cleared at the
// library's shut-down.
#pragma once

#include <memory>
#include <vector>

#include <mpi.h>

#include "vrenk_copy_plan.hpp"
#include "vrenk_types.h"

namespace kov::dense {

// What one vector's alignment was made for, and what it keeps.
struct Alignment {
  // v seen at A's rank (view), its copy on A's grid, the axis map of the
  // copy (null: none) and its inverse for the way back.
  Alignment(VRENK_descriptor_p a, VRENK_descriptor_p v, VRENK_descriptor_p view,
            VRENK_descriptor_p copy, const int *perm, const int *inverse, int v_axis, int lo,
            int hi, int block);

  bool fits(VRENK_descriptor_p a, VRENK_descriptor_p v, int v_axis, int lo, int hi, int block,
            MPI_Comm world) const;

  std::vector<int> a_layout, v_layout;
  int v_axis, lo, hi, block;
  MPI_Comm world;
  // The copy's declaration on A's grid.
  int rank;
  int extents[VRENK_MAX_RANK], blocks[VRENK_MAX_RANK], starts[VRENK_MAX_RANK];
  movers::CopyPlan in, back;
};

// Whether alignments of v are kept at all: outside multithreaded mode and
// for vectors of at most kKeptElements elements (global properties both).
constexpr long kKeptElements = 1L << 16;
bool alignments_kept(VRENK_descriptor_p v);

// The kept alignment of v onto A's grid, or null; a found one becomes the
// most recent.
std::shared_ptr<const Alignment> find_alignment(VRENK_descriptor_p a, VRENK_descriptor_p v,
                                                int v_axis, int lo, int hi, int block);

// Keeps an alignment as the most recent, dropping the least recent beyond
// kKeptAlignments.
constexpr size_t kKeptAlignments = 8;
void keep_alignment(std::shared_ptr<const Alignment> made);

// How many alignments are kept, and dropping them all (the shut-down;
// tests).
size_t kept_alignments();
void drop_alignments();

}  // namespace kov::dense
