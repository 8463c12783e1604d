// Strided sections of a dense array moved between their owners and the I/O
// process in bounded chunks of walk order (axis 0 fastest), so that no
// process holds more than a few chunks whatever the section's size.
#pragma once

#include <mpi.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include <kov/kov_errno-c.h>
#include "vrenk_types.h"

namespace kov::io {

// 0 or 38 for a section outside the array, with a stride below 1, or whose
// element count does not fit 64 bits; the axes are checked from 0 in the
// order lower, upper, stride, lower > upper.
int check_section(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st);

// Element count of a checked section.
int64_t section_count(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st);

// Elements per chunk for an element size: the chunk's bytes over the size,
// at least 1; the same on every process.
int64_t chunk_elements(size_t element_size);
// Sets the chunk's bytes (0: the default of 1 MiB), for tests that need
// chunk boundaries in small sections; every process must set the same.
void set_chunk_bytes(size_t bytes);

// The I/O process of the calling thread and its world communicator; 22
// from check() when the process number names no process of it.
struct IoProcess {
  int root = 0, me = 0, size = 1;
  MPI_Comm comm = MPI_COMM_NULL;
  IoProcess();
  int check() const { return root < 0 || root >= size ? KOV_ERR_ARG_HOME : 0; }
  bool is_root() const { return me == root; }
};

// Walks a checked section chunk by chunk. Every process of comm constructs
// it with the same arguments and makes the same calls in the same order.
class SectionMover {
 public:
  SectionMover(VRENK_descriptor_p d, const int *lb, const int *ub, const int *st, int root,
               MPI_Comm comm);
  ~SectionMover();
  SectionMover(const SectionMover &) = delete;
  SectionMover &operator=(const SectionMover &) = delete;

  // Elements still to move, and those of the next chunk.
  int64_t remaining() const { return remaining_; }
  int64_t next_chunk() const;

  // Collective: the next chunk's elements in walk order into out on root
  // (resized to the chunk), out untouched elsewhere; returns the count.
  int64_t gather(std::vector<unsigned char> &out);
  // Collective: the first n elements of the next chunk (n the same on
  // every process, at most next_chunk()) from root's buffer in into their
  // owners' storage; the walk then moves past the whole chunk.
  void scatter(const unsigned char *in, int64_t n);

  struct Layout;
  struct Cursor;

 private:
  void plan(int64_t n, bool *ordered);  // root: counts and displacements
  void skip(int64_t n);                 // moves the walk past n elements
  std::unique_ptr<Layout> layout_;
  std::unique_ptr<Cursor> cursor_;
  int root_, me_, np_;
  MPI_Comm comm_;
  MPI_Datatype element_;
  size_t es_;
  unsigned char *data_ = nullptr;
  int64_t remaining_;
  std::vector<unsigned char> send_, recv_;
  std::vector<int> counts_, displs_;
};

}  // namespace kov::io
